// SPDX-License-Identifier: MIT
#include "summary.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "failed_ranges.h"
#include "printable.h"

// Reports finished records in two forms: print_summary writes one record as text to a stream, and
// json_summary returns one document for a list of them. Both take the latency and seek figures
// ready-made from the record's profile, and work out here just the failed sector ranges, from the
// rows, and whether the run was complete, from the origin and the last row. They share the helpers
// for these, so a change to one shows in both forms. The records are read and not changed. The
// reason given for a missing seek curve is also the JSON's why_not.
std::string no_seek_curve(const seek_profile& p)
{
    switch (p.curve) {
    case seek_curve::found:
        return "";
    case seek_curve::too_few:
        return "too few travelling moves for a fit";
    case seek_curve::all_cached:
        // The 0.1 ms is written into the text and does not follow cache_hit_ms: the two have to be
        // changed together.
        return "every travelling read took under 0.1 ms (from a cache or a solid-state store)";
    case seek_curve::flat:
        return "the latency does not rise with the seek distance as a disk's does (a cache or a solid-state store)";
    }
    // Reached only with a value outside the enumerators. The switch has no default, so that a
    // compiler can warn when a new seek_curve is not handled.
    return "";
}

namespace {

void print_figures(std::FILE* out, const latency_figures& f)
{
    // The column widths are those of the heading line in print_summary; change both or the table
    // goes out of line.
    std::fprintf(out, "  %-16s %6zu %10.4f %10.4f %10.4f %10.4f\n", shown(f.name).c_str(), f.reads, f.median_ms, f.p90_ms,
                 f.p99_ms, f.max_ms);
}

nlohmann::ordered_json figures_json(const latency_figures& f)
{
    return {{"reads", f.reads}, {"median_ms", f.median_ms}, {"p90_ms", f.p90_ms}, {"p99_ms", f.p99_ms}, {"max_ms", f.max_ms}};
}

// Passes on every row, the reads that succeeded too, each with a flag that tells whether it
// failed.
std::vector<failed_range> failed_sectors(const report_record& r)
{
    std::vector<read_outcome> reads;
    reads.reserve(r.rows.size());
    for (const record_row& row : r.rows) {
        // Both ends are inclusive: 8 sectors from 100 end at 107. A row of 0 sectors counts as its
        // one address, since 0 - 1 would wrap around in unsigned arithmetic.
        const uint64_t last = row.sectors > 0 ? row.sector + (row.sectors - 1u) : row.sector;
        reads.push_back({row.sector, last, row.status, row.status != 0});
    }
    return failed_ranges(reads);
}

std::string hex_status(uint8_t status)
{
    // Two digits and the terminating null: a uint8_t is at most ff, and a small status is padded,
    // 4 to "04".
    char text[3];
    std::snprintf(text, sizeof text, "%02x", status);
    return text;
}

// "ended early: pass 2 of 3, move 17 of 5409", from the last row; for a
// record without rows, "move 0".
std::string ended_early(const report_record& r)
{
    // The caller must have checked that the record has an origin.
    const record_origin& o = *r.origin;
    const record_row* last = r.rows.empty() ? nullptr : &r.rows.back();
    std::string text = "ended early: ";
    if (last && last->pass > 0) {
        // For a run without end there is no number of passes to compare with, so the text is just
        // "pass 2, move 17 of 5409".
        text += "pass " + std::to_string(last->pass) + (o.passes > 0 ? " of " + std::to_string(o.passes) : "") + ", ";
    }
    return text + "move " + std::to_string(last ? last->move : 0) + " of " + std::to_string(o.moves);
}

}  // namespace

