// SPDX-License-Identifier: MIT
// Burn-in passes: with SEEKRIG_PASSES=N the choreography plays N times on
// the one drive (0: until ESC or a signal ends the run), every pass the
// same moves and the same position lines as a run of one. After each pass
// one line on standard error tells how its reads went,
//
//   seekrig: pass 3 of 10: 5409 reads, 2 failed (sectors 1000 to 9999), 56.4 s
//
// (`pass 3:` for a run without end; the failed reads as ranges of
// sectors, failed_ranges.h, up to eight of them), and the run's exit status tells a
// script whether any read of any pass failed: 0 when none did, 2 when one
// did.
#ifndef SEEKRIG_OBSERVERS_BURN_IN_H
#define SEEKRIG_OBSERVERS_BURN_IN_H

#include <cstdint>
#include <string>
#include <vector>

#include "edd_dispatch.h"
#include "failed_ranges.h"
#include "run_observer.h"
#include "pass_plan.h"

// The exit status of a run of passes in which a read failed.
constexpr int status_failed_reads = 2;

// The pass count in `text`: a whole number in decimal digits alone, from 0
// to 4294967295. False, with `reason` as one line's reason, for anything
// else.
bool parse_pass_count(const char* text, uint32_t& passes, std::string& reason);

// Tallies each pass's reads and writes its line when it ends.
class burn_in final : public run_observer, public pass_plan {
public:
    // `passes` as SEEKRIG_PASSES gives it: 0 for a run without end.
    explicit burn_in(uint32_t passes) : passes_(passes) {}

    void before_move(uint32_t move, const char* phase, double position) override;
    void read_answered(const read_report& read) override;

    // The pass that has just ended: its line; true when another follows.
    bool another_pass() override;

    // At an exit that cut the current pass short (ESC): its line, marked so.
    void end_cut_short();

    uint32_t passes() const { return passes_; }

    // 0 when every read of every pass succeeded, else status_failed_reads.
    int status() const { return any_failed_ ? status_failed_reads : 0; }

private:
    void write_pass_line(const char* ending);

    uint32_t passes_;
    uint32_t pass_ = 1;
    bool pass_started_ = false;
    uint64_t pass_start_ns_ = 0;
    uint64_t reads_ = 0;
    uint64_t failed_ = 0;
    // The pass's reads, for where its failures were (the successes part
    // the ranges); the room of the first pass's serves every other.
    std::vector<read_outcome> outcomes_;
    bool any_failed_ = false;
};

#endif
