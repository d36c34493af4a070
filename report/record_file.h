// SPDX-License-Identifier: MIT
// A run's record as seekrig writes it with SEEKRIG_RECORD: CSV (RFC 4180)
// with the header
//   move,phase,position,sector,sectors,start_us,latency_us,status
// and one row per move.
#ifndef SEEKRIG_REPORT_RECORD_FILE_H
#define SEEKRIG_REPORT_RECORD_FILE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct record_row {
    uint64_t move = 0;
    std::string phase;               // empty for a move past the choreography
    std::optional<double> position;  // empty for a move past the choreography
    uint64_t sector = 0;
    uint32_t sectors = 0;
    double start_us = 0;
    double latency_us = 0;
    uint8_t status = 0;
};

// Parses a whole record. On a line that is wrong returns false with
// `error` as "LINE: what is wrong" (lines counted from 1).
bool parse_record(std::string_view text, std::vector<record_row>& rows, std::string& error);

// Reads and parses the record at `path`; `error` as "PATH: what is wrong"
// or "PATH:LINE: what is wrong".
bool load_record(const std::string& path, std::vector<record_row>& rows, std::string& error);

#endif
