// SPDX-License-Identifier: MIT
// The failed reads gathered into ranges of sectors, each the failures that
// no successful read parts, and the ranges as a line tells them.
#include "failed_ranges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

read_outcome failed(uint64_t sector, uint8_t status = 0x10) { return {sector, sector, status, true}; }
read_outcome read(uint64_t sector) { return {sector, sector, 0, false}; }

struct ranges_case {
    const char* name;
    std::vector<read_outcome> reads;  // in the order of the run
    std::string text;                 // ranges_text(..., 3)
    std::vector<uint64_t> reads_in;   // each range's failed reads
    std::vector<std::vector<uint8_t>> statuses;
};

TEST(FailedRanges, GatherTheFailuresThatNoSuccessParts)
{
    const ranges_case cases[] = {
        {"none failed", {read(0), read(9)}, "", {}, {}},
        {"one sector, read twice", {failed(5), read(0), failed(5)}, "sector 5", {2}, {{0x10}}},
        // The run's order is not the sectors': 9 and 0 are one range, as
        // nothing between them succeeded; 999999 is apart from them.
        {"both ends", {failed(9), read(500), failed(999999, 0x0a), failed(0), read(1000)}, "sectors 0 to 9, 999999", {2, 1},
         {{0x10}, {0x0a}}},
        // A success at a sector that also failed counts below the
        // failure: it parts that sector from the ones below, not above.
        {"a success at the sector above parts them", {failed(10), read(11), failed(11)}, "sectors 10, 11", {1, 1}, {{0x10}, {0x10}}},
        {"a success at the sector below does not", {failed(10), read(10), failed(11)}, "sectors 10 to 11", {2}, {{0x10}}},
        {"statuses each once, in order", {failed(3, 0x80), failed(1, 0x04), failed(2, 0x80)}, "sectors 1 to 3", {3}, {{0x04, 0x80}}},
        {"a read of many sectors", {{100, 163, 0x10, true}, read(164), failed(200)}, "sectors 100 to 163, 200", {1, 1}, {{0x10}, {0x10}}},
        {"past the most told", {failed(1), read(2), failed(3), read(4), failed(5), read(6), failed(7), read(8), failed(9)},
         "sectors 1, 3, 5, and 2 more", {1, 1, 1, 1, 1}, {{0x10}, {0x10}, {0x10}, {0x10}, {0x10}}},
    };
    for (const ranges_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<read_outcome> reads = c.reads;
        const std::vector<failed_range> ranges = failed_ranges(reads);
        EXPECT_EQ(ranges_text(ranges, 3), c.text);
        ASSERT_EQ(ranges.size(), c.reads_in.size());
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_EQ(ranges[i].reads, c.reads_in[i]) << i;
            EXPECT_EQ(ranges[i].statuses, c.statuses[i]) << i;
        }
    }
}

}  // namespace
