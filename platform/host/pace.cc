// SPDX-License-Identifier: MIT
#include "pace.h"

#include <time.h>

#include <cerrno>
#include <cmath>

uint64_t drive_pace::read_microseconds(uint64_t from, uint64_t to, uint64_t sectors, uint64_t bytes)
{
    double ms = rotational_latency_ms + static_cast<double>(bytes) / media_bytes_per_ms;
    // No seek is charged for the same sector, and with one sector or none the divisor below would
    // be zero or wrap.
    if (from != to && sectors > 1) {
        const double distance = static_cast<double>(from > to ? from - to : to - from) / static_cast<double>(sectors - 1);
        // A quarter of the span has the root 0.5, so that seek lands halfway between the two
        // constants.
        ms += track_to_track_ms + (full_stroke_ms - track_to_track_ms) * std::sqrt(distance);
    }
    return static_cast<uint64_t>(ms * 1000.0);
}

uint64_t monotonic_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

void wait_until_elapsed(uint64_t start_ns, uint64_t microseconds)
{
    if (microseconds == 0) return;
    const uint64_t end = start_ns + microseconds * 1000u;
    timespec until;
    until.tv_sec = static_cast<time_t>(end / 1'000'000'000u);
    until.tv_nsec = static_cast<long>(end % 1'000'000'000u);
    // The deadline is absolute, so a sleep cut short by a signal resumes towards the same end, and
    // one already past returns at once.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}
