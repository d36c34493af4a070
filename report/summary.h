// SPDX-License-Identifier: MIT
// What the report says of each record: as text for a person, on standard
// output, and as JSON for scripts (--json), the same figures in both.
#ifndef SEEKRIG_REPORT_SUMMARY_H
#define SEEKRIG_REPORT_SUMMARY_H

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "picture.h"

// Why there is no seek curve, as both summaries say it; empty when there
// is one.
std::string no_seek_curve(const seek_profile& p);

// The text summary of one record; its path and phases shown as shown()
// shows them. After the figures: where the reads failed, as ranges of
// sectors (failed_ranges.h) with their reads and statuses; what the
// record was made on, where it names it; and, for a run cut short (by
// ESC, a signal, a failure), "ended early: move 3 of 5409".
void print_summary(std::FILE* out, const report_record& r);

// Whether the record holds its whole run: every move of every pass asked
// for; empty where the record does not name its run (before seekrig 1.0's
// origin columns). A run without end is never whole.
std::optional<bool> run_complete(const report_record& r);

// Every record's figures as one JSON document (RFC 8259, UTF-8: a byte
// of a path or phase that is not UTF-8 becomes U+FFFD), with the format's
// version (json_format_version), the report's version and `command_line`.
constexpr int json_format_version = 2;
std::string json_summary(const std::vector<report_record>& records, const std::vector<std::string>& command_line);

#endif
