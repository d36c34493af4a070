// SPDX-License-Identifier: MIT
// The choreography's positions, recorded move for move.
#include "choreography.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fake_bios.h"
#include "fake_console.h"
#include "moves.h"
#include "seekrig.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Each move's position and the phase announced last before it.
struct recorder {
    std::vector<double> positions;
    std::vector<std::string> phases;
    const char* current = nullptr;
    void phase(const char* name) { current = name; }
    void move_head(double position)
    {
        positions.push_back(position);
        phases.emplace_back(current ? current : "(none)");
    }
};

const std::vector<double>& run()
{
    static const std::vector<double> positions = [] {
        recorder r;
        play_choreography(r);
        return r.positions;
    }();
    return positions;
}

// Where each phase starts (0-based), by the choreography's table.
std::size_t phase_start(int phase)
{
    std::size_t start = 0;
    for (int p = 1; p < phase; ++p) start += static_cast<std::size_t>(choreography_phases[p - 1].moves);
    return start;
}

// The moves of one phase.
std::vector<double> phase(int number)
{
    const auto begin = run().begin() + static_cast<long>(phase_start(number));
    return std::vector<double>(begin, begin + choreography_phases[number - 1].moves);
}

// The 1-based move numbers at which position p is issued.
std::vector<int> moves_at(double p)
{
    std::vector<int> moves;
    for (std::size_t i = 0; i < run().size(); ++i) {
        if (run()[i] == p) moves.push_back(static_cast<int>(i + 1));
    }
    return moves;
}

TEST(Choreography, IssuesTheSameFiveThousandFourHundredNineMovesEveryRun)
{
    EXPECT_EQ(run().size(), moves_per_run);
    EXPECT_EQ(static_cast<std::size_t>(choreography_moves), moves_per_run);
    recorder again;
    play_choreography(again);
    EXPECT_EQ(again.positions, run());
    for (double p : run()) {
        ASSERT_GE(p, 0.0);
        ASSERT_LE(p, 1.0);
    }
}

// Each phase is announced before its first move, by its name in the
// table, and covers the table's number of moves; the table's names are
// the record's.
TEST(Choreography, AnnouncesEachPhaseByItsNameBeforeItsMoves)
{
    recorder r;
    play_choreography(r);
    std::vector<std::pair<std::string, int>> announced;
    for (const std::string& name : r.phases) {
        if (announced.empty() || announced.back().first != name) announced.emplace_back(name, 0);
        ++announced.back().second;
    }
    const std::vector<std::pair<std::string, int>> expected = {
        {"widen", 504},       {"converge", 168},      {"grow", 650},        {"shrink", 715},     {"mirror-grow", 640},
        {"mirror-shrink", 704}, {"chord-rise", 795}, {"chord-fall", 633}, {"scatter", 600},
    };
    EXPECT_EQ(announced, expected);
    ASSERT_EQ(std::size(choreography_phases), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(choreography_phases[i].name, expected[i].first);
        EXPECT_EQ(choreography_phases[i].moves, expected[i].second);
    }
}

// Phase boundaries show as the first and last moves the phases are known by.
TEST(Choreography, PhasesStartAndEndWhereTheirArithmeticPutsThem)
{
    const struct {
        int phase;
        std::vector<double> first;
        double last;
    } cases[] = {
        {1, {0.0, 0.01, 0.02}, 0.039999999999999876},
        {2, {0.047499999999999876, 0.09499999999999988, 0.14249999999999988}, 0.47499999999999987},
        {7, {1.0 / 3.0, 2.0 / 3.0, 1.0 / 3.0, 2.0 / 3.0}, 6.0 / 7.0},
        {8, {1.0 / 8.0, 2.0 / 8.0, 3.0 / 8.0, 4.0 / 8.0, 5.0 / 8.0, 6.0 / 8.0, 7.0 / 8.0}, 0.5},
        {9, {346.0 / 32767.0, 130.0 / 32767.0, 10982.0 / 32767.0}, 0.8073671681875058},
    };
    for (const auto& c : cases) {
        const std::vector<double> moves = phase(c.phase);
        for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(moves[i], c.first[i]) << "phase " << c.phase << " move " << i;
        EXPECT_EQ(moves.back(), c.last) << "phase " << c.phase;
    }
    EXPECT_EQ(phase(9)[0], 0.010559404278695029);
    EXPECT_EQ(phase(9)[1], 0.003967406231879635);
    EXPECT_EQ(phase(9)[2], 0.3351542710654012);
}

