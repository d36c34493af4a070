// SPDX-License-Identifier: MIT
// Whoever watches a run on the host: the record, the burn-in's passes, the
// progress line. The start-up hands them to the drive object
// (watched_drive.h), which tells each of them, in the order handed, of
// every move before its read and of every read once the emulated BIOS has
// answered it.
#ifndef SEEKRIG_OBSERVERS_RUN_OBSERVER_H
#define SEEKRIG_OBSERVERS_RUN_OBSERVER_H

#include <cstdint>

#include "edd_dispatch.h"

class run_observer {
public:
    // Move `move` (from 1), of the phase the choreography announced last
    // (`phase`, its short name), goes to `position` next: the position the
    // program computed, before it is held in [0.0, 1.0].
    virtual void before_move(uint32_t move, const char* phase, double position) = 0;

    // The emulated BIOS has answered an extended read (the move's, or one
    // of no move).
    virtual void read_answered(const read_report& read) = 0;

    // Pass `pass` (from 2) of a run of burn-in passes begins: the moves
    // are numbered from 1 again. A run's first pass is pass 1 unannounced.
    virtual void pass_begins(uint32_t) {}

protected:
    ~run_observer() = default;
};

#endif
