// SPDX-License-Identifier: MIT
// Burn-in passes (SEEKRIG_PASSES) as a script sees them: the trace of
// every pass, the line after each pass, the exit status, ESC, a count
// that is not one, and the record of a run of passes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "record_format.h"
#include "seekrig_process.h"

namespace {

constexpr uint64_t drive_sectors = 100000;
const std::string fast_map = "(hd0) sim sectors=100000\n";
const std::string status_line_10 = "10 Uncorrectable CRC or ECC error on read";

process_result run_passes(const std::string& map, const std::string& passes, std::optional<std::string> input = std::nullopt,
                          const std::vector<std::string>& environment = {})
{
    static int serial = 0;
    process_run run;
    run.arguments = {"0x80"};
    run.environment = {"SEEKRIG_DEVICE_MAP=" + write_temp_file("passes-map-" + std::to_string(++serial), map),
                       "SEEKRIG_PASSES=" + passes, "SEEKRIG_RECORD"};
    run.environment.insert(run.environment.end(), environment.begin(), environment.end());
    run.input = std::move(input);
    return run_process(seekrig, run);
}

// The trace of one run without passes, taken once.
const std::string& one_run()
{
    static const std::string trace = run_with_map(fast_map, {"0x80"}).out;
    return trace;
}

// The first `moves` lines of one run.
std::string first_lines(std::size_t moves)
{
    std::size_t end = 0;
    for (std::size_t i = 0; i < moves; ++i) end = one_run().find('\n', end) + 1;
    return one_run().substr(0, end);
}

// What a pass line says, but for its time.
struct pass_line {
    std::string pass;  // "2 of 3", or "2" in a run without end
    uint64_t reads = 0;
    uint64_t failed = 0;
    std::string sectors;  // "sector S", "sectors A to B", or "" when none failed
    bool cut_short = false;

    bool operator==(const pass_line&) const = default;
};

std::ostream& operator<<(std::ostream& os, const pass_line& l)
{
    return os << "pass " << l.pass << ": " << l.reads << " reads, " << l.failed << " failed (" << l.sectors << ")"
              << (l.cut_short ? ", ended by ESC" : "");
}

std::optional<pass_line> parse_pass_line(const std::string& line)
{
    static const std::regex form(
        R"(seekrig: pass ([0-9]+(?: of [0-9]+)?): ([0-9]+) reads?, ([0-9]+) failed(?: \((sectors? [0-9]+(?: to [0-9]+)?(?:, [0-9]+(?: to [0-9]+)?)*(?:, and [0-9]+ more)?)\))?, [0-9]+\.[0-9] s(, ended by ESC)?)");
    std::smatch m;
    if (!std::regex_match(line, m, form)) return std::nullopt;
    return pass_line{m[1], std::stoull(m[2]), std::stoull(m[3]), m[4], m[5].matched};
}

bool is_pass_line(const std::string& line) { return line.rfind("seekrig: pass ", 0) == 0; }

// The pass lines of standard error, each of which must have the form.
std::vector<pass_line> pass_lines(const std::string& err)
{
    std::vector<pass_line> found;
    for (const std::string& line : lines_of(err)) {
        if (!is_pass_line(line)) continue;
        const std::optional<pass_line> parsed = parse_pass_line(line);
        EXPECT_TRUE(parsed) << "not a pass line: " << line;
        if (parsed) found.push_back(*parsed);
    }
    return found;
}

// What the first `moves` moves of the choreography read of the sectors in
// `bad` on a drive of drive_sectors: the reads that fail and where, as a
// pass line tells them: for each bad range (apart from the others, lowest
// first, with reads that succeed between them) the lowest and highest
// sector that a failed read read in it.
struct sector_range {
    uint64_t first;
    uint64_t last;
};

struct failures {
    uint64_t count = 0;
    std::string sectors;
};

failures failing(const std::vector<sector_range>& bad, std::size_t moves = moves_per_run)
{
    failures f;
    std::vector<std::string> ranges;
    bool one_sector = false;
    for (const sector_range& r : bad) {
        uint64_t lowest = 0, highest = 0, count = 0;
        for (std::size_t i = 0; i < moves; ++i) {
            const uint64_t sector = scaled(drive_sectors - 1, choreography_positions()[i]);
            if (sector < r.first || sector > r.last) continue;
            if (count == 0 || sector < lowest) lowest = sector;
            if (count == 0 || sector > highest) highest = sector;
            ++count;
        }
        if (count == 0) continue;
        f.count += count;
        ranges.push_back(std::to_string(lowest) + (highest != lowest ? " to " + std::to_string(highest) : ""));
        one_sector = highest == lowest;
    }
    for (std::size_t i = 0; i < ranges.size(); ++i) f.sectors += (i > 0 ? ", " : "") + ranges[i];
    if (!ranges.empty()) f.sectors = (ranges.size() == 1 && one_sector ? "sector " : "sectors ") + f.sectors;
    return f;
}

std::string map_with(const std::vector<sector_range>& bad, const std::string& status)
{
    std::string map = "(hd0) sim sectors=100000";
    for (const sector_range& r : bad) map += " bad=" + std::to_string(r.first) + "-" + std::to_string(r.last) + ":" + status;
    return map + "\n";
}

std::string times(const std::string& text, int n)
{
    std::string all;
    for (int i = 0; i < n; ++i) all += text;
    return all;
}

TEST(Passes, EachPassPlaysTheWholeRunAndIsToldInALine)
{
    const process_result r = run_passes(fast_map, "2");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, one_run() + one_run());
    EXPECT_EQ(lines_of(r.err).size(), 2u) << r.err;
    const std::vector<pass_line> expected = {{"1 of 2", moves_per_run, 0, "", false}, {"2 of 2", moves_per_run, 0, "", false}};
    EXPECT_EQ(pass_lines(r.err), expected);
}

