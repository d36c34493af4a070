// SPDX-License-Identifier: MIT
// What a record says about its drive: the run's figures, the latency's
// percentiles, and the seek profile fitted to the moves that travel.
#ifndef SEEKRIG_REPORT_SEEK_PROFILE_H
#define SEEKRIG_REPORT_SEEK_PROFILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "record_file.h"

// Reads faster than this cannot have moved a disk's heads.
constexpr double cache_hit_ms = 0.1;

struct latency_figures {
    std::string name;  // "all", or a phase
    std::size_t reads = 0;
    double median_ms = 0, p90_ms = 0, p99_ms = 0, max_ms = 0;
};

// A read after the first move: its seek distance as a fraction of the
// drive and its latency.
struct seek_point {
    double distance;
    double latency_ms;
};

// Whether the travelling reads show a seek curve, and why not.
enum class seek_curve {
    found,
    too_few,     // fewer than two distances to fit over
    all_cached,  // every travelling read under cache_hit_ms
    flat,        // the fit does not rise with the distance by cache_hit_ms
};

struct seek_profile {
    std::size_t passes = 0;  // of a record with the pass column; 0 for one without
    std::size_t moves = 0;
    std::size_t failed = 0;
    double total_s = 0;  // from the first read's start to the last read's end
    double reads_per_s = 0;
    latency_figures all;
    std::vector<latency_figures> phases;  // in the order they come

    uint64_t span = 0;               // sectors from the first to the last position
    std::vector<seek_point> points;         // the reads that succeeded whose distance is known
    std::vector<seek_point> failed_points;  // the failed reads whose distance is known
    std::size_t still = 0;                  // reads that do not travel
    double still_ms = 0;                    // their median latency (0 when there are none)
    std::size_t travelling = 0;
    // seek time = latency - still_ms = a + b * sqrt(d), fitted over
    // fit_moves reads; a seek curve when a >= 0 and b >= cache_hit_ms.
    seek_curve curve = seek_curve::too_few;
    double a_ms = 0, b_ms = 0;
    std::size_t fit_moves = 0;
    std::size_t stragglers = 0;  // travelling reads the fit leaves out
    std::size_t cache_hits = 0;  // travelling reads under cache_hit_ms
};

// The p-th percentile (0 to 100) of sorted values, interpolated linearly
// between the two nearest ranks; 0 for no values.
double percentile(const std::vector<double>& sorted, double p);

seek_profile profile_of(const std::vector<record_row>& rows);

#endif
