// SPDX-License-Identifier: MIT
// The run's record (SEEKRIG_RECORD) and seekrig-report on it: the built
// programs as processes.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "pace.h"
#include "report_checks.h"
#include "sanitized.h"
#include "record_format.h"
#include "seekrig_process.h"

namespace {

constexpr int line_columns = 79;
const std::string header(record_format::header);

struct row {
    uint64_t move;
    std::string phase;
    std::string position;
    uint64_t sector;
    unsigned sectors;
    double start_us;
    double latency_us;
    std::string status;
};

// What the first row names the record was made on, as its fields stand.
struct origin {
    std::string seekrig, drive, store, sector_size, sector_count, moves, passes, started;
    bool operator==(const origin&) const = default;
};

std::ostream& operator<<(std::ostream& os, const origin& o)
{
    return os << o.seekrig << "," << o.drive << "," << o.store << "," << o.sector_size << "," << o.sector_count << "," << o.moves
              << "," << o.passes << "," << o.started;
}

// The rows of a record as seekrig writes it: the header, then rows whose
// every field is in its form, the first naming the record's origin (into
// `named`) and the others leaving its fields empty; fails the test on
// anything else.
std::vector<row> rows_of(const std::string& text, origin* named = nullptr)
{
    static const std::regex form(
        R"(([1-9][0-9]*),([a-z-]+),([0-9.e+-]+),([0-9]+),([0-9]+),([0-9]+\.[0-9]{3}),([0-9]+\.[0-9]{3}),([0-9a-f]{2}),(.*))");
    static const std::regex first_origin(
        R"(([0-9.]+),(0x[0-9a-f]{2}),([^,"]+|"(?:[^"]|"")*"),([0-9]+),([0-9]+),([0-9]+),([0-9]+),([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z))");
    std::vector<row> rows;
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "the record ends inside a row";
    const std::vector<std::string> lines = lines_of(text);
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return rows;
    EXPECT_EQ(lines[0], header);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::smatch m;
        if (!std::regex_match(lines[i], m, form)) {
            ADD_FAILURE() << "line " << i + 1 << " is not a row: " << lines[i];
            return rows;
        }
        const std::string rest = m[9];
        if (i == 1) {
            std::smatch o;
            if (!std::regex_match(rest, o, first_origin)) {
                ADD_FAILURE() << "the first row names no origin: " << lines[i];
                return rows;
            }
            if (named) *named = {o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8]};
        } else if (rest != ",,,,,,,") {
            ADD_FAILURE() << "line " << i + 1 << " names an origin: " << lines[i];
            return rows;
        }
        rows.push_back({std::stoull(m[1]), m[2], m[3], std::stoull(m[4]), static_cast<unsigned>(std::stoul(m[5])),
                        std::stod(m[6]), std::stod(m[7]), m[8]});
    }
    return rows;
}

// The choreography's phase of a move, by the name the record gives it.
std::string phase_of_move(std::size_t move)
{
    for (const choreography_phase& p : choreography_phases) {
        if (move <= static_cast<std::size_t>(p.moves)) return p.name;
        move -= static_cast<std::size_t>(p.moves);
    }
    return "";
}

// Each row against the program's own trace: move n is the n-th position,
// its position reads back to the choreography's double, its sector is the
// program's address for it and the trace's line has its '#' there.
void expect_rows_follow_the_trace(const std::vector<row>& rows, const std::vector<std::string>& trace, uint64_t sectors)
{
    ASSERT_LE(rows.size(), trace.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const row& r = rows[i];
        const double p = choreography_positions()[i];
        ASSERT_EQ(r.move, i + 1);
        ASSERT_EQ(r.phase, phase_of_move(i + 1)) << "move " << r.move;
        const double read_back = std::strtod(r.position.c_str(), nullptr);
        ASSERT_EQ(std::memcmp(&read_back, &p, sizeof p), 0) << "move " << r.move << ": " << r.position;
        ASSERT_EQ(r.sector, scaled(sectors - 1, p)) << "move " << r.move;
        ASSERT_EQ(r.sectors, 1u);
        const uint64_t column = scaled(line_columns, p);
        ASSERT_EQ(trace[i].find('#'), column < line_columns ? column : std::string::npos) << "move " << r.move;
        if (i > 0) {
            ASSERT_GE(r.start_us, rows[i - 1].start_us + rows[i - 1].latency_us) << "move " << r.move;
        }
    }
}

