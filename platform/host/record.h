// SPDX-License-Identifier: MIT
// The run's record: when SEEKRIG_RECORD names a file, one CSV row for
// every extended read the emulated BIOS answers,
//
//   move,phase,position,sector,sectors,start_us,latency_us,status
//
// the move number from 1, the choreography's phase by its short name, the
// position the program computed (the shortest decimal that reads back to
// the same double), the sector address and count of the request, when the
// read began in microseconds since the first read began, how long the
// BIOS took to answer it, and the disk status in two hexadecimal digits.
//
// The host sees only the request, not the position it came from, and a
// sector address stands for many positions; so the record plays the same
// choreography beside the program (it does not depend on the drive) and
// takes move n's position from its n-th step.
//
// Rows are written in blocks; every way out writes the rows not yet
// written: the end of the choreography, the exit (ESC, a failure), and the
// signals that end the process. A read cut short by a signal has no row:
// its answer never came.
#ifndef SEEKRIG_HOST_RECORD_H
#define SEEKRIG_HOST_RECORD_H

#include <cstdint>

#include "bios.h"
#include "record_output.h"

// Creates the record when SEEKRIG_RECORD names one, before the emulated
// BIOS answers its first request; ends the program with status 1 after one
// line naming the path and the reason when it cannot, or when the path is
// no place for a record (see record_output.h): one of the stores in
// `guard` or a file behind one, the device map, a standard stream, a
// device. Nothing is written to it then.
void record_begin(const record_guard& guard);

namespace record_state {
extern bool active;  // set by record_begin() once the record is open
}

// Whether this run writes a record: one load, so that a run without one
// pays no more than that a request. While it is true every request goes
// through record_before() and record_after().
inline bool recording() { return record_state::active; }

// What record_before() learnt of a request, for record_after().
struct record_mark {
    bool read = false;  // an extended read that is being recorded
    uint64_t sector = 0;
    uint16_t sectors = 0;
    uint64_t start_ns = 0;
};

// Before the emulated BIOS answers a request, once record_begin() has run.
record_mark record_before(const biosregs& regs);

// After the answer: the row of a read that record_before() marked.
void record_after(const biosregs& regs, const record_mark& mark);

// Writes the whole rows not yet written, from a signal handler: only
// async-signal-safe calls. Does nothing when there is no record.
void record_flush_from_signal();

#endif
