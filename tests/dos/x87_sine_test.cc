// SPDX-License-Identifier: MIT
// SEEKRIG.COM takes its sines from the coprocessor's fsin, the host
// program from the C library; the two may differ in the last bits (fsin
// reduces its argument with a 66-bit pi, and near pi and 2 pi keeps few
// exact bits). The emulator cannot show it, since it computes fsin with the
// library's sin. Here the choreography runs on this machine's own x87
// and on the library's sine, linked with --wrap=sin, and every move must
// give the same column and sector address.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "choreography.h"
#include "moves.h"
#include "seekrig.h"

extern "C" double __real_sin(double x);

namespace {

bool use_x87 = false;
int differing_sines = 0;

double x87_sin(double x)
{
    long double result;
    asm("fsin" : "=t"(result) : "0"(static_cast<long double>(x)));
    return static_cast<double>(result);
}

struct move {
    double position;
    uint32_t column;
    uint32_t terabyte_sector;  // on the built-in map's drive, 1953525168 sectors
    uint32_t largest_sector;   // on a drive of 4294967295 sectors
};

struct recorder {
    std::vector<move> moves;
    void move_head(double position)
    {
        moves.push_back({position, extended_scale(position, 79), extended_scale(position, 1953525168u - 1),
                         extended_scale(position, 4294967295u - 1)});
    }
    void phase(const char*) {}
};

std::vector<move> play(bool x87)
{
    use_x87 = x87;
    recorder heads;
    play_choreography(heads);
    return heads.moves;
}

}  // namespace

extern "C" double __wrap_sin(double x)
{
    const double library = __real_sin(x);
    if (!use_x87) return library;
    const double x87 = x87_sin(x);
    if (x87 != library) ++differing_sines;
    return x87;
}

TEST(X87Sine, GivesTheLibrarysColumnsAndSectorAddresses)
{
    const std::vector<move> library = play(false);
    const std::vector<move> x87 = play(true);
    ASSERT_EQ(library.size(), moves_per_run);
    ASSERT_EQ(x87.size(), library.size());
    for (std::size_t i = 0; i < library.size(); ++i) {
        SCOPED_TRACE("move " + std::to_string(i + 1));
        EXPECT_EQ(x87[i].column, library[i].column);
        EXPECT_EQ(x87[i].terabyte_sector, library[i].terabyte_sector);
        EXPECT_EQ(x87[i].largest_sector, library[i].largest_sector);
        if (testing::Test::HasFailure()) break;
    }
    int differing_positions = 0;
    for (std::size_t i = 0; i < library.size(); ++i) differing_positions += x87[i].position != library[i].position;
    RecordProperty("differing_sines", differing_sines);
    RecordProperty("differing_positions", differing_positions);
}
