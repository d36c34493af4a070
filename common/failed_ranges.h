// SPDX-License-Identifier: MIT
// Where a run's reads failed, as seekrig's pass line and seekrig-report
// both tell it: the failed reads gathered into ranges of sectors, each
// range the failed reads that no successful read lies between, in sector
// order. Failures at sectors 0 to 9999 and at 999999 of a drive whose
// reads between them succeeded are two ranges, not one span of the
// drive.
#ifndef SEEKRIG_COMMON_FAILED_RANGES_H
#define SEEKRIG_COMMON_FAILED_RANGES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct read_outcome {
    uint64_t first;  // the first sector read
    uint64_t last;   // the last
    uint8_t status;  // the disk status, when it failed
    bool failed;
};

struct failed_range {
    uint64_t first;
    uint64_t last;
    uint64_t reads;                 // the failed reads in it
    std::vector<uint8_t> statuses;  // their disk statuses, each once, in order
};

// The failed ranges of `reads` (in any order, which it changes), lowest
// first.
std::vector<failed_range> failed_ranges(std::vector<read_outcome>& reads);

// "sector 5", "sectors 0 to 9984, 999999": the first `most` ranges, then
// ", and N more" for the rest; empty for none.
std::string ranges_text(const std::vector<failed_range>& ranges, std::size_t most);

#endif
