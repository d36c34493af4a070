// SPDX-License-Identifier: MIT
#include "pace.h"

#include <cmath>

// Sums latency, transfer and, only when the heads move, a seek, cut to whole microseconds.
uint64_t drive_pace::read_microseconds(uint64_t from, uint64_t to, uint64_t sectors, uint64_t bytes)
{
    double ms = rotational_latency_ms + static_cast<double>(bytes) / media_bytes_per_ms;
    if (from != to && sectors > 1) {
        // A quarter of the span has the root 0.5: 1 + 15 × 0.5 = 8.5 ms of seek.
        const double distance = static_cast<double>(from > to ? from - to : to - from) / static_cast<double>(sectors - 1);
        ms += track_to_track_ms + (full_stroke_ms - track_to_track_ms) * std::sqrt(distance);
    }
    return static_cast<uint64_t>(ms * 1000.0);
}
