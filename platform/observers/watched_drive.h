// SPDX-License-Identifier: MIT
// The host's drive object: the program's own `seekrig`, wrapped so that
// whoever watches the run (the record, the burn-in's passes, the progress
// line) learns of each move before its read (its number, the phase the
// choreography announced last, and the position the program computed) and
// of each read once the emulated BIOS has answered it. A pass plan
// (pass_plan.h) may have the choreography play more than once; each
// pass's moves are numbered from 1.
//
// The start-up brings up what stands behind the drive (the device map, its
// emulated BIOS, the observers) and hands it in through a run_wiring; the
// object is then the BIOS's one observer of reads, for as long as it
// lives, and nothing calls back.
#ifndef SEEKRIG_OBSERVERS_WATCHED_DRIVE_H
#define SEEKRIG_OBSERVERS_WATCHED_DRIVE_H

#include <cstdint>
#include <cstdlib>

#include "map_bios.h"
#include "pass_plan.h"
#include "run_observer.h"
#include "seekrig.h"

// What the start-up hands the drive object.
struct run_wiring {
    static constexpr int most_observers = 4;

    explicit run_wiring(map_bios& emulated) : bios(emulated) {}

    // Adds an observer of the run, told after those added before it; at
    // most most_observers, which the start-up keeps.
    void watch(run_observer& observer)
    {
        if (count == most_observers) std::abort();
        observers[count++] = &observer;
    }

    map_bios& bios;
    // The reads' clock, for observers that want their times; null leaves
    // them untimed, and the clock unread.
    read_clock clock = nullptr;
    // Plays the choreography as many times as it says, instead of once.
    pass_plan* plan = nullptr;
    run_observer* observers[most_observers] = {};
    int count = 0;
};

class watched_drive final : public read_observer {
public:
    explicit watched_drive(const run_wiring& wiring) : wiring_(wiring)
    {
        if (wiring_.count > 0) wiring_.bios.observe_reads(this, wiring_.clock);
    }
    ~watched_drive() { wiring_.bios.observe_reads(nullptr); }
    watched_drive(const watched_drive&) = delete;
    watched_drive& operator=(const watched_drive&) = delete;

    int open_drive(uint8_t drive_number) { return heads_.open_drive(drive_number); }

    void phase(const char* name) { phase_ = name; }

    // After each play of the choreography: whether another pass follows.
    // Its moves are numbered from 1 again, and every observer is told.
    bool play_again()
    {
        if (wiring_.plan == nullptr || !wiring_.plan->another_pass()) return false;
        ++pass_;
        move_ = 0;
        for (int i = 0; i < wiring_.count; ++i) wiring_.observers[i]->pass_begins(pass_);
        return true;
    }

    void move_head(double position)
    {
        ++move_;
        for (int i = 0; i < wiring_.count; ++i) wiring_.observers[i]->before_move(move_, phase_, position);
        heads_.move_head(position);
    }

    void read_answered(const read_report& read) override
    {
        for (int i = 0; i < wiring_.count; ++i) wiring_.observers[i]->read_answered(read);
    }

private:
    const run_wiring& wiring_;
    seekrig heads_;
    const char* phase_ = "";
    uint32_t move_ = 0;
    uint32_t pass_ = 1;
};

#endif