process_result run_recorded(const std::string& map, const std::string& record, std::optional<std::string> input = std::nullopt)
{
    static int serial = 0;
    process_run run;
    run.arguments = {"0x80"};
    run.environment = {"SEEKRIG_DEVICE_MAP=" + write_temp_file("record-" + std::to_string(++serial) + ".map", map),
                       "SEEKRIG_RECORD=" + record};
    run.input = std::move(input);
    return run_process(seekrig, run);
}

// ---- seekrig's record ------------------------------------------------------

// One full run at the pace of the 7200 rpm model (about a minute): every
// move's row as the program made it, no read faster than the model says,
// and the report's seek profile giving the model back.
TEST(Record, PacedRunRecordsEveryMoveAndTheReportFindsThePaceModel)
{
    const std::string record = temp_path("paced.csv");
    const process_result r = run_recorded("(hd0) sim pace=7200rpm\n", record);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> trace = lines_of(r.out);
    ASSERT_EQ(trace.size(), moves_per_run);
    const std::vector<row> rows = rows_of(slurp(record));
    ASSERT_EQ(rows.size(), moves_per_run);
    constexpr uint64_t sectors = 1953525168;
    expect_rows_follow_the_trace(rows, trace, sectors);
    uint64_t head = 0;
    for (const row& w : rows) {
        EXPECT_EQ(w.status, "00");
        ASSERT_GE(w.latency_us, static_cast<double>(drive_pace::read_microseconds(head, w.sector, sectors, 512))) << "move " << w.move;
        head = w.sector;
    }

    const process_result summary = run_report({record});
    ASSERT_EQ(summary.exit_status, 0) << summary.err;
    EXPECT_EQ(figure(summary.out, "moves"), moves_per_run);
    EXPECT_EQ(figure(summary.out, "failed reads"), 0);
    EXPECT_EQ(figure(summary.out, "drive span"), sectors - 1);
    EXPECT_NEAR(figure(summary.out, "track-to-track"), drive_pace::track_to_track_ms, 0.1 * drive_pace::track_to_track_ms);
    EXPECT_NEAR(figure(summary.out, "full stroke"), drive_pace::full_stroke_ms, 0.1 * drive_pace::full_stroke_ms);
    const std::string still = "moves that do not travel: ";
    const std::size_t at = summary.out.find("median latency ", summary.out.find(still));
    ASSERT_NE(at, std::string::npos) << summary.out;
    EXPECT_NEAR(std::stod(summary.out.substr(at + 15)), drive_pace::rotational_latency_ms, 0.1 * drive_pace::rotational_latency_ms);
    EXPECT_EQ(figure(summary.out, "reads too fast to have moved heads (under 0.1 ms, from a cache)"), 0);
}

// A delay= drive ended by ESC from standard input after a few keys: the
// record holds exactly the moves made, none faster than the delay.
TEST(Record, EscAfterAFewKeysLeavesTheMovesMadeEachAtLeastTheDelay)
{
    const std::string record = temp_path("delay.csv");
    const process_result r = run_recorded("(hd0) sim sectors=1000 delay=3000\n", record, std::string("abcdefghijklmnopqrstuvwxy\033zz"));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::vector<std::string> trace = lines_of(r.out);
    ASSERT_EQ(trace.size(), 26u);
    const std::vector<row> rows = rows_of(slurp(record));
    ASSERT_EQ(rows.size(), trace.size());
    expect_rows_follow_the_trace(rows, trace, 1000);
    for (const row& w : rows) EXPECT_GE(w.latency_us, 3000.0) << "move " << w.move;

    // The report says the run was cut short, and where.
    const process_result summary = run_report({record});
    ASSERT_EQ(summary.exit_status, 0) << summary.err;
    EXPECT_NE(summary.out.find("\nended early: move 26 of " + std::to_string(moves_per_run) + "\n"), std::string::npos) << summary.out;
    const process_result json = run_report({"--json", "-", record});
    ASSERT_EQ(json.exit_status, 0) << json.err;
    EXPECT_NE(json.out.find("\"complete\": false"), std::string::npos) << json.out;
}