void print_summary(std::FILE* out, const report_record& r)
{
    const seek_profile& p = r.profile;
    std::fprintf(out, "record: %s\n", shown(r.path).c_str());
    if (p.passes > 0) std::fprintf(out, "passes: %zu\n", p.passes);
    std::fprintf(out, "moves: %zu\n", p.moves);
    std::fprintf(out, "failed reads: %zu\n", p.failed);
    std::fprintf(out, "total time: %.3f s\n", p.total_s);
    std::fprintf(out, "reads per second: %.1f\n", p.reads_per_s);
    std::fprintf(out, "latency of the reads that succeeded, ms:\n");
    std::fprintf(out, "  %-16s %6s %10s %10s %10s %10s\n", "phase", "reads", "median", "p90", "p99", "max");
    print_figures(out, p.all);
    for (const latency_figures& f : p.phases) print_figures(out, f);
    std::fprintf(out, "drive span: %llu sectors\n", static_cast<unsigned long long>(p.span));
    std::fprintf(out, "moves that do not travel: %zu, median latency %.4f ms\n", p.still, p.still_ms);
    if (p.curve == seek_curve::found) {
        std::fprintf(out, "seek profile over %zu travelling moves: latency - %.4f ms = %.4f ms + %.4f ms * sqrt(distance)\n",
                     p.fit_moves, p.still_ms, p.a_ms, p.b_ms);
        std::fprintf(out, "stragglers left out of the fit: %zu\n", p.stragglers);
        std::fprintf(out, "track-to-track: %.4f ms\n", p.a_ms);
        // Distance is a fraction of the drive, so the full stroke is at sqrt(1) and takes a + b,
        // while the shortest seeks come close to a alone. With a = 0.8 and b = 7.2 that is 0.8 ms
        // and 8.0 ms, both without the still reads' median.
        std::fprintf(out, "full stroke: %.4f ms\n", p.a_ms + p.b_ms);
    } else {
        std::fprintf(out, "seek profile: no seek curve: %s\n", no_seek_curve(p).c_str());
    }
    std::fprintf(out, "reads too fast to have moved heads (under %.1f ms, from a cache): %zu of %zu travelling\n", cache_hit_ms,
                 p.cache_hits, p.travelling);
    // Where the reads failed, a range a line, as badblocks lists its blocks.
    const std::vector<failed_range> ranges = failed_sectors(r);
    if (!ranges.empty()) std::fprintf(out, "failed sectors: %zu %s\n", ranges.size(), ranges.size() == 1 ? "range" : "ranges");
    for (const failed_range& range : ranges) {
        std::string statuses;
        for (uint8_t s : range.statuses) statuses += (statuses.empty() ? "" : ", ") + hex_status(s);
        std::fprintf(out, "  %llu", static_cast<unsigned long long>(range.first));
        // A range of a single sector is printed as that one number.
        if (range.last != range.first) std::fprintf(out, " to %llu", static_cast<unsigned long long>(range.last));
        std::fprintf(out, ": %llu %s, status %s\n", static_cast<unsigned long long>(range.reads), range.reads == 1 ? "read" : "reads",
                     statuses.c_str());
    }
    if (r.origin) {
        const record_origin& o = *r.origin;
        std::fprintf(out, "made on: drive %s, %s, %llu sectors of %llu bytes; seekrig %s, %s\n", shown(o.drive).c_str(),
                     shown(o.store).c_str(), static_cast<unsigned long long>(o.sector_count),
                     static_cast<unsigned long long>(o.sector_size), shown(o.seekrig).c_str(), shown(o.started).c_str());
        // The dereference relies on the check of r.origin above: run_complete returns a value
        // whenever there is an origin.
        if (!*run_complete(r)) std::fprintf(out, "%s\n", ended_early(r).c_str());
    }
}

// Has three answers: no value when the record has no origin to compare with, otherwise true or
// false. Only the last row is compared, and both its move and its pass must be the last ones asked
// for. A run without end has no last pass to reach, so it is never complete.
std::optional<bool> run_complete(const report_record& r)
{
    if (!r.origin) return std::nullopt;
    const record_origin& o = *r.origin;
    if (r.rows.empty() || o.passes == 0) return false;
    const record_row& last = r.rows.back();
    // Without the pass column the rows have pass 0, which counts as pass 1: a run of one pass is
    // then complete once its last move is reached.
    const uint64_t last_pass = last.pass > 0 ? last.pass : 1;
    return last.move == o.moves && last_pass == o.passes;
}

