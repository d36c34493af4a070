// SPDX-License-Identifier: MIT
// The host's clock: CLOCK_MONOTONIC, and the wait that a paced or delayed
// drive's read takes.
#include "clock.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

uint64_t monotonic_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

namespace {

// The kernel may let a sleep run on by the thread's timer slack, 50 us by
// default, so that it can wake several timers at once. The least slack,
// 1 ns, is asked for once, before the first sleep; a kernel that refuses
// it leaves the sleeps only as long as they were.
bool lower_timer_slack()
{
    return prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
}

// Even so a sleeper wakes some way past its deadline: tens of
// microseconds on a virtual machine whose idle processor the host must
// first schedule again, which over a run's 5409 reads adds up to half a
// percent of its time. So the sleep ends early by about as much as
// wake-ups have lately been late, and the clock is watched for the rest.
// The estimate moves a quarter of the way up to a later wake-up and a
// sixteenth of the way down to an earlier one, so that it settles near the
// later wake-ups without jumping at one that is far out; it is held to
// 2 ms, the most that a read spends watching the clock.
constexpr uint64_t most_early_wake_ns = 2'000'000;
uint64_t early_wake_ns = 0;

void learn_lateness(uint64_t late_ns)
{
    if (late_ns > most_early_wake_ns) late_ns = most_early_wake_ns;
    if (late_ns > early_wake_ns) early_wake_ns += (late_ns - early_wake_ns) / 4;
    else early_wake_ns -= (early_wake_ns - late_ns) / 16;
}

void sleep_until(uint64_t ns)
{
    timespec until;
    until.tv_sec = static_cast<time_t>(ns / 1'000'000'000u);
    until.tv_nsec = static_cast<long>(ns % 1'000'000'000u);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

}  // namespace

void wait_until_elapsed(uint64_t start_ns, uint64_t microseconds)
{
    if (microseconds == 0) return;
    [[maybe_unused]] static const bool slack_lowered = lower_timer_slack();
    const uint64_t end = start_ns + microseconds * 1000u;
    const uint64_t wake = end - (early_wake_ns < microseconds * 1000u ? early_wake_ns : microseconds * 1000u);
    if (monotonic_ns() < wake) {
        sleep_until(wake);
        const uint64_t woke = monotonic_ns();
        learn_lateness(woke > wake ? woke - wake : 0);
    }
    while (monotonic_ns() < end) {
    }
}
