// SPDX-License-Identifier: MIT
// How long a read takes on the drive that a simulated drive stands for.
#ifndef SEEKRIG_DRIVES_PACE_H
#define SEEKRIG_DRIVES_PACE_H

#include <cstdint>

// A simple model of a 7200 rpm desktop drive: a seek whose time grows with
// the square root of the distance, from the track-to-track time for the
// shortest to the full-stroke time across the whole drive; then half a
// turn of rotational latency on average; then the transfer at the media
// rate.
struct drive_pace {
    static constexpr double track_to_track_ms = 1.0;
    static constexpr double full_stroke_ms = 16.0;
    static constexpr double rotational_latency_ms = 60000.0 / 7200.0 / 2.0;  // half a turn
    static constexpr double media_bytes_per_ms = 150e3;                       // 150 MB/s

    // Microseconds for a read of `bytes` at `to`, the heads coming from
    // `from`, on a drive of `sectors` sectors.
    static uint64_t read_microseconds(uint64_t from, uint64_t to, uint64_t sectors, uint64_t bytes);
};

#endif
