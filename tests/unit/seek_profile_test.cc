// SPDX-License-Identifier: MIT
// The report's figures from rows made to a known model: the percentiles
// between ranks, the drive's span, the seek curve found again exactly,
// stragglers left out and counted, and each reason for no curve.
#include "seek_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

TEST(Percentile, LiesBetweenTheTwoNearestRanks)
{
    const std::vector<double> four = {1, 2, 3, 4};
    const struct {
        double p;
        double expected;
    } cases[] = {{0, 1}, {50, 2.5}, {90, 3.7}, {99, 3.97}, {100, 4}};
    for (const auto& c : cases) EXPECT_NEAR(percentile(four, c.p), c.expected, 1e-12) << "p" << c.p;
    EXPECT_EQ(percentile({}, 50), 0);
    EXPECT_EQ(percentile({7}, 99), 7);
}

constexpr uint64_t span = 1'000'000;
constexpr double still_ms = 4.0, a_ms = 1.0, b_ms = 15.0;

// A read of the model drive: the latency that a + b * sqrt(distance) and
// the read alone (still_ms) give for a move from `from` to `to`.
double model_us(uint64_t from, uint64_t to)
{
    if (from == to) return still_ms * 1000;
    const double d = static_cast<double>(to > from ? to - from : from - to) / static_cast<double>(span);
    return (still_ms + a_ms + b_ms * std::sqrt(d)) * 1000;
}

// Moves over the model drive, scattered, every other one staying, then
// the last position 1.0, which gives the span; one row a move.
std::vector<record_row> model_rows()
{
    std::vector<record_row> rows;
    uint64_t at = 0;
    double start = 0;
    for (uint64_t i = 0; i < 200; ++i) {
        const uint64_t to = i % 2 == 0 ? (i * i * 7919 + i * 104729) % span : at;
        record_row r;
        r.move = i + 1;
        r.phase = i < 100 ? "widen" : "scatter";
        r.position = static_cast<double>(to) / static_cast<double>(span);
        r.sector = to;
        r.sectors = 1;
        r.start_us = start;
        r.latency_us = i == 0 ? 9000 : model_us(at, to);
        start += r.latency_us + 10;
        rows.push_back(r);
        at = to;
    }
    record_row end = rows.back();
    end.move += 1;
    end.position = 1.0;
    end.sector = span;
    end.latency_us = model_us(at, span);
    end.start_us = start;
    rows.push_back(end);
    return rows;
}

TEST(SeekProfile, FindsTheModelsCurveAgain)
{
    const seek_profile s = profile_of(model_rows());
    EXPECT_EQ(s.moves, 201u);
    EXPECT_EQ(s.span, span);
    EXPECT_EQ(s.still, 100u);  // every other move but the first
    EXPECT_DOUBLE_EQ(s.still_ms, still_ms);
    ASSERT_EQ(s.curve, seek_curve::found);
    EXPECT_NEAR(s.a_ms, a_ms, 1e-9);
    EXPECT_NEAR(s.b_ms, b_ms, 1e-9);
    EXPECT_EQ(s.stragglers, 0u);
    EXPECT_EQ(s.fit_moves, s.travelling);
    ASSERT_EQ(s.phases.size(), 2u);
    EXPECT_EQ(s.phases[0].name, "widen");
    EXPECT_EQ(s.phases[1].reads, 101u);
}

TEST(SeekProfile, LeavesStragglersAndFailedReadsOutOfTheFit)
{
    std::vector<record_row> rows = model_rows();
    // Three reads that a busy machine made late, one failed read far off
    // the curve: the fit is the model's all the same.
    for (std::size_t i : {10, 50, 120}) rows[i].latency_us += 40000;
    rows[30].status = 0x10;
    rows[30].latency_us = 500000;
    const seek_profile s = profile_of(rows);
    ASSERT_EQ(s.curve, seek_curve::found);
    EXPECT_NEAR(s.a_ms, a_ms, 1e-9);
    EXPECT_NEAR(s.b_ms, b_ms, 1e-9);
    EXPECT_EQ(s.stragglers, 3u);
    EXPECT_EQ(s.failed, 1u);
    EXPECT_EQ(s.failed_points.size(), 1u);
    EXPECT_EQ(s.all.reads, 200u);
    EXPECT_LT(s.all.max_ms, 100.0);  // the failed read's latency is not among them
}

TEST(SeekProfile, SaysWhyThereIsNoCurve)
{
    const auto with_latency = [](double (*latency)(double distance)) {
        std::vector<record_row> rows = model_rows();
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const uint64_t from = rows[i - 1].sector, to = rows[i].sector;
            const double d = static_cast<double>(to > from ? to - from : from - to) / static_cast<double>(span);
            rows[i].latency_us = latency(d) * 1000;
        }
        return rows;
    };
    const struct {
        const char* what;
        std::vector<record_row> rows;
        seek_curve expected;
    } cases[] = {
        {"a cache: every travelling read under 0.1 ms", with_latency([](double) { return 0.05; }), seek_curve::all_cached},
        {"a solid-state store: the same time at every distance", with_latency([](double) { return 0.2; }), seek_curve::flat},
        {"a latency that falls with the distance", with_latency([](double d) { return 20.0 - 10.0 * std::sqrt(d); }),
         seek_curve::flat},
        {"one read",
         [] {
             std::vector<record_row> rows = model_rows();
             rows.resize(1);
             return rows;
         }(),
         seek_curve::too_few},
    };
    for (const auto& c : cases) EXPECT_EQ(profile_of(c.rows).curve, c.expected) << c.what;
}

}  // namespace