// Every read of every pass that fails shows in its pass's line, and the
// status is 2; the status lines of a pass come before its line.
struct failing_case {
    const char* name;
    std::vector<sector_range> bad;
    const char* status;  // the bad ranges' disk status
    int passes;
};

void PrintTo(const failing_case& c, std::ostream* os) { *os << c.name; }

class FailedReads : public testing::TestWithParam<failing_case> {};

TEST_P(FailedReads, NameTheirSectorsAndGiveStatusTwo)
{
    const failing_case& c = GetParam();
    const failures f = failing(c.bad);
    ASSERT_GT(f.count, 0u) << "the case's ranges must catch a read";
    const process_result r = run_passes(map_with(c.bad, c.status), std::to_string(c.passes));
    EXPECT_EQ(r.exit_status, 2) << r.err;
    EXPECT_EQ(r.out, times(one_run(), c.passes));

    // Each pass: its status lines, then its line.
    const std::vector<std::string> errors = lines_of(r.err);
    ASSERT_EQ(errors.size(), (f.count + 1) * static_cast<std::size_t>(c.passes)) << r.err;
    for (int pass = 0; pass < c.passes; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass + 1));
        const std::size_t first = static_cast<std::size_t>(pass) * (f.count + 1);
        for (std::size_t i = first; i < first + f.count; ++i) EXPECT_FALSE(is_pass_line(errors[i])) << errors[i];
        const std::optional<pass_line> line = parse_pass_line(errors[first + f.count]);
        ASSERT_TRUE(line) << errors[first + f.count];
        const pass_line expected{std::to_string(pass + 1) + " of " + std::to_string(c.passes), moves_per_run, f.count, f.sectors, false};
        EXPECT_EQ(*line, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Passes, FailedReads,
    testing::Values(failing_case{"the first sectors, one pass", {{0, 999}}, "0x10", 1},
                    // Two ranges, not the span between them.
                    failing_case{"both ends, two passes", {{0, 99}, {99990, 99999}}, "0x10", 2},
                    failing_case{"three places", {{0, 9}, {30000, 30999}, {99999, 99999}}, "0x10", 1},
                    failing_case{"the middle, three passes", {{40000, 60000}}, "0x80", 3},
                    // The lowest status a failed read has (0 is refused
                    // in the map).
                    failing_case{"status 1", {{30000, 30999}}, "0x01", 1}),
    [](const testing::TestParamInfo<failing_case>& info) {
        std::string name = info.param.name;
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

TEST(Passes, OneFailedReadIsNamedByItsSector)
{
    // A sector that exactly one move of the choreography reads.
    std::vector<uint64_t> sectors;
    for (double p : choreography_positions()) sectors.push_back(scaled(drive_sectors - 1, p));
    auto once = std::find_if(sectors.begin(), sectors.end(), [&](uint64_t s) { return std::count(sectors.begin(), sectors.end(), s) == 1; });
    ASSERT_NE(once, sectors.end());
    const process_result r = run_passes(map_with({{*once, *once}}, "0x10"), "1");
    EXPECT_EQ(r.exit_status, 2);
    const std::vector<pass_line> expected = {{"1 of 1", moves_per_run, 1, "sector " + std::to_string(*once), false}};
    EXPECT_EQ(pass_lines(r.err), expected);
    EXPECT_EQ(lines_of(r.err).front(), status_line_10);
}

// The trace of one run as the choreography makes it: 79 columns, a '#' in
// the column of each position but 1.0's.
std::string oracle_trace()
{
    std::string trace;
    for (double p : choreography_positions()) {
        std::string line(79, ' ');
        const uint64_t column = scaled(79, p);
        if (column < 79) line[column] = '#';
        trace += line + "\n";
    }
    return trace;
}

TEST(Passes, WithoutThemARunIsAsItWasFailedReadsAndAll)
{
    EXPECT_EQ(one_run(), oracle_trace());
    const std::vector<sector_range> bad = {{0, 999}};
    const std::string expected_errors = times(status_line_10 + "\n", static_cast<int>(failing(bad).count));
    // An empty SEEKRIG_PASSES counts as unset.
    for (const std::string environment : {"SEEKRIG_PASSES", "SEEKRIG_PASSES="}) {
        SCOPED_TRACE(environment);
        process_run run;
        run.arguments = {"0x80"};
        run.environment = {"SEEKRIG_DEVICE_MAP=" + write_temp_file("passes-unset-map", map_with(bad, "0x10")), environment};
        const process_result r = run_process(seekrig, run);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out, one_run());
        EXPECT_EQ(r.err, expected_errors);
    }
}

// ESC ends the pass it comes in after its move, and the run: the pass's
// line says so, and the status is that of every read made.
struct escape_case {
    const char* name;
    std::string map;
    const char* passes;
    std::size_t moves;  // in all, the one that takes ESC included
    std::vector<pass_line> lines;
    int status;
};

void PrintTo(const escape_case& c, std::ostream* os) { *os << c.name; }

class Escape : public testing::TestWithParam<escape_case> {};

TEST_P(Escape, EndsThePassAndTheRun)
{
    const escape_case& c = GetParam();
    const process_result r = run_passes(c.map, c.passes, std::string(c.moves - 1, 'a') + "\x1b");
    EXPECT_EQ(r.exit_status, c.status) << r.err;
    EXPECT_EQ(r.out, times(one_run(), static_cast<int>(c.moves / moves_per_run)) + first_lines(c.moves % moves_per_run));
    EXPECT_EQ(pass_lines(r.err), c.lines);
}

const failures first_hundred = failing({{0, 999}}, 100);

INSTANTIATE_TEST_SUITE_P(
    Passes, Escape,
    testing::Values(
        escape_case{"in the second of three", fast_map, "3", moves_per_run + 100,
                    {{"1 of 3", moves_per_run, 0, "", false}, {"2 of 3", 100, 0, "", true}}, 0},
        escape_case{"in the third of a run without end", fast_map, "0", 2 * moves_per_run + 10,
                    {{"1", moves_per_run, 0, "", false}, {"2", moves_per_run, 0, "", false}, {"3", 10, 0, "", true}}, 0},
        escape_case{"after failed reads", map_with({{0, 999}}, "0x10"), "1", 100,
                    {{"1 of 1", 100, first_hundred.count, first_hundred.sectors, true}}, 2},
        escape_case{"at the first move of the most passes", fast_map, "4294967295", 1,
                    {{"1 of 4294967295", 1, 0, "", true}}, 0}),
    [](const testing::TestParamInfo<escape_case>& info) {
        std::string name = info.param.name;
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

std::vector<std::string> fields_of(const std::string& row)
{
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t comma; (comma = row.find(',', from)) != std::string::npos; from = comma + 1) fields.push_back(row.substr(from, comma - from));
    fields.push_back(row.substr(from));
    return fields;
}

// The record of a run of passes holds every pass in the one file, the pass
// column first and each pass's moves from 1; seekrig-report reads it as
// one run of all its reads.
TEST(Passes, TheRecordHoldsEveryPassAndTheReportReadsIt)
{
    const std::vector<sector_range> bad = {{0, 999}};
    const std::string record = write_temp_file("passes-record.csv", "");
    const process_result r = run_passes(map_with(bad, "0x10"), "2", std::nullopt, {"SEEKRIG_RECORD=" + record});
    EXPECT_EQ(r.exit_status, 2) << r.err;
    const std::vector<std::string> rows = lines_of(slurp(record));
    ASSERT_EQ(rows.size(), 1 + 2 * moves_per_run);
    EXPECT_EQ(rows[0], std::string(record_format::pass_prefix) + std::string(record_format::header));
    constexpr std::size_t fields_a_row = record_format::move_column_count + record_format::origin_column_count;
    constexpr std::size_t start = record_format::column("start_us");
    for (std::size_t i = 0; i < moves_per_run; ++i) {
        const std::vector<std::string> first = fields_of(rows[1 + i]), second = fields_of(rows[1 + moves_per_run + i]);
        ASSERT_EQ(first.size(), 1 + fields_a_row) << rows[1 + i];
        ASSERT_EQ(second.size(), 1 + fields_a_row) << rows[1 + moves_per_run + i];
        // The origin in the first row alone: the passes asked for among it.
        EXPECT_EQ(first[1 + record_format::column("passes")], i == 0 ? "2" : "") << rows[1 + i];
        EXPECT_EQ(second[1 + record_format::column("seekrig")], "") << rows[1 + moves_per_run + i];
        EXPECT_EQ(first[0], "1");
        EXPECT_EQ(second[0], "2");
        EXPECT_EQ(first[1], std::to_string(i + 1));
        // The same move, phase, position, sector, sectors and status; the
        // second pass later.
        for (std::size_t f : {1, 2, 3, 4, 5, 8}) EXPECT_EQ(first[f], second[f]) << "move " << i + 1 << ", field " << f;
        EXPECT_LT(std::stod(first[1 + start]), std::stod(second[1 + start])) << "move " << i + 1;
    }
    // A run of one without SEEKRIG_PASSES has the record without the column.
    const std::string plain = write_temp_file("plain-record.csv", "");
    process_run run;
    run.arguments = {"0x80"};
    run.environment = {"SEEKRIG_DEVICE_MAP=" + write_temp_file("plain-record-map", map_with(bad, "0x10")), "SEEKRIG_PASSES",
                       "SEEKRIG_RECORD=" + plain};
    ASSERT_EQ(run_process(seekrig, run).exit_status, 0);
    const std::vector<std::string> plain_rows = lines_of(slurp(plain));
    ASSERT_EQ(plain_rows.size(), 1 + moves_per_run);
    EXPECT_EQ(plain_rows[0], record_format::header);
    EXPECT_EQ(fields_of(plain_rows[1]).size(), fields_a_row);
    EXPECT_EQ(fields_of(plain_rows[1])[record_format::column("passes")], "1");

    process_run report;
    report.arguments = {record};
    const process_result summary = run_process(SEEKRIG_REPORT_BINARY, report);
    ASSERT_EQ(summary.exit_status, 0) << summary.err;
    const std::vector<std::string> lines = lines_of(summary.out);
    ASSERT_GE(lines.size(), 4u) << summary.out;
    EXPECT_EQ(lines[1], "passes: 2");
    EXPECT_EQ(lines[2], "moves: " + std::to_string(2 * moves_per_run));
    EXPECT_EQ(lines[3], "failed reads: " + std::to_string(2 * failing(bad).count));
}

// A count that is not a whole number of passes in range refuses the run
// before anything runs: no map is read, no record made, no move.
class BadPassCount : public testing::TestWithParam<const char*> {};

TEST_P(BadPassCount, IsRefusedInOneLineBeforeTheRun)
{
    const std::string value = GetParam();
    const std::string record = write_temp_file("passes-record-dir-marker", "") + ".csv";
    process_run run;
    run.arguments = {"0x80"};
    run.environment = {"SEEKRIG_DEVICE_MAP=/nonexistent/seekrig.map", "SEEKRIG_PASSES=" + value, "SEEKRIG_RECORD=" + record};
    const process_result r = run_process(seekrig, run);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    std::string shown;
    for (unsigned char c : value) {
        static const char hex[] = "0123456789abcdef";
        if (c >= 0x20 && c < 0x7F) shown += static_cast<char>(c);
        else shown += std::string("\\x") + hex[c >> 4] + hex[c & 0xF];
    }
    EXPECT_EQ(r.err, "seekrig: SEEKRIG_PASSES=" + shown + ": not a whole number of passes from 0 to 4294967295\n");
    struct stat st;
    EXPECT_NE(::stat(record.c_str(), &st), 0) << "a record was made";
}

INSTANTIATE_TEST_SUITE_P(Passes, BadPassCount,
                         testing::Values("x", "3x", "-1", "+2", " 2", "2 ", "1.5", "1e3", "0x10", "4294967296",
                                         "18446744073709551617", "\x1b[2J"));

}  // namespace
