// SPDX-License-Identifier: MIT
#include "seek_profile.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

latency_figures figures_of(const std::string& name, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    latency_figures f;
    f.name = name;
    f.reads = ms.size();
    f.median_ms = percentile(ms, 50);
    f.p90_ms = percentile(ms, 90);
    f.p99_ms = percentile(ms, 99);
    f.max_ms = ms.empty() ? 0 : ms.back();
    return f;
}

// The drive's span in sectors: the sector address of the largest position
// divided by that position (exact when a run reached 1.0); else the
// largest sector address seen.
uint64_t span_of(const std::vector<record_row>& rows)
{
    double largest = 0;
    uint64_t at = 0;
    uint64_t biggest_sector = 0;
    for (const record_row& r : rows) {
        biggest_sector = std::max(biggest_sector, r.sector);
        if (r.position && *r.position > largest) {
            largest = *r.position;
            at = r.sector;
        }
    }
    if (largest > 0) return static_cast<uint64_t>(std::llround(static_cast<double>(at) / largest));
    return biggest_sector;
}

// Least squares of latency - still_ms = a + b * sqrt(distance); false
// without two distinct distances.
bool fit(const std::vector<const seek_point*>& points, double still_ms, double& a, double& b)
{
    double n = 0, sx = 0, sy = 0;
    for (const seek_point* p : points) {
        n += 1;
        sx += std::sqrt(p->distance);
        sy += p->latency_ms - still_ms;
    }
    if (n < 2) return false;
    const double mx = sx / n, my = sy / n;
    double sxx = 0, sxy = 0;
    for (const seek_point* p : points) {
        const double dx = std::sqrt(p->distance) - mx;
        sxx += dx * dx;
        sxy += dx * (p->latency_ms - still_ms - my);
    }
    if (!(sxx > 0)) return false;
    b = sxy / sxx;
    a = my - b * mx;
    return true;
}

}  // namespace

double percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty()) return 0;
    const double rank = p / 100.0 * static_cast<double>(sorted.size() - 1);
    const std::size_t below = static_cast<std::size_t>(std::floor(rank));
    if (below + 1 >= sorted.size()) return sorted.back();
    return sorted[below] + (rank - static_cast<double>(below)) * (sorted[below + 1] - sorted[below]);
}

seek_profile profile_of(const std::vector<record_row>& rows)
{
    seek_profile s;
    s.all.name = "all";
    s.moves = rows.size();
    if (!rows.empty()) s.passes = static_cast<std::size_t>(rows.back().pass);
    if (rows.empty()) return s;
    const record_row& last = rows.back();
    s.total_s = (last.start_us + last.latency_us) / 1e6;
    s.reads_per_s = s.total_s > 0 ? static_cast<double>(s.moves) / s.total_s : 0;

    std::vector<double> all;
    std::vector<std::string> phase_names;
    std::unordered_map<std::string_view, std::size_t> phase_index;  // into phase_names, by the rows' own strings
    std::vector<std::vector<double>> phase_ms;
    for (const record_row& r : rows) {
        if (r.status != 0) {
            ++s.failed;
            continue;
        }
        all.push_back(r.latency_us / 1000.0);
        const auto [named, added] = phase_index.try_emplace(r.phase, phase_names.size());
        if (added) {
            phase_names.push_back(r.phase);
            phase_ms.emplace_back();
        }
        phase_ms[named->second].push_back(r.latency_us / 1000.0);
    }
    s.all = figures_of("all", all);
    for (std::size_t i = 0; i < phase_names.size(); ++i) {
        s.phases.push_back(figures_of(phase_names[i].empty() ? "(no phase)" : phase_names[i], phase_ms[i]));
    }

    // Where the heads were before the first move is not known: the seek
    // profile starts with the second.
    s.span = span_of(rows);
    std::vector<double> still;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const record_row& r = rows[i];
        const uint64_t from = rows[i - 1].sector;
        const uint64_t moved = r.sector > from ? r.sector - from : from - r.sector;
        const double ms = r.latency_us / 1000.0;
        if (r.status != 0) {
            if (moved == 0) s.failed_points.push_back({0.0, ms});
            else if (s.span > 0) s.failed_points.push_back({static_cast<double>(moved) / static_cast<double>(s.span), ms});
            continue;
        }
        if (moved == 0) {
            still.push_back(ms);
            s.points.push_back({0.0, ms});
            continue;
        }
        if (s.span == 0) continue;
        s.points.push_back({static_cast<double>(moved) / static_cast<double>(s.span), ms});
        ++s.travelling;
        if (ms < cache_hit_ms) ++s.cache_hits;
    }
    std::sort(still.begin(), still.end());
    s.still = still.size();
    s.still_ms = percentile(still, 50);

    // Least squares of the seek time on the square root of the distance,
    // over the travelling reads that were not served from a cache; then
    // again without the stragglers (a busy machine, a drive's retries or
    // housekeeping), the reads whose residual lies over 3.5 robust
    // standard deviations (1.4826 × the median absolute deviation, and at
    // least 1 µs) from the median residual, until none is left out.
    std::vector<const seek_point*> kept;
    for (const seek_point& p : s.points) {
        if (p.distance > 0 && p.latency_ms >= cache_hit_ms) kept.push_back(&p);
    }
    const std::size_t fitted_over = kept.size();
    double a = 0, b = 0;
    bool fitted = false;
    for (int round = 0; round < 10 && fit(kept, s.still_ms, a, b); ++round) {
        fitted = true;
        s.a_ms = a;
        s.b_ms = b;
        std::vector<double> residuals;
        for (const seek_point* p : kept) residuals.push_back(p->latency_ms - s.still_ms - (a + b * std::sqrt(p->distance)));
        std::vector<double> sorted = residuals;
        std::sort(sorted.begin(), sorted.end());
        const double middle = percentile(sorted, 50);
        std::vector<double> deviations;
        for (double r : residuals) deviations.push_back(std::fabs(r - middle));
        std::sort(deviations.begin(), deviations.end());
        const double limit = std::max(3.5 * 1.4826 * percentile(deviations, 50), 0.001);
        std::vector<const seek_point*> inside;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (std::fabs(residuals[i] - middle) <= limit) inside.push_back(kept[i]);
        }
        if (inside.size() == kept.size()) break;
        kept = std::move(inside);
    }
    s.stragglers = fitted_over - kept.size();
    s.fit_moves = kept.size();
    // A disk's heads take longer the farther they go, by more than a read
    // from a cache takes over the whole stroke; a fit that does not rise
    // so (a solid-state store, a cache) is no seek curve.
    if (!fitted) {
        s.curve = s.travelling > 0 && s.cache_hits == s.travelling ? seek_curve::all_cached : seek_curve::too_few;
    } else {
        s.curve = s.a_ms >= 0 && s.b_ms >= cache_hit_ms ? seek_curve::found : seek_curve::flat;
    }
    return s;
}
