// SPDX-License-Identifier: MIT
// The host's drive object: the program's own `seekrig`, wrapped so that
// whoever watches the run (the record, the burn-in's passes, the progress
// line) learns of each move before its read: its number, the phase the
// choreography announced last, and the position the program computed. A
// pass plan (pass_plan.h) may have the choreography play more than once;
// each pass's moves are numbered from 1.
//
// What stands behind the drive (the device map, the emulated BIOS, the
// record) is brought up when the program opens its drive, through a
// drive_host: a run without a drive number reads no map and makes no
// record.
#ifndef SEEKRIG_HOST_OBSERVED_HEADS_H
#define SEEKRIG_HOST_OBSERVED_HEADS_H

#include <cstdint>
#include <cstdlib>

#include "move_observer.h"
#include "pass_plan.h"
#include "seekrig.h"

class observed_heads;

class drive_host {
public:
    // Brings up what stands behind the drives and wires whoever watches
    // the run into `heads` (observed_heads::watch), for the program's
    // drive `drive_number`. True when the program may open its drive;
    // false after one line saying why it may not.
    virtual bool bring_up(observed_heads& heads, uint8_t drive_number) = 0;

protected:
    ~drive_host() = default;
};

class observed_heads {
public:
    explicit observed_heads(drive_host& host) : host_(host) {}

    // Brings the host up, then opens the drive as the plain object does.
    int open_drive(uint8_t drive_number)
    {
        if (!host_.bring_up(*this, drive_number)) return 0;
        return heads_.open_drive(drive_number);
    }

    // Adds an observer of every move from now on, told after those added
    // before it; at most most_observers, which the start-up's wiring keeps.
    void watch(move_observer& observer)
    {
        if (watchers_ == most_observers) std::abort();
        observers_[watchers_++] = &observer;
    }

    // Plays the choreography as many times as `plan` says, instead of
    // once.
    void plan_passes(pass_plan& plan) { plan_ = &plan; }

    void phase(const char* name) { phase_ = name; }

    // After each play of the choreography: whether another pass follows.
    // Its moves are numbered from 1 again, and every observer is told.
    bool play_again()
    {
        if (plan_ == nullptr || !plan_->another_pass()) return false;
        ++pass_;
        move_ = 0;
        for (int i = 0; i < watchers_; ++i) observers_[i]->pass_begins(pass_);
        return true;
    }

    void move_head(double position)
    {
        ++move_;
        for (int i = 0; i < watchers_; ++i) observers_[i]->before_move(move_, phase_, position);
        heads_.move_head(position);
    }

    static constexpr int most_observers = 4;

private:
    drive_host& host_;
    seekrig heads_;
    const char* phase_ = "";
    uint32_t move_ = 0;
    uint32_t pass_ = 1;
    pass_plan* plan_ = nullptr;
    move_observer* observers_[most_observers] = {};
    int watchers_ = 0;
};

#endif
