// SPDX-License-Identifier: MIT
// Whoever watches the moves of a run on the host: the record, and beside
// it whatever else is wired in at start-up (see watched_drive.h).
#ifndef SEEKRIG_HOST_MOVE_OBSERVER_H
#define SEEKRIG_HOST_MOVE_OBSERVER_H

#include <cstdint>

class move_observer {
public:
    // Move `move` (from 1), of the phase the choreography announced last
    // (`phase`, its short name), goes to `position` next: the position the
    // program computed, before it is held in [0.0, 1.0].
    virtual void before_move(uint32_t move, const char* phase, double position) = 0;

    // Pass `pass` (from 2) of a run of burn-in passes begins: the moves
    // are numbered from 1 again. A run's first pass is pass 1 unannounced.
    virtual void pass_begins(uint32_t) {}

protected:
    ~move_observer() = default;
};

#endif
