// SPDX-License-Identifier: MIT
// seekrig-report as a process: the figures of its summary from records
// made by hand, the forms of a record it reads and the ones it refuses by
// their line, a record of passes, its command line.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "printable.h"
#include "process_runner.h"
#include "ramfs_mount.h"
#include "record_format.h"
#include "report_fixtures.h"
#include "report_checks.h"
#include "sanitized.h"

extern char** environ;

namespace {

// The summary lists where the reads failed, a range a line with its reads
// and statuses, and what the record was made on; a run that holds fewer
// moves than its passes asked for ended early, and says where. A record
// without the origin's columns says neither.
TEST(Report, NamesTheFailedSectorsTheDriveAndARunCutShort)
{
    const std::string places = "\nfailed sectors: 2 ranges\n  0: 1 read, status 10\n  5000 to 5100: 2 reads, status 04, 10\n";
    const std::string made_on = "\nmade on: drive 0x81, a,b \"disk\".img, 10001 sectors of 512 bytes; seekrig 1.0, 2027-01-01T00:00:00Z\n";
    const struct {
        const char* name;
        std::string text;
        std::string ending;  // what the summary ends with
    } cases[] = {
        {"whole", named_record("5"), places + made_on.substr(1)},
        {"cut short", named_record("9"), places + made_on.substr(1) + "ended early: move 5 of 9\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const process_result r = run_report({write_temp_file("named.csv", c.text)});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        ASSERT_GE(r.out.size(), c.ending.size());
        EXPECT_EQ(r.out.substr(r.out.size() - c.ending.size()), c.ending) << r.out;
        EXPECT_EQ(figure(r.out, "failed reads"), 3);
    }
    const process_result old = run_report({write_temp_file("unnamed.csv", hand_made)});
    ASSERT_EQ(old.exit_status, 0) << old.err;
    EXPECT_EQ(old.out.find("made on"), std::string::npos) << old.out;
    EXPECT_EQ(old.out.find("ended early"), std::string::npos) << old.out;
    EXPECT_NE(old.out.find("\nfailed sectors: 1 range\n  9275: 1 read, status 10\n"), std::string::npos) << old.out;
}

TEST(Report, AHandMadeRecordGivesItsKnownFiguresAndFit)
{
    const process_result r = run_report({write_temp_file("hand-made.csv", hand_made)});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(figure(r.out, "moves"), 10);
    EXPECT_EQ(figure(r.out, "failed reads"), 1);
    EXPECT_EQ(figure(r.out, "total time"), 0.902);
    EXPECT_EQ(figure(r.out, "reads per second"), 11.1);
    EXPECT_EQ(figure(r.out, "drive span"), 10000);
    // Latencies 2 2 2 3 3.8 5 7 7 11: percentiles between the nearest ranks.
    EXPECT_NE(r.out.find("  all                   9     3.8000     7.8000    10.6800    11.0000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  widen                 5     7.0000     9.4000    10.8400    11.0000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  scatter               4     2.9000     4.6400     4.9640     5.0000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("moves that do not travel: 3, median latency 2.0000 ms\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("seek profile over 5 travelling moves"), std::string::npos) << r.out;
    EXPECT_EQ(figure(r.out, "track-to-track"), 1.0);
    EXPECT_EQ(figure(r.out, "full stroke"), 9.0);
    EXPECT_EQ(figure(r.out, "stragglers left out of the fit"), 0);
    EXPECT_EQ(figure(r.out, "reads too fast to have moved heads (under 0.1 ms, from a cache)"), 0);

    // A straggler far off the curve (a full-stroke move of 100 ms) is left
    // out of the fit, which finds the same curve; a read too fast to have
    // moved heads is counted, and no seek.
    const process_result straggling = run_report({write_temp_file(
        "straggler.csv", hand_made + "11,scatter,0,0,1,1000000.000,100000.000,00\n12,scatter,0.25,2500,1,1100000.000,50.000,00\n")});
    ASSERT_EQ(straggling.exit_status, 0) << straggling.err;
    // The fit is over the five reads it kept: seven travel, one from a
    // cache and one straggler left out.
    EXPECT_NE(straggling.out.find("seek profile over 5 travelling moves"), std::string::npos) << straggling.out;
    EXPECT_EQ(figure(straggling.out, "stragglers left out of the fit"), 1);
    EXPECT_EQ(figure(straggling.out, "track-to-track"), 1.0);
    EXPECT_EQ(figure(straggling.out, "full stroke"), 9.0);
    EXPECT_EQ(figure(straggling.out, "reads too fast to have moved heads (under 0.1 ms, from a cache)"), 1);
}

TEST(Report, ATruncatedOrMalformedRecordNamesItsLine)
{
    const std::string row2 = "2,widen,0.25,2500,1,100000.000,7000.000,00\n";
    const std::string start = header + "\n1,widen,0,0,1,0.000,3000.000,00\n";
    const struct {
        std::string text;
        std::string line;
    } cases[] = {
        {start + "2,widen,0.25,2500,1,100000.000,70", ":3: the record ends inside this line"},
        {start + "2,widen,0.25,2500,1,100000.000\n", ":3: 6 fields, not 8"},
        {start + "2,widen,0.25,2500,1,100000.000,7000.000,0g\n", ":3: status '0g' is not two hexadecimal digits"},
        {start + "2,widen,0.25,2500,1,100000.000,7000.000,0\n", ":3: status '0' is not two hexadecimal digits"},
        {start + "2,widen,0.25,2500,1,100000.000,7000.000,000\n", ":3: status '000' is not two hexadecimal digits"},
        {start + "2,widen,1.5,2500,1,100000.000,7000.000,00\n", ":3: position '1.5' is not a number from 0 to 1"},
        {start + "3,widen,0.25,2500,1,100000.000,7000.000,00\n", ":3: move 3 where move 2 was due"},
        {start + row2 + "3,widen,0.25,2500,1,100000.000,slow,00\n", ":4: latency_us 'slow' is not a time"},
        // Finite, but past what sums of them hold: refused, not a figure
        // that overflows to null. The bound itself (31.7 years) is a time.
        {start + "2,widen,0.25,2500,1,1e308,7000.000,00\n", ":3: start_us '1e308' is not a time of at most 1e15 us"},
        {start + row2 + "3,widen,0.25,2500,1,1e15,1000000100000000.000,00\n",
         ":4: latency_us '1000000100000000.000' is not a time of at most 1e15 us"},
        {start + "2,\"wid\nen\",0.25,2500,1,100000.000,7000.000,00\n3,x,y\n", ":5: 3 fields, not 8"},
        {"move,phase,where\n", ":1: not the header of a seekrig record"},
        // A record of passes: each pass's moves in order from 1, the
        // passes in order from 1.
        {"pass," + start + "1,3,widen,0.25,2500,1,100000.000,7000.000,00\n", ":2: 8 fields, not 9"},
        {"pass," + header + "\n2,1,widen,0,0,1,0.000,3000.000,00\n", ":2: pass 2 move 1 where pass 1 move 1 was due"},
        {"pass," + header + "\n0,1,widen,0,0,1,0.000,3000.000,00\n", ":2: pass '0' is not a pass number"},
        {"pass," + header + "\n1,1,widen,0,0,1,0.000,3000.000,00\n1,3,widen,0.25,2500,1,100000.000,7000.000,00\n",
         ":3: pass 1 move 3 where pass 1 move 2 or pass 2 move 1 was due"},
        {"pass," + header + "\n1,1,widen,0,0,1,0.000,3000.000,00\n3,1,widen,0.25,2500,1,100000.000,7000.000,00\n",
         ":3: pass 3 move 1 where pass 1 move 2 or pass 2 move 1 was due"},
        {"pass," + header + "\n1,1,widen,0,0,1,0.000,3000.000,00\n2,2,widen,0.25,2500,1,100000.000,7000.000,00\n",
         ":3: pass 2 move 2 where pass 1 move 2 or pass 2 move 1 was due"},
        {"move,pass" + header.substr(4) + "\n", ":1: not the header of a seekrig record"},
        {"", ":1: empty: no header"},
        // Bounded: a field past 1024 bytes, a row past 4096, without
        // reading on to a line end that may never come.
        {start + "2," + std::string(1025, 'p') + ",0.25,2500,1,100000.000,7000.000,00\n", ":3: a field longer than 1024 bytes"},
        {start + "2,\"" + std::string(1025, 'p') + "\",0.25,2500,1,100000.000,7000.000,00\n", ":3: a field longer than 1024 bytes"},
        {start + std::string(4097, ','), ":3: a row longer than 4096 bytes"},
        {header + std::string(5000, 'x'), ":1: a field longer than 1024 bytes"},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string path = write_temp_file("malformed-" + std::to_string(++serial) + ".csv", c.text);
        const process_result r = run_report({path});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("seekrig-report: " + path + c.line, 0), 0u) << r.err;
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    }
    const process_result missing = run_report({temp_path("no-such-record.csv")});
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_EQ(missing.err, "seekrig-report: " + temp_path("no-such-record.csv") + ": No such file or directory\n");
}

// A travelling read is counted as one from a cache only under 0.1 ms: at
// 0.1 ms it may have moved the heads.
TEST(ReportSeekProfile, TheCacheBoundIsUnderATenthOfAMillisecond)
{
    const struct {
        std::string latency_us;
        int cache_hits;
    } cases[] = {{"99.999", 1}, {"100.000", 0}, {"100.001", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.latency_us);
        const process_result r = run_report(
            {write_temp_file("cache-" + c.latency_us + ".csv", hand_made + "11,scatter,0,0,1,1000000.000," + c.latency_us + ",00\n")});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(figure(r.out, "reads too fast to have moved heads (under 0.1 ms, from a cache)"), c.cache_hits) << r.out;
    }
}

// The field and row limits at their edges: a quoted field of exactly the
// longest, its last byte a doubled quote, is read, one byte more is not;
// a field that runs past both limits at once is refused as a field.
TEST(Report, TheFieldAndRowLimitsHoldAtTheirEdges)
{
    const std::string start = header + "\n1,widen,0,0,1,0.000,3000.000,00\n";
    const std::string rest = ",0.25,2500,1,100000.000,7000.000,00\n";
    // 3072 bytes of the row before its last field: 1024 bytes left of
    // the row, as many as of the field.
    std::string three_fields;
    for (int i = 0; i < 3; ++i) three_fields += std::string(1023, 'p') + ",";
    const struct {
        std::string text;
        std::string error;  // empty: read
    } cases[] = {
        {start + "2,\"" + std::string(1023, 'p') + "\"\"\"" + rest, ""},
        {start + "2,\"" + std::string(1024, 'p') + "\"\"\"" + rest, ":3: a field longer than 1024 bytes\n"},
        {start + three_fields + std::string(1025, 'p') + "\n", ":3: a field longer than 1024 bytes\n"},
        {start + three_fields + std::string(1024, 'p') + ",\n", ":3: a row longer than 4096 bytes\n"},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.empty() ? "read" : c.error);
        const std::string path = write_temp_file("edge-" + std::to_string(++serial) + ".csv", c.text);
        const process_result r = run_report({path});
        if (c.error.empty()) {
            EXPECT_EQ(r.exit_status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(figure(r.out, "moves"), 2);
            EXPECT_NE(r.out.find("\n  " + std::string(1023, 'p') + "\"      1 "), std::string::npos) << r.out.substr(0, 2000);
        } else {
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_EQ(r.err, "seekrig-report: " + path + c.error);
        }
    }
}

// A record of one read is summed up: every percentile that read, and no
// seek profile.
TEST(Report, ARecordOfOneReadIsSummedUp)
{
    const process_result r = run_report({write_temp_file("one-read.csv", header + "\n1,widen,0,0,1,0.000,3000.000,00\n")});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(figure(r.out, "moves"), 1);
    EXPECT_NE(r.out.find("  all                   1     3.0000     3.0000     3.0000     3.0000\n"
                         "  widen                 1     3.0000     3.0000     3.0000     3.0000\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("seek profile: no seek curve: too few travelling moves for a fit\n"), std::string::npos) << r.out;
}

// The record of a run of passes: a pass column first, each pass's moves
// from 1. Its figures are those of all its reads; the heads of a pass's
// first move come from the last of the pass before, so that it travels.
TEST(Report, ARecordOfPassesIsReadWholeAndSaysHowManyPasses)
{
    std::string passes = "pass," + header + "\n";
    std::istringstream rows(hand_made.substr(hand_made.find('\n') + 1));
    std::vector<std::string> one_pass;
    for (std::string row; std::getline(rows, row);) one_pass.push_back(row);
    for (int pass = 1; pass <= 3; ++pass) {
        for (const std::string& row : one_pass) {
            // Each pass a second later than the one before.
            std::vector<std::string> f;
            std::stringstream fields(row);
            for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
            f[5] = std::to_string(std::stod(f[5]) + (pass - 1) * 1e6);
            passes += std::to_string(pass);
            for (const std::string& field : f) passes += "," + field;
            passes += "\n";
        }
    }
    const std::string folder = fresh_folder("passes");
    const std::string record = folder + "/passes.csv", json = folder + "/passes.json";
    ASSERT_TRUE(std::ofstream(record) << passes);
    const process_result r = run_report({record, "--json", json});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(figure(r.out, "passes"), 3);
    EXPECT_EQ(figure(r.out, "moves"), 30);
    EXPECT_EQ(figure(r.out, "failed reads"), 3);
    // Each pass's first move travels from 9275 to 0 but the first's.
    EXPECT_NE(r.out.find("moves that do not travel: 9,"), std::string::npos) << r.out;
    EXPECT_EQ(figure(r.out, "total time"), 2.902);
    process_run tool;
    tool.arguments = {"-c", "import json,sys; print(json.load(open(sys.argv[1]))['records'][0]['passes'])", json};
    EXPECT_EQ(run_process("/usr/bin/python3", tool).out, "3\n");

    // A record without the column has no passes line, and none in JSON.
    const std::string single = folder + "/single.csv", single_json = folder + "/single.json";
    ASSERT_TRUE(std::ofstream(single) << hand_made);
    const process_result plain = run_report({single, "--json", single_json});
    ASSERT_EQ(plain.exit_status, 0) << plain.err;
    EXPECT_EQ(plain.out.find("\npasses: "), std::string::npos) << plain.out;
    tool.arguments = {"-c", "import json,sys; print('passes' in json.load(open(sys.argv[1]))['records'][0])", single_json};
    EXPECT_EQ(run_process("/usr/bin/python3", tool).out, "False\n");
}

TEST(Report, VersionIsTheProjectsAndHelpIsTheUsage)
{
    const process_result r = run_report({"--version"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, std::string("seekrig-report ") + SEEKRIG_VERSION + "\n");
    // --help wherever it stands, records or not.
    for (const std::vector<std::string>& asked : {std::vector<std::string>{"--help"}, {"no-such.csv", "--help"}}) {
        const process_result help = run_report(asked);
        EXPECT_EQ(help.exit_status, 0);
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(help.out.rfind("usage: seekrig-report RECORD...", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("--json FILE"), std::string::npos) << help.out;
    }
    const process_result none = run_report({});
    EXPECT_EQ(none.exit_status, 1);
    EXPECT_EQ(none.err.rfind("usage: seekrig-report RECORD...", 0), 0u);
}

// A record read whole without its last line end (RFC 4180 allows it),
// with CRLF line ends, and with fields at the largest size allowed, gives
// the figures of the record as written.
TEST(Report, ARecordInAnyAllowedFormGivesTheSameFigures)
{
    const process_result plain = run_report({write_temp_file("plain.csv", hand_made)});
    ASSERT_EQ(plain.exit_status, 0) << plain.err;
    const std::string figures = plain.out.substr(plain.out.find('\n'));

    std::string crlf;
    for (char c : hand_made) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Move 1's row padded to exactly 4096 bytes, its line end in, by
    // leading zeros on four numbers of 1024 bytes at most.
    const std::string first_row = "1,widen,0,0,1,0.000,3000.000,00\n";
    auto zeros = [](std::size_t n) { return std::string(n, '0'); };
    std::string big = "1,widen," + zeros(1024) + "," + zeros(1024) + ",1," + zeros(1019) + "0.000,";
    big += zeros(4096 - big.size() - std::string("3000.000,00\n").size()) + "3000.000,00\n";
    ASSERT_EQ(big.size(), 4096u);
    std::string widest = hand_made;
    widest.replace(widest.find(first_row), first_row.size(), big);
    const struct {
        const char* name;
        std::string text;
    } forms[] = {
        {"no last line end", hand_made.substr(0, hand_made.size() - 1)},
        {"CRLF", crlf},
        {"CRLF, no last line end", crlf.substr(0, crlf.size() - 2)},
        {"a 4096-byte row", widest},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        const process_result r = run_report({write_temp_file("form.csv", f.text)});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.substr(r.out.find('\n')), figures);
    }
}

// `--` ends the options; an option's empty file name, an unknown option
// and a --size out of its range are one line each and status 1.
TEST(Report, ArgumentsThatLookLikeOptions)
{
    const std::string folder = fresh_folder("dash");
    ASSERT_TRUE(std::ofstream(folder + "/--odd.csv") << hand_made);
    const process_result dashed = run_report_in(folder, {"--", "--odd.csv"});
    EXPECT_EQ(dashed.exit_status, 0) << dashed.err;
    EXPECT_EQ(dashed.out.rfind("record: --odd.csv\n", 0), 0u) << dashed.out;

    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } refused[] = {
        {{"--odd.csv"}, "seekrig-report: unknown option '--odd.csv'"},
        // getopt_long's refusals, in the form that seekrig gives them,
        // wherever the option stands among the records.
        {{"--", "--odd.csv", "x"}, "seekrig-report: x: No such file or directory"},
        {{"r.csv", "--nope", "--png", "p.png"}, "seekrig-report: unknown option '--nope'"},
        {{"r.csv", "-xy"}, "seekrig-report: unknown option '-x'"},
        {{"--help=1", "r.csv"}, "seekrig-report: option '--help' takes no value"},
        {{"r.csv", "--png"}, "seekrig-report: option '--png' needs a value"},
        {{"--png", "", "--", "--odd.csv"}, "seekrig-report: --png: an empty file name"},
        {{"--svg", "", "--", "--odd.csv"}, "seekrig-report: --svg: an empty file name"},
        {{"--json", "", "--", "--odd.csv"}, "seekrig-report: --json: an empty file name"},
        {{"--size", "99x100", "--", "--odd.csv"}, "seekrig-report: --size '99x100': not WIDTHxHEIGHT, each 100 to 20000"},
        // After --, an option's name is a record's.
        {{"--", "--odd.csv", "--svg"}, "seekrig-report: --svg: No such file or directory"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.error);
        const process_result r = run_report_in(folder, c.arguments);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(lines_of(r.err).at(0), c.error);
    }
    EXPECT_EQ(names_in(folder), std::set<std::string>{"--odd.csv"});
}

// 400 000 rows, each its own phase: read, summed up and written as JSON
// in linear time. A cost that grew with the square of the phases (a
// search of the phases so far at every row) takes minutes here, past the
// test's timeout; this is no assertion on time.
TEST(ReportScale, EveryRowItsOwnPhase)
{
    constexpr int rows = 400000;
    std::string text = header + "\n";
    text.reserve(static_cast<std::size_t>(rows) * 50);
    for (int i = 1; i <= rows; ++i) {
        text += std::to_string(i) + ",p" + std::to_string(i) + ",0.5,500,1," + std::to_string(i) + "000.000,1000.000,00\n";
    }
    const std::string record = write_temp_file("phases.csv", text);
    const std::string json = temp_path("phases.json");
    const process_result r = run_report({record, "--json", json});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.out.find("\n  p400000               1     1.0000     1.0000     1.0000     1.0000\n"), std::string::npos);
    const process_result last = python_on_json(json, "d['records'][0]['phases'][-1]['phase']");
    EXPECT_EQ(last.out, "p400000");
}

// Records without a seek curve say so in one line, and print no fitted
// time: reads all from a cache, a latency that does not rise with the
// distance (a solid-state store) or falls, a fit below the still reads,
// and too few travelling reads.
TEST(ReportSeekProfile, NoSeekCurveIsOneLineAndNoFittedTimes)
{
    // Rows at positions 0, 1, 0.25, 0.5, ..., with the latency `ms` gives
    // for each distance.
    auto record_of = [](const std::function<double(double)>& ms, int rows) {
        static const double positions[] = {0, 1, 0.25, 0.75, 0.5, 0.5, 0.0625, 0.9375, 0.01, 0.99};
        std::string text = header + "\n";
        double previous = 0, start = 0;
        for (int i = 0; i < rows; ++i) {
            const double p = positions[i % 10];
            const double latency = ms(std::fabs(p - previous)) * 1000;
            char row[160];
            std::snprintf(row, sizeof row, "%d,scatter,%g,%lld,1,%.3f,%.3f,00\n", i + 1, p, static_cast<long long>(p * 10000), start,
                          latency);
            text += row;
            start += latency + 10;
            previous = p;
        }
        return text;
    };
    const struct {
        const char* name;
        std::string text;
        std::string says;
    } cases[] = {
        {"cache", record_of([](double) { return 0.05; }, 40),
         "every travelling read took under 0.1 ms (from a cache or a solid-state store)"},
        {"flat", record_of([](double d) { return 0.2 + 0.05 * std::sqrt(d); }, 40),
         "the latency does not rise with the seek distance as a disk's does (a cache or a solid-state store)"},
        {"falling", record_of([](double d) { return 9 - 8 * std::sqrt(d); }, 40),
         "the latency does not rise with the seek distance as a disk's does (a cache or a solid-state store)"},
        {"below the still reads", record_of([](double d) { return d == 0 ? 5 : 1 + 8 * std::sqrt(d); }, 40),
         "the latency does not rise with the seek distance as a disk's does (a cache or a solid-state store)"},
        {"too few", record_of([](double d) { return 2 + 8 * std::sqrt(d); }, 2), "too few travelling moves for a fit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const process_result r = run_report({write_temp_file("no-curve.csv", c.text)});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_NE(r.out.find("\nseek profile: no seek curve: " + c.says + "\n"), std::string::npos) << r.out;
        for (const char* absent : {"track-to-track", "full stroke", "stragglers", "seek profile over"}) {
            EXPECT_EQ(r.out.find(absent), std::string::npos) << absent << " in\n" << r.out;
        }
        EXPECT_FALSE(std::regex_search(r.out, std::regex("(^|[ (=])-[0-9]"))) << r.out;
    }
    // The least rise that is a seek curve, and the same drive a little
    // flatter.
    const process_result rising = run_report({write_temp_file("rising.csv", record_of([](double d) { return 2 + 0.12 * std::sqrt(d); }, 40))});
    EXPECT_NE(rising.out.find("seek profile over "), std::string::npos) << rising.out;
    const process_result flatter = run_report({write_temp_file("flatter.csv", record_of([](double d) { return 2 + 0.08 * std::sqrt(d); }, 40))});
    EXPECT_NE(flatter.out.find("seek profile: no seek curve: "), std::string::npos) << flatter.out;
}

}  // namespace