// The lengths of the sweeps of a zig-zag: a sweep starts at each turning
// point, the point where the path changes direction.
std::vector<int> sweep_lengths(const std::vector<double>& path)
{
    std::vector<int> lengths;
    std::size_t start = 0;
    for (std::size_t i = 1; i + 1 < path.size(); ++i) {
        const bool peak = path[i - 1] < path[i] && path[i] > path[i + 1];
        const bool trough = path[i - 1] > path[i] && path[i] < path[i + 1];
        if (peak || trough) {
            lengths.push_back(static_cast<int>(i - start));
            start = i;
        }
    }
    lengths.push_back(static_cast<int>(path.size() - start));
    return lengths;
}

TEST(Choreography, WideningSweepsCarryTheirRoundingDrift)
{
    const std::vector<double> sweeps = phase(1);
    // Every pass starts at 0.0 and climbs by its step; the down sweep's
    // first move repeats the up sweep's last, up to rounding.
    const std::size_t starts[] = {0, 199, 315, 394, 455, 504};
    const double steps[] = {0.01, 0.0175, 0.025, 0.0325, 0.04};
    const int up[] = {100, 58, 40, 31, 25};
    for (std::size_t pass = 0; pass < 5; ++pass) {
        SCOPED_TRACE(pass + 1);
        const std::size_t begin = starts[pass];
        const std::size_t end = starts[pass + 1];
        EXPECT_EQ(sweeps[begin], 0.0);
        std::size_t climb = begin + 1;
        while (climb < end && sweeps[climb] - sweeps[climb - 1] > steps[pass] / 2) ++climb;
        EXPECT_EQ(static_cast<int>(climb - begin), up[pass]);
        EXPECT_NEAR(sweeps[climb], sweeps[climb - 1], 1e-15);
        for (std::size_t i = climb + 1; i < end; ++i) EXPECT_NEAR(sweeps[i - 1] - sweeps[i], steps[pass], 1e-12);
        EXPECT_GT(sweeps[end - 1], 0.0);
        EXPECT_LE(sweeps[end - 1], steps[pass]);
    }
    EXPECT_EQ(sweeps[99], 0.9900000000000007);
    // Pass 2's down sweep ends just above 0.0, on its 58th move.
    EXPECT_EQ(sweeps[314], 5.551115123125783e-17);
}

TEST(Choreography, ConvergingSweepsTurnAtTheFirstPositionPastEachBound)
{
    const std::vector<double> zigzag = phase(2);
    EXPECT_EQ(sweep_lengths(zigzag), (std::vector<int>{18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3}));
    EXPECT_EQ(zigzag[18], 0.9024999999999997);  // the first down sweep's turning point
}

TEST(Choreography, WavesHaveSixtyFiveOrThirtyTwoAnglesAndTheirDriftingAmplitudes)
{
    const std::vector<double> growing = phase(3);
    EXPECT_EQ(growing[0], 0.5);
    EXPECT_NEAR(growing[1], 0.504901, 5e-7);
    EXPECT_NEAR(growing[2], 0.509755, 5e-7);
    // Waves of 65 points: each wave starts again at 0.5.
    for (std::size_t w = 0; w < 10; ++w) EXPECT_EQ(growing[w * 65], 0.5) << "wave " << w;

    const std::vector<double> shrinking = phase(4);
    EXPECT_NEAR(shrinking[1], 0.549009, 5e-7);
    EXPECT_NEAR(shrinking[2], 0.597545, 5e-7);
    // The eleventh wave's amplitude is the drift 6.938893903907228e-17.
    for (std::size_t i = 650; i < 715; ++i) EXPECT_NEAR(shrinking[i], 0.5, 2e-16);
    EXPECT_NEAR(shrinking[9 * 65 + 48], 0.45, 1e-15);  // the tenth wave, amplitude 0.05, at three quarters of a turn

    const std::vector<double> mirrored = phase(5);
    const double first[] = {0.5, 0.5, 0.509755, 0.490245};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(mirrored[static_cast<std::size_t>(i)], first[i], 5e-7);
    EXPECT_NEAR(mirrored[638], 0.402455, 5e-7);
    EXPECT_NEAR(mirrored[639], 0.597545, 5e-7);
    for (std::size_t i = 0; i < mirrored.size(); i += 2) EXPECT_EQ(mirrored[i + 1], 1.0 - mirrored[i]);

    const std::vector<double> shrinking_mirrored = phase(6);
    const double first6[] = {0.5, 0.5, 0.597545, 0.402455};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(shrinking_mirrored[static_cast<std::size_t>(i)], first6[i], 5e-7);
    for (std::size_t i = 640; i < 704; ++i) EXPECT_NEAR(shrinking_mirrored[i], 0.5, 2e-16);
}

