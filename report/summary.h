// SPDX-License-Identifier: MIT
// What the report says of each record: as text for a person, on standard
// output, and as JSON for scripts (--json), the same figures in both.
#ifndef SEEKRIG_REPORT_SUMMARY_H
#define SEEKRIG_REPORT_SUMMARY_H

#include <cstdio>
#include <string>
#include <vector>

#include "picture.h"

// Why there is no seek curve, as both summaries say it; empty when there
// is one.
std::string no_seek_curve(const seek_profile& p);

// The text summary of one record; its path and phases shown as shown()
// shows them.
void print_summary(std::FILE* out, const report_record& r);

// Every record's figures as one JSON document (RFC 8259, UTF-8: a byte
// of a path or phase that is not UTF-8 becomes U+FFFD).
std::string json_summary(const std::vector<report_record>& records);

#endif
