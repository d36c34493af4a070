// SPDX-License-Identifier: MIT
#include "burn_in.h"

#include <cstdio>

#include "clock.h"
#include "messages.h"

bool parse_pass_count(const char* text, uint32_t& passes, std::string& reason)
{
    uint64_t value = 0;
    const char* at = text;
    for (; *at >= '0' && *at <= '9'; ++at) {
        value = value * 10 + static_cast<uint64_t>(*at - '0');
        // Checking after every digit keeps value below 42949672960, so it cannot wrap. The break
        // leaves at on a digit, which the test below refuses: 4294967296 stops on its final 6.
        if (value > UINT32_MAX) break;
    }
    // Empty text, or a leading sign or space, leaves at where it began.
    if (at == text || *at != '\0') {
        reason = "not a whole number of passes from 0 to 4294967295";
        return false;
    }
    passes = static_cast<uint32_t>(value);
    return true;
}

void burn_in::before_move(uint32_t, const char*, double)
{
    // Only a pass's first move starts its clock; another_pass() clears the flag for the next.
    if (pass_started_) return;
    pass_started_ = true;
    pass_start_ns_ = monotonic_ns();
}

void burn_in::read_answered(const read_report& read)
{
    ++reads_;
    // The last sector is inclusive: 127 sectors from 1000 end at 1126.
    const uint64_t last = read.sectors > 0 ? read.sector + (read.sectors - 1u) : read.sector;
    outcomes_.push_back({read.sector, last, read.status, read.failed});
    if (!read.failed) return;
    ++failed_;
    // Unlike failed_, this is not reset between passes, so status() covers the whole run.
    any_failed_ = true;
}

void burn_in::write_pass_line(const char* ending)
{
    const double seconds = pass_started_ ? static_cast<double>(monotonic_ns() - pass_start_ns_) / 1e9 : 0.0;
    std::string line = "pass " + std::to_string(pass_);
    if (passes_ != 0) line += " of " + std::to_string(passes_);
    line += ": " + std::to_string(reads_) + (reads_ == 1 ? " read, " : " reads, ") + std::to_string(failed_) + " failed";
    if (failed_ > 0) line += " (" + ranges_text(failed_ranges(outcomes_), 8) + ")";
    char time[32];
    std::snprintf(time, sizeof time, ", %.1f s", seconds);
    line += time;
    line += ending;
    say(line);
}

bool burn_in::another_pass()
{
    // The line must come before the tallies it reads are cleared.
    write_pass_line("");
    if (passes_ != 0 && pass_ >= passes_) return false;
    ++pass_;
    pass_started_ = false;
    reads_ = 0;
    failed_ = 0;
    outcomes_.clear();
    return true;
}

void burn_in::end_cut_short() { write_pass_line(", ended by ESC"); }