TEST(Choreography, ChordsRepeatToTheirBudget)
{
    // Rising chords of 2 to 6 issue 160, 159, 160, 160 and 156 moves.
    const std::vector<double> rising = phase(7);
    const int rising_sizes[] = {160, 159, 160, 160, 156};
    std::size_t at = 0;
    for (int n = 2; n <= 6; ++n) {
        for (int k = 0; k < rising_sizes[n - 2]; ++k, ++at) {
            ASSERT_EQ(rising[at], static_cast<double>(k % n + 1) / (n + 1)) << "chord " << n;
        }
    }
    // Falling chords of 7, 5, 3 and 1 issue 154, 160, 159 and 160 moves.
    const std::vector<double> falling = phase(8);
    const int falling_sizes[] = {154, 160, 159, 160};
    at = 0;
    for (int i = 0; i < 4; ++i) {
        const int n = 7 - 2 * i;
        for (int k = 0; k < falling_sizes[i]; ++k, ++at) {
            ASSERT_EQ(falling[at], static_cast<double>(k % n + 1) / (n + 1)) << "chord " << n;
        }
    }
}

TEST(Choreography, ScatterDrawsFromItsOwnGenerator)
{
    scatter_generator g;
    const int first[] = {346, 130, 10982, 1090, 11656};
    for (int v : first) EXPECT_EQ(g.draw(), v);

    const std::vector<double> scatter = phase(9);
    const auto [low, high] = std::minmax_element(scatter.begin(), scatter.end());
    EXPECT_EQ(*low, 22.0 / 32767.0);
    EXPECT_EQ(*high, 32691.0 / 32767.0);
    EXPECT_EQ(scatter.back(), 26455.0 / 32767.0);
}

TEST(Choreography, IssuesTheEndsOfTheDriveWhereTheWavesReachThem)
{
    EXPECT_EQ(moves_at(1.0), (std::vector<int>{1274, 1339, 2630, 2663, 2694, 2727}));
    EXPECT_EQ(moves_at(0.0), (std::vector<int>{1, 200, 316, 395, 456, 1371, 2631, 2695, 2726}));
    EXPECT_EQ(moves_at(5.551115123125783e-17), (std::vector<int>{315, 1306, 2662}));
}

// The drive object plays the same positions: each read lands where the
// recorded position maps on the drive.
TEST(Choreography, PlaysOnTheDriveObjectMoveForMove)
{
    reset_fake_bios();
    reset_fake_console();
    the_fake_bios().answer = [](biosregs& r, real_memory& memory) {
        r.carry = false;
        if (r.ah() == 0x41) {
            r.bx = 0xAA55;
            r.cx = 1;
        }
        if (r.ah() == 0x48) {
            unsigned char* params = memory.reach(r.ds, r.si, 30);
            for (int i = 0; i < 4; ++i) params[16 + i] = 0xFF;  // 4294967295 sectors
            params[25] = 2;  // 512 bytes
        }
    };
    seekrig heads;
    ASSERT_EQ(heads.open_drive(0x80), 1);
    the_fake_bios().requests.clear();
    CaptureStdout();
    play_choreography(heads);
    const std::string out = GetCapturedStdout();
    const auto& requests = the_fake_bios().requests;
    ASSERT_EQ(requests.size(), run().size());
    ASSERT_EQ(out.size(), run().size() * 80);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        uint64_t address = 0;
        for (int b = 7; b >= 0; --b) address = (address << 8) | requests[i].block[8 + static_cast<std::size_t>(b)];
        ASSERT_EQ(address, extended_scale(run()[i], 0xFFFFFFFE)) << "move " << i + 1;
        const std::string line = out.substr(i * 80, 80);
        const std::size_t mark = line.find('#');
        ASSERT_EQ(mark == std::string::npos ? 79u : mark, extended_scale(run()[i], 79)) << "move " << i + 1;
    }
}

}  // namespace