// A drive with bad ranges: those rows carry the status, the run goes on,
// and the report counts them.
TEST(Record, FailedReadsHaveRowsWithTheirStatusAndTheRunGoesOn)
{
    const std::string record = temp_path("bad.csv");
    const process_result r = run_recorded("(hd0) sim sectors=1000 bad=0-99:0x10 bad=950-999:0xbb\n", record);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::vector<std::string> trace = lines_of(r.out);
    ASSERT_EQ(trace.size(), moves_per_run);
    const std::vector<row> rows = rows_of(slurp(record));
    ASSERT_EQ(rows.size(), moves_per_run);
    expect_rows_follow_the_trace(rows, trace, 1000);
    std::size_t failed = 0;
    for (const row& w : rows) {
        const std::string expected = w.sector <= 99 ? "10" : w.sector >= 950 ? "bb" : "00";
        ASSERT_EQ(w.status, expected) << "move " << w.move;
        if (expected != "00") ++failed;
    }
    EXPECT_GT(failed, 0u);
    EXPECT_EQ(lines_of(r.err).size(), failed);

    // The report names the two places, each from the lowest to the
    // highest sector that failed there, with its reads and status; and
    // the run as whole.
    uint64_t low[2] = {UINT64_MAX, UINT64_MAX}, high[2] = {0, 0}, count[2] = {0, 0};
    for (const row& w : rows) {
        if (w.status == "00") continue;
        const int end = w.status == "10" ? 0 : 1;
        low[end] = std::min(low[end], w.sector);
        high[end] = std::max(high[end], w.sector);
        ++count[end];
    }
    const process_result summary = run_report({record});
    ASSERT_EQ(summary.exit_status, 0) << summary.err;
    EXPECT_EQ(figure(summary.out, "failed reads"), static_cast<double>(failed));
    const std::string places = "\nfailed sectors: 2 ranges\n  " + std::to_string(low[0]) + " to " + std::to_string(high[0]) + ": " +
                               std::to_string(count[0]) + " reads, status 10\n  " + std::to_string(low[1]) + " to " +
                               std::to_string(high[1]) + ": " + std::to_string(count[1]) + " reads, status bb\n";
    EXPECT_NE(summary.out.find(places), std::string::npos) << summary.out;
    EXPECT_EQ(summary.out.find("ended early"), std::string::npos) << summary.out;
}

// The first row names what the record was made on: seekrig's version, the
// drive, its store (a path as seekrig shows it, quoted as CSV where it
// holds a comma), its sector size and count, the moves of a pass, the
// passes asked for and when; the report shows it.
TEST(Record, TheFirstRowNamesTheDriveItWasMadeOn)
{
    const std::string image = temp_path("made,on \"disk\".img");
    {
        const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 4096 * 300), 0);
        ::close(fd);
    }
    const std::string quoted_image = "\"" + std::regex_replace(image, std::regex("\""), "\"\"") + "\"";
    const std::string moves = std::to_string(moves_per_run);
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string map;
        origin named;  // but its time
        std::string made_on;
    } cases[] = {
        {"a simulated drive", {"0x81"}, "(hd1) sim sectors=12345 sector-size=4096\n",
         {SEEKRIG_VERSION, "0x81", "sim", "4096", "12345", moves, "1", ""}, "drive 0x81, sim, 12345 sectors of 4096 bytes"},
        {"an image of the map", {"0x80"}, "(hd0) \"" + std::regex_replace(image, std::regex("\""), "\\\"") + "\" sector-size=4096\n",
         {SEEKRIG_VERSION, "0x80", quoted_image, "4096", "300", moves, "1", ""}, "drive 0x80, " + image + ", 300 sectors of 4096 bytes"},
        {"a path as the drive", {"--passes", "2", image}, "", {SEEKRIG_VERSION, "0x80", quoted_image, "512", "2400", moves, "2", ""},
         "drive 0x80, " + image + ", 2400 sectors of 512 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string record = temp_path("made-on.csv");
        process_run run;
        run.arguments = {"--record", record};
        run.arguments.insert(run.arguments.end(), c.arguments.begin(), c.arguments.end());
        run.environment = {"SEEKRIG_DEVICE_MAP=" + write_temp_file("made-on.map", c.map)};
        const std::time_t before = std::time(nullptr);
        const process_result r = run_process(seekrig, run);
        const std::time_t after = std::time(nullptr);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        std::string text = slurp(record);
        if (c.arguments[0] == "--passes") {  // the pass column aside
            text = std::regex_replace(text.substr(text.find('\n') + 1), std::regex("(^|\n)[0-9]+,"), "$1");
            text = header + "\n" + text;
        }
        origin named;
        rows_of(text, &named);
        std::tm utc{};
        char started[32];
        bool now = false;
        for (std::time_t t = before; t <= after && !now; ++t) {
            ::gmtime_r(&t, &utc);
            std::strftime(started, sizeof started, "%Y-%m-%dT%H:%M:%SZ", &utc);
            now = named.started == started;
        }
        EXPECT_TRUE(now) << named.started;
        origin expected = c.named;
        expected.started = named.started;
        EXPECT_EQ(named, expected);

        const process_result summary = run_report({record});
        ASSERT_EQ(summary.exit_status, 0) << summary.err;
        EXPECT_NE(summary.out.find("\nmade on: " + c.made_on + "; seekrig " SEEKRIG_VERSION ", " + named.started + "\n"),
                  std::string::npos)
            << summary.out;
        EXPECT_EQ(summary.out.find("ended early"), std::string::npos) << summary.out;
    }
}

