// SPDX-License-Identifier: MIT
// A run's record as seekrig writes it with SEEKRIG_RECORD: CSV (RFC 4180)
// in the columns of common/record_format.h, one row per move; from a run
// of burn-in passes with the pass column first, the passes from 1 and
// each pass's moves from 1. A record of seekrig 1.0 on has the origin's
// columns after the move's, which the first row fills in, naming what the
// record was made on, and the others leave empty; a record without them
// is read as before.
#ifndef SEEKRIG_REPORT_RECORD_FILE_H
#define SEEKRIG_REPORT_RECORD_FILE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct record_row {
    uint64_t pass = 0;  // 0 in a record without the pass column
    uint64_t move = 0;
    std::string phase;               // empty for a move past the choreography
    std::optional<double> position;  // empty for a move past the choreography
    uint64_t sector = 0;
    uint32_t sectors = 0;
    double start_us = 0;
    double latency_us = 0;
    uint8_t status = 0;
};

// What the first row of a record names, where it has the columns.
struct record_origin {
    std::string seekrig;  // the version that made it
    std::string drive;    // "0x80"
    std::string store;    // a path as seekrig shows it, or "sim"
    uint64_t sector_size = 0;
    uint64_t sector_count = 0;
    uint64_t moves = 0;   // a pass's
    uint64_t passes = 0;  // asked for: 1 for a run of one, 0 for one without end
    std::string started;  // when the record was opened, UTC
};

// The longest field and the longest row (a quoted field's line ends
// counted in) that a record may hold: seekrig's rows are under 200 bytes,
// and a text without line ends is refused once it is past these, not
// read to the end.
constexpr std::size_t longest_field = 1024;
constexpr std::size_t longest_row = 4096;

// Reads a record given in pieces of any size: the rows come out as their
// line ends come in. A refusal is "LINE: what is wrong", lines counted
// from 1; after one, the reader takes nothing more.
class record_reader {
public:
    explicit record_reader(std::vector<record_row>& rows) : rows_(rows) { rows_.clear(); }
    bool feed(std::string_view bytes, std::string& error);
    // The end of the text: a last row may lack its line end.
    bool finish(std::string& error);
    // What the first row named; empty for a record without the columns,
    // or before its first row.
    const std::optional<record_origin>& origin() const { return origin_; }

private:
    enum class state { field_start, unquoted, quoted, quote_in_quoted, carriage_return };
    bool take(std::string_view bytes, bool into_field, std::string& error);
    void end_field();
    bool end_row(bool line_end, std::string& error);
    bool refuse(std::size_t line, const std::string& what, std::string& error);

    std::vector<record_row>& rows_;
    state state_ = state::field_start;
    std::vector<std::string> fields_;
    std::string field_;
    std::size_t line_ = 1;      // the line being read
    std::size_t row_line_ = 1;  // the line that the row being read began on
    std::size_t row_bytes_ = 0;
    bool header_seen_ = false;
    bool pass_column_ = false;
    bool origin_columns_ = false;
    std::optional<record_origin> origin_;
    bool any_byte_ = false;
    bool failed_ = false;
};

// Parses a whole record. On a line that is wrong returns false with
// `error` as "LINE: what is wrong" (lines counted from 1).
bool parse_record(std::string_view text, std::vector<record_row>& rows, std::string& error);

// The file a record was read from, to tell it from the files the report
// writes.
struct record_identity {
    dev_t device = 0;
    ino_t inode = 0;
};

// What a file is that the report neither reads nor writes, for its
// refusal: "a character device", "a block device", "a socket".
const char* kind_of(mode_t mode);

// Reads and parses the record at `path`, a regular file or a pipe (a
// FIFO, or one handed down as /dev/stdin or /dev/fd/N), or standard input
// for `-`; `error` as "PATH: what is wrong" or "PATH:LINE: what is wrong",
// the path shown as shown() shows it. `origin` as record_reader::origin().
bool load_record(const std::string& path, std::vector<record_row>& rows, record_identity& identity,
                 std::optional<record_origin>& origin, std::string& error);

#endif
