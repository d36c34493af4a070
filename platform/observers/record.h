// SPDX-License-Identifier: MIT
// The run's record: when SEEKRIG_RECORD names a file, one CSV row for
// every extended read the emulated BIOS answers, in the columns of
// common/record_format.h: the move, its phase and position, the read's
// sector, count, start, latency and status; in a run of burn-in passes
// (SEEKRIG_PASSES) the pass first, each pass's moves numbered from 1; and
// in the first row alone what the record was made on (version, drive,
// store, sector size and count, moves, passes, when it was opened).
//
// The record watches the run from two sides: the host's drive object
// tells it of each move before the move's read (its number, phase and
// position), and the emulated BIOS of each read once answered (sector,
// count, status, times). A row is made of the two.
//
// A read cut short by a signal has no row: its answer never came. Where
// the rows go is the host target's (record_row_space()).
#ifndef SEEKRIG_OBSERVERS_RECORD_H
#define SEEKRIG_OBSERVERS_RECORD_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "edd_dispatch.h"
#include "run_observer.h"

class run_record final : public run_observer {
public:
    void before_move(uint32_t move, const char* phase, double position) override;
    void pass_begins(uint32_t pass) override;
    void read_answered(const read_report& read) override;
};

// The header line into `at` (room for 256 bytes), with the pass column
// first when `passes`, as every row after it then has; `opened` is when
// the record was opened, for the first row. Its length.
std::size_t record_begin(char* at, bool passes, const char* opened);

// What the record names in its first row (see above).
struct record_drive {
    uint8_t number = 0;
    std::string store;  // the path, or "sim"
    uint16_t sector_size = 0;
    uint64_t sector_count = 0;
    uint32_t moves = 0;
    uint32_t passes = 1;
};
// Before the first read: the drive the run plays.
void record_names_drive(const record_drive& drive);

// The record's observer, once the record is open.
run_record& the_record();

// Where the rows go, which each host target gives (on Linux,
// record_writer.cc): room for a row of at most `longest` bytes, or null when
// no record is open; then the row's end, once it is made.
char* record_row_space(std::size_t longest);
void record_row_done(const char* end);

#endif