std::string json_summary(const std::vector<report_record>& records, const std::vector<std::string>& command_line)
{
    // Made an array explicitly, so that no records give [] and not null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const report_record& r : records) {
        const seek_profile& p = r.profile;
        nlohmann::ordered_json phases = nlohmann::ordered_json::array();
        for (const latency_figures& f : p.phases) {
            // The outer braces make an object of one pair; the figures are added after it, and
            // ordered_json keeps that order in the output.
            nlohmann::ordered_json one = {{"phase", f.name}};
            one.update(figures_json(f));
            phases.push_back(std::move(one));
        }
        nlohmann::ordered_json seek = {{"found", p.curve == seek_curve::found}};
        if (p.curve == seek_curve::found) {
            seek["moves"] = p.fit_moves;
            seek["a_ms"] = p.a_ms;
            seek["b_ms"] = p.b_ms;
            seek["stragglers"] = p.stragglers;
            seek["track_to_track_ms"] = p.a_ms;
            seek["full_stroke_ms"] = p.a_ms + p.b_ms;
        } else {
            seek["why_not"] = no_seek_curve(p);
        }
        nlohmann::ordered_json one = {{"record", r.path}};
        // The key is left out for a record without the pass column, whose passes are 0.
        if (p.passes > 0) one["passes"] = p.passes;
        one.update({
            {"moves", p.moves},
            {"failed_reads", p.failed},
            {"total_time_s", p.total_s},
            {"reads_per_second", p.reads_per_s},
            {"latency", figures_json(p.all)},
            {"phases", std::move(phases)},
            {"drive_span_sectors", p.span},
            {"still_moves", p.still},
            {"still_median_ms", p.still_ms},
            {"seek_profile", std::move(seek)},
            {"travelling_moves", p.travelling},
            {"cache_hit_ms", cache_hit_ms},
            {"cache_hits", p.cache_hits},
        });
        nlohmann::ordered_json failed = nlohmann::ordered_json::array();
        for (const failed_range& range : failed_sectors(r)) {
            nlohmann::ordered_json statuses = nlohmann::ordered_json::array();
            for (uint8_t s : range.statuses) statuses.push_back(hex_status(s));
            failed.push_back({{"first", range.first}, {"last", range.last}, {"reads", range.reads}, {"statuses", std::move(statuses)}});
        }
        one["failed_sectors"] = std::move(failed);
        if (r.origin) {
            const record_origin& o = *r.origin;
            one["drive"] = {{"number", o.drive},
                            {"store", o.store},
                            {"sector_size", o.sector_size},
                            {"sector_count", o.sector_count},
                            {"seekrig_version", o.seekrig},
                            {"started", o.started},
                            {"moves_per_pass", o.moves},
                            {"passes_asked", o.passes}};
            const bool whole = *run_complete(r);
            one["complete"] = whole;
            if (!whole) {
                const record_row* last = r.rows.empty() ? nullptr : &r.rows.back();
                // Pass 0 is given as 1 here, where the text form leaves the pass out; a record
                // without rows ended at pass 1, move 0.
                one["ended_at"] = {{"pass", last ? std::max<uint64_t>(last->pass, 1) : 1}, {"move", last ? last->move : 0}};
            }
        } else {
            // Null stands for not known, which keeps such a record apart from one whose complete
            // is false.
            one["drive"] = nullptr;
            one["complete"] = nullptr;
        }
        list.push_back(std::move(one));
    }
    const nlohmann::ordered_json document = {{"format_version", json_format_version},
                                             {"tool", "seekrig-report"},
                                             {"tool_version", SEEKRIG_VERSION},
                                             {"command_line", command_line},
                                             {"records", std::move(list)}};
    // A path or phase may hold bytes that are not valid UTF-8, on which dump would throw by
    // default; replace puts U+FFFD in their place. The false leaves other non-ASCII text
    // unescaped.
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