// Recording changes nothing that the program writes; an empty
// SEEKRIG_RECORD records nothing.
TEST(Record, StandardOutputAndErrorAreThoseOfARunWithoutIt)
{
    const std::string map = "(hd0) sim sectors=1000 bad=0-9:0x10\n";
    const std::string record = temp_path("same.csv");
    const process_result with = run_recorded(map, record);
    const process_result empty = run_recorded(map, "");
    process_run plain;
    plain.arguments = {"0x80"};
    plain.environment = {"SEEKRIG_DEVICE_MAP=" + write_temp_file("record-plain.map", map), "SEEKRIG_RECORD"};
    const process_result without = run_process(seekrig, plain);
    ASSERT_EQ(without.exit_status, 0);
    for (const process_result* r : {&with, &empty}) {
        EXPECT_EQ(r->exit_status, 0);
        EXPECT_EQ(r->out, without.out);
        EXPECT_EQ(r->err, without.err);
    }
    EXPECT_EQ(rows_of(slurp(record)).size(), moves_per_run);
}

// A record that cannot be created or written refuses the run before its
// first move: one line, status 1, nothing on standard output.
TEST(Record, ARecordThatCannotBeWrittenRefusesTheRun)
{
    const struct {
        std::string path;
        std::string line;
    } cases[] = {
        {temp_path("no-such-folder/record.csv"), temp_path("no-such-folder/record.csv") + ": No such file or directory"},
        {"/dev/full", "/dev/full: a character device; a record is written to a file"},
        {temp_path(""), temp_path("") + ": Is a directory"},
        {temp_path("no-such-\x1b]0;title\x07/r.csv"), temp_path("no-such-\\x1b]0;title\\x07/r.csv") + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const process_result r = run_recorded("(hd0) sim sectors=1000\n", c.path);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "seekrig: " + c.line + "\n");
    }
}

// A record path that names an image of the map, however it is spelt, is
// refused before anything is written: the image stays as it was.
TEST(Record, ARecordOverAnImageOfTheMapIsRefusedAndTheImageKept)
{
    const std::string contents(512 * 8, 'x');
    const std::string image = write_temp_file("record-over.img", contents);
    const std::string folder = image.substr(0, image.rfind('/'));
    for (const std::string& record : {image, folder + "/./record-over.img"}) {
        SCOPED_TRACE(record);
        const process_result r = run_recorded("(hd0) " + image + "\n", record);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "seekrig: " + record + ": a store of the device map; a record would overwrite it\n");
        EXPECT_EQ(slurp(image), contents);
    }
}


// The record written in blocks: a whole recorded run on an image, standard
// output in a file, stays within 1.1 system calls a move.
TEST(Record, ARecordedRunMakesAtMostOnePointOneSystemCallsAMove)
{
    if (sanitized) GTEST_SKIP() << "a sanitizer build is not traced";
    const std::string strace = "/usr/bin/strace";
    if (::access(strace.c_str(), X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    const std::string image = write_temp_file("syscalls.img", std::string(1000 * 512, '\x5a'));
    const std::string record = temp_path("syscalls.csv");
    const std::string trace = temp_path("syscalls.trace");
    process_run run;
    run.arguments = {"-f", "-qq", "-o", trace, seekrig, "0x80"};
    run.environment = {"SEEKRIG_DEVICE_MAP=" + write_temp_file("syscalls.map", "(hd0) " + image + "\n"), "SEEKRIG_RECORD=" + record};
    const process_result r = run_process(strace, run);
    if (r.exit_status != 0 && slurp(trace).empty()) GTEST_SKIP() << "strace cannot trace here: " << r.err;
    ASSERT_EQ(r.exit_status, 0) << r.err;
    ASSERT_EQ(rows_of(slurp(record)).size(), moves_per_run);
    std::size_t calls = 0;
    for (const std::string& line : lines_of(slurp(trace))) calls += line.find('(') != std::string::npos;
    EXPECT_LE(static_cast<double>(calls) / moves_per_run, 1.1) << calls << " system calls in all";
}

}  // namespace
