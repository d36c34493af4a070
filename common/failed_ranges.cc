// SPDX-License-Identifier: MIT
#include "failed_ranges.h"

#include <algorithm>

// Sorts the caller's vector in place, then merges in one pass. Only a successful read closes a
// range, not a gap in sector numbers: failures at 0 to 7 and 100 to 107 with no success sorted
// between them become 0 to 107.
std::vector<failed_range> failed_ranges(std::vector<read_outcome>& reads)
{
    // By first sector; at the same one a success before a failure, so
    // that it parts the failure from the failures below.
    std::sort(reads.begin(), reads.end(), [](const read_outcome& a, const read_outcome& b) {
        return a.first != b.first ? a.first < b.first : !a.failed && b.failed;
    });
    std::vector<failed_range> ranges;
    bool open = false;  // the last range takes the next failure
    for (const read_outcome& read : reads) {
        if (!read.failed) {
            open = false;
            continue;
        }
        if (!open) {
            // Starts at zero reads with no statuses, as the lines below count this read too.
            ranges.push_back({read.first, read.last, 0, {}});
            open = true;
        }
        failed_range& range = ranges.back();
        // Reads may overlap: after 0 to 63, a failure at 8 to 15 must not pull the end back.
        range.last = std::max(range.last, read.last);
        ++range.reads;
        // Keeps the statuses ascending and without duplicates.
        const auto at = std::lower_bound(range.statuses.begin(), range.statuses.end(), read.status);
        if (at == range.statuses.end() || *at != read.status) range.statuses.insert(at, read.status);
    }
    return ranges;
}

// With most 2, the ranges 5 to 5, 8 to 9 and 20 to 20 give "sectors 5, 8 to 9, and 1 more".
std::string ranges_text(const std::vector<failed_range>& ranges, std::size_t most)
{
    if (ranges.empty()) return "";
    const bool one_sector = ranges.size() == 1 && ranges[0].first == ranges[0].last;
    std::string text = one_sector ? "sector " : "sectors ";
    const std::size_t shown = std::min(most, ranges.size());
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(ranges[i].first);
        if (ranges[i].last != ranges[i].first) text += " to " + std::to_string(ranges[i].last);
    }
    if (shown < ranges.size()) text += ", and " + std::to_string(ranges.size() - shown) + " more";
    return text;
}
