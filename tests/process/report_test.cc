// SPDX-License-Identifier: MIT
// seekrig-report as a process: its figures, its refusals, and what it
// does with hostile names, hostile records and outputs that cannot be
// written.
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
#include "report_checks.h"
#include "sanitized.h"

extern char** environ;

namespace {

const std::string header = "move,phase,position,sector,sectors,start_us,latency_us,status";

// A folder of its own, under the test's temporary folder.
std::string fresh_folder(const std::string& tag)
{
    std::string pattern = temp_path("report-" + tag + "-XXXXXX");
    if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    return pattern;
}

// The names in a folder, but for . and ..
std::set<std::string> names_in(const std::string& folder)
{
    std::set<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(d);
    return names;
}

// seekrig-report run in `folder`, as "cd FOLDER && seekrig-report
// ARGUMENTS" would run it; `environment` as process_run takes it.
process_result run_report_in(const std::string& folder, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment = {})
{
    process_run run;
    run.arguments = {"-c", "cd \"$0\" && exec \"$@\"", folder, SEEKRIG_REPORT_BINARY};
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    run.environment = environment;
    return run_process("/bin/sh", run);
}

// A text as the picture shows it: as shown() shows it, a double quote
// and a space that leads or ends it as \x22 and \x20.
std::string displayed(const std::string& text)
{
    const std::string plain = shown(text);
    std::string out;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const bool edge = i == 0 || i + 1 == plain.size();
        out += plain[i] == '"' ? "\\x22" : plain[i] == ' ' && edge ? "\\x20" : std::string(1, plain[i]);
    }
    return out;
}

// The texts of an SVG that gnuplot drew, their XML entities decoded.
std::vector<std::string> svg_texts(const std::string& svg)
{
    static const std::regex text(R"(<text[^>]*>([^<]*)</text>)");
    std::vector<std::string> texts;
    for (auto m = std::sregex_iterator(svg.begin(), svg.end(), text); m != std::sregex_iterator(); ++m) {
        std::string t = (*m)[1];
        for (const auto& [entity, c] : std::vector<std::pair<std::string, std::string>>{
                 {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}}) {
            for (std::size_t at = 0; (at = t.find(entity, at)) != std::string::npos; at += c.size()) t.replace(at, entity.size(), c);
        }
        texts.push_back(t);
    }
    return texts;
}

bool has_text(const std::vector<std::string>& texts, const std::string& wanted)
{
    return std::find(texts.begin(), texts.end(), wanted) != texts.end();
}

// How many points of each kind an SVG draws: gnuplot's point symbol
// (#gpPtN) and colour ("r,g,b"), the key's samples among them.
std::map<std::pair<std::string, std::string>, std::size_t> svg_points(const std::string& svg)
{
    static const std::regex use(R"(<use xlink:href='#(gpPt[0-9]+)' transform='[^']*' color='rgb\(([ 0-9,]*)\)'/>)");
    std::map<std::pair<std::string, std::string>, std::size_t> points;
    for (auto m = std::sregex_iterator(svg.begin(), svg.end(), use); m != std::sregex_iterator(); ++m) {
        std::string colour = (*m)[2];
        colour.erase(std::remove(colour.begin(), colour.end(), ' '), colour.end());
        ++points[{(*m)[1], colour}];
    }
    return points;
}

bool printable_lines(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '\n' || (c >= 0x20 && c <= 0x7E); });
}

// What python3 makes of a JSON file: the result of `expression` on it
// (bound to d), written as UTF-8; the exit status tells whether it read.
process_result python_on_json(const std::string& path, const std::string& expression)
{
    process_run run;
    run.arguments = {"-c",
                     "import json, sys\nd = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                     "sys.stdout.buffer.write(str(" + expression + ").encode('utf-8'))\n",
                     path};
    return run_process("/usr/bin/python3", run);
}


// Ten moves with known latencies on a drive of span 10000: the seek time
// above the 2 ms of a read that does not travel is exactly 1 + 8 × √d.
const std::string hand_made =
    header + "\n"
    "1,widen,0,0,1,0.000,3000.000,00\n"           // the first move: no distance
    "2,widen,0.25,2500,1,100000.000,7000.000,00\n"  // d 0.25
    "3,widen,0.25,2500,1,200000.000,2000.000,00\n"  // still
    "4,widen,0,0,1,300000.000,7000.000,00\n"        // d 0.25
    "5,widen,1,10000,1,400000.000,11000.000,00\n"   // d 1
    "6,\"scatter\",1,10000,1,500000.000,2000.000,00\n"  // still; a quoted field
    "7,scatter,0.99,9900,1,600000.000,3800.000,00\n"    // d 0.01
    "8,scatter,0.9275,9275,1,700000.000,5000.000,00\n"  // d 0.0625
    "9,scatter,0.9275,9275,1,800000.000,50000.000,10\n" // failed: left out
    "10,scatter,0.9275,9275,1,900000.000,2000.000,00\n";  // still

// A record that names its origin (seekrig 1.0 on): five moves of a
// drive of 10001 sectors, failing at sector 0 and at 5000 and 5100 with
// no success between; the origin says a pass has MOVES moves.
std::string named_record(const std::string& moves)
{
    return header + ",seekrig,drive,store,sector_size,sector_count,moves,passes,started\n"
                    "1,widen,0,0,1,0.000,3000.000,10,1.0,0x81,\"a,b \"\"disk\"\".img\",512,10001," + moves + ",1,2027-01-01T00:00:00Z\n"
                    "2,widen,0.25,2500,1,100000.000,7000.000,00,,,,,,,,\n"
                    "3,widen,0.5,5000,1,200000.000,7000.000,04,,,,,,,,\n"
                    "4,widen,0.51,5100,1,300000.000,7000.000,10,,,,,,,,\n"
                    "5,widen,1,10000,1,400000.000,11000.000,00,,,,,,,,\n";
}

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

// The JSON for scripts: its format's version, the report's version and
// command line, and for each record the drive it names, whether the run
// is whole (null where the record does not say), where it ended, and the
// failed sectors. `--json -` writes it alone to standard output, and `-`
// as a record is standard input; `--json=FILE` is `--json FILE`.
TEST(Report, TheJsonSaysWhatMadeItAndWhereTheReadsFailed)
{
    const std::string cut = write_temp_file("cut.csv", named_record("9"));
    const std::string old = write_temp_file("old.csv", hand_made);
    process_run run;
    run.arguments = {"--json", "-", "-", old};
    run.input_path = cut;
    const process_result r = run_process(SEEKRIG_REPORT_BINARY, run);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.front(), '{') << r.out;  // the JSON alone: no summary
    const std::string json = write_temp_file("out.json", r.out);
    const struct {
        const char* expression;
        std::string value;
    } keys[] = {
        {"d['format_version']", "2"},
        {"(d['tool'], d['tool_version'])", std::string("('seekrig-report', '") + SEEKRIG_VERSION + "')"},
        {"d['command_line'][1:]", "['--json', '-', '-', '" + old + "']"},
        {"[r['record'] for r in d['records']]", "['-', '" + old + "']"},
        {"d['records'][0]['drive']",
         "{'number': '0x81', 'store': 'a,b \"disk\".img', 'sector_size': 512, 'sector_count': 10001, 'seekrig_version': '1.0', "
         "'started': '2027-01-01T00:00:00Z', 'moves_per_pass': 9, 'passes_asked': 1}"},
        {"(d['records'][0]['complete'], d['records'][0]['ended_at'])", "(False, {'pass': 1, 'move': 5})"},
        {"d['records'][0]['failed_sectors']",
         "[{'first': 0, 'last': 0, 'reads': 1, 'statuses': ['10']}, {'first': 5000, 'last': 5100, 'reads': 2, 'statuses': ['04', '10']}]"},
        {"(d['records'][1]['drive'], d['records'][1]['complete'], 'ended_at' in d['records'][1])", "(None, None, False)"},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.expression);
        const process_result value = python_on_json(json, k.expression);
        EXPECT_EQ(value.exit_status, 0) << value.err;
        EXPECT_EQ(value.out, k.value);
    }

    // --json=FILE, beside the summary on standard output.
    const std::string file = temp_path("equals.json");
    ::unlink(file.c_str());
    const process_result equals = run_report({"--json=" + file, write_temp_file("whole.csv", named_record("5"))});
    ASSERT_EQ(equals.exit_status, 0) << equals.err;
    EXPECT_EQ(equals.out.rfind("record: ", 0), 0u) << equals.out;
    const process_result whole = python_on_json(file, "d['records'][0]['complete']");
    EXPECT_EQ(whole.out, "True") << whole.err;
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

// The pictures: a PNG of the size asked, which libpng decodes whole; an
// SVG; two records drawn over each other.
TEST(Report, DrawsAValidPngOfTheSizeAskedAndAnSvg)
{
    const std::string record = write_temp_file("picture.csv", hand_made);
    const std::string png = temp_path("picture.png");
    const std::string svg = temp_path("picture.svg");
    const process_result r = run_report({record, "--png", png, "--svg", svg, "--size", "640x480"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(png_size(png), std::make_pair(png_uint_32{640}, png_uint_32{480}));
    const std::string drawn = slurp(svg);
    EXPECT_NE(drawn.find("<svg"), std::string::npos);
    EXPECT_NE(drawn.find("width=\"640\""), std::string::npos);

    const std::string both = temp_path("both.png");
    const process_result two = run_report({record, write_temp_file("other.csv", hand_made), "--png", both});
    ASSERT_EQ(two.exit_status, 0) << two.err;
    EXPECT_EQ(png_size(both), std::make_pair(png_uint_32{1000}, png_uint_32{1200}));
    EXPECT_EQ(std::count(two.out.begin(), two.out.end(), '\n'), 2 * std::count(r.out.begin(), r.out.end(), '\n') + 1);

    const process_result nowhere = run_report({record, "--png", temp_path("no-such-folder/x.png")});
    EXPECT_EQ(nowhere.exit_status, 1);
    EXPECT_EQ(nowhere.err, "seekrig-report: " + temp_path("no-such-folder/x.png") + ": No such file or directory\n");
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

// Names made to be taken for gnuplot's syntax, a shell's, or a terminal's,
// as the record's name and as the outputs' (NAME.csv, NAME.png, ...):
// each gives exactly the files named, valid, and shows the name escaped;
// nothing runs (no PWNED, no other file in the folder).
TEST(ReportNames, HostileNamesGiveTheFilesNamedAndRunNothing)
{
    const struct {
        std::string name;
        std::string in_json;  // the record's name as JSON gives it back, when not the name itself
    } names[] = {
        {"|touch PWNED", ""},
        {" |touch PWNED", ""},
        {"-x", ""},
        {"it''s", ""},
        {"it's", ""},
        {"q\"uote", ""},
        {"back\\slash", ""},
        {"o8\nb", ""},
        {"tab\there", ""},
        {"`touch PWNED`", ""},
        {"$(touch PWNED)", ""},
        {"@ARG0", ""},
        {"'; system(\"touch PWNED\"); '", ""},
        {"\"; system(\"touch PWNED\"); \"", ""},
        {"\x1b]2;title\x07\x1b[2J", ""},
        {"caf\xc3\xa9", ""},
        {"bad\xff\xfe", "bad\xef\xbf\xbd\xef\xbf\xbd"},
        {"EOD", ""},
        {"%s%n", ""},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(shown(n.name));
        const std::string folder = fresh_folder("name");
        const std::string record = n.name + ".csv", png = n.name + ".png", svg = n.name + ".svg", json = n.name + ".json";
        ASSERT_TRUE(std::ofstream(folder + "/" + record) << hand_made);
        const process_result r =
            run_report_in(folder, {"--png", png, "--svg", svg, "--json", json, "--size", "200x150", "--", record});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("record: " + shown(record) + "\n", 0), 0u) << r.out;
        EXPECT_TRUE(printable_lines(r.out)) << r.out;
        EXPECT_EQ(names_in(folder), (std::set<std::string>{record, png, svg, json}));
        EXPECT_EQ(png_size(folder + "/" + png), std::make_pair(png_uint_32{200}, png_uint_32{150}));
        const std::vector<std::string> texts = svg_texts(slurp(folder + "/" + svg));
        EXPECT_TRUE(has_text(texts, displayed(record))) << displayed(record);
        EXPECT_TRUE(has_text(texts, displayed("fit: " + record)));
        const process_result in_json = python_on_json(folder + "/" + json, "d['records'][0]['record']");
        EXPECT_EQ(in_json.exit_status, 0) << in_json.err;
        EXPECT_EQ(in_json.out, (n.in_json.empty() ? n.name : n.in_json) + ".csv");
    }
}

// Phases made to be taken for gnuplot's syntax or a terminal's: shown
// escaped in the summary, drawn as data in the picture, nothing run.
TEST(ReportNames, HostileRecordTextIsShownEscapedAndDrawnAsData)
{
    const std::vector<std::string> phases = {
        "\x1b]2;pwned\x07\x1b[2J",
        "a\nmoves: 99",
        "it''s",
        "EOD",
        "'; system(\"touch PWNED\"); '",
        "\"; system(\"touch PWNED\"); \"",
        "`touch PWNED`",
        "back\\slash \\n",
        "#hash {x} ^y _z @ARG0 %s",
    };
    std::string text = header + "\n";
    for (std::size_t i = 0; i < phases.size(); ++i) {
        std::string quoted = "\"";
        for (char c : phases[i]) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        text += std::to_string(i + 1) + "," + quoted + "\"," + std::to_string(i % 2) + "," + std::to_string(i % 2 * 1000) +
                ",1," + std::to_string(i * 10000) + ".000,5000.000,00\n";
    }
    const std::string folder = fresh_folder("phases");
    ASSERT_TRUE(std::ofstream(folder + "/r.csv") << text);
    const process_result r = run_report_in(folder, {"r.csv", "--svg", "r.svg", "--png", "r.png"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(printable_lines(r.out)) << r.out;
    EXPECT_EQ(figure(r.out, "moves"), static_cast<double>(phases.size()));
    const std::vector<std::string> texts = svg_texts(slurp(folder + "/r.svg"));
    for (const std::string& p : phases) {
        char line[256];
        std::snprintf(line, sizeof line, "  %-16s %6d ", shown(p).c_str(), 1);
        EXPECT_NE(r.out.find(std::string("\n") + line), std::string::npos) << shown(p) << " in\n" << r.out;
        EXPECT_TRUE(has_text(texts, displayed(p))) << displayed(p);
    }
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"r.csv", "r.svg", "r.png"}));
}

// What the report writes to is a new or regular file or a pipe; else one
// line, status 1, before any summary, and the record as it was.
TEST(ReportOutputs, WhatCannotTakeAnOutputIsRefusedBeforeAnything)
{
    const std::string folder = fresh_folder("refused");
    const std::string record = folder + "/r.csv";
    ASSERT_TRUE(std::ofstream(record) << hand_made);
    const struct {
        std::string option, path, error;
    } cases[] = {
        {"--png", "/dev/full", "/dev/full: not a regular file or a pipe (a character device)"},
        {"--json", "/dev/full", "/dev/full: not a regular file or a pipe (a character device)"},
        {"--svg", "/dev/null", "/dev/null: not a regular file or a pipe (a character device)"},
        {"--png", folder, folder + ": Is a directory"},
        {"--png", record, record + ": a record that the report reads, not written over"},
        {"--json", folder + "/../" + folder.substr(folder.rfind('/') + 1) + "/r.csv",
         folder + "/../" + folder.substr(folder.rfind('/') + 1) + "/r.csv: a record that the report reads, not written over"},
        {"--svg", folder + "/no-such-folder/x.svg", folder + "/no-such-folder/x.svg: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option + " " + c.path);
        const process_result r = run_report({record, c.option, c.path});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "seekrig-report: " + c.error + "\n");
        EXPECT_EQ(slurp(record), hand_made);
    }
    EXPECT_EQ(names_in(folder), std::set<std::string>{"r.csv"});
}

// The summary for scripts sent to the report's own standard output, a
// file, by /dev/stdout or by the file's name: written there after the
// printed summary, which it does not replace.
TEST(ReportOutputs, AnOutputThatIsStandardOutputFollowsTheSummary)
{
    const std::string folder = fresh_folder("own-output");
    const std::string record = folder + "/r.csv";
    ASSERT_TRUE(std::ofstream(record) << hand_made);
    const std::string json = folder + "/s.json";
    const process_result apart = run_report({record, "--json", json});
    ASSERT_EQ(apart.exit_status, 0) << apart.err;
    const std::string out = folder + "/out.txt";
    for (const std::string& name : {std::string("/dev/stdout"), out}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(std::ofstream(out) << "what was there before");
        process_result r;
        {
            process_run run;
            run.arguments = {record, "--json", name};
            run.output_path = out;
            r = run_process(SEEKRIG_REPORT_BINARY, run);
        }
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The same summary, but for the output's name in its command line.
        std::string expected = slurp(json);
        const std::size_t named = expected.find('"' + json + '"');
        ASSERT_NE(named, std::string::npos);
        expected.replace(named + 1, json.size(), name);
        EXPECT_EQ(slurp(out), apart.out + expected);
        EXPECT_EQ(names_in(folder), (std::set<std::string>{"r.csv", "s.json", "out.txt"}));
    }
}

// A file that is there is replaced only where a shell's `>` would write
// it, and keeps its group; a symbolic link to nothing is refused, not
// replaced by a file of its own name.
TEST(ReportOutputs, AnOutputIsReplacedOnlyAsAShellsRedirectWouldWriteIt)
{
    const std::string folder = fresh_folder("replaced");
    const std::string record = folder + "/r.csv";
    ASSERT_TRUE(std::ofstream(record) << hand_made);

    const std::string grouped = folder + "/grouped.json";
    ASSERT_TRUE(std::ofstream(grouped) << "the summary before");
    ASSERT_EQ(::chown(grouped.c_str(), static_cast<uid_t>(-1), 4321), 0);
    ASSERT_EQ(::chmod(grouped.c_str(), 0640), 0);
    const process_result kept = run_report({record, "--json", grouped});
    EXPECT_EQ(kept.exit_status, 0) << kept.err;
    struct stat st;
    ASSERT_EQ(::stat(grouped.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, 4321u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(slurp(grouped), "the summary before");

    const std::string link = folder + "/dangling.json";
    ASSERT_EQ(::symlink("nothing-here.json", link.c_str()), 0);
    const process_result dangling = run_report({record, "--json", link});
    EXPECT_EQ(dangling.exit_status, 1);
    EXPECT_EQ(dangling.out, "");
    EXPECT_EQ(dangling.err, "seekrig-report: " + link + ": a symbolic link to nothing; a file is made new only under its own name\n");
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A read-only file, in a folder that anyone may write, for a user
    // whom its mode does not let write it.
    // Beside the test's own folder, which another user may not enter.
    const char* tmpdir = std::getenv("TMPDIR");
    std::string shared = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/seekrig-report-read-only-XXXXXX";
    ASSERT_NE(::mkdtemp(shared.data()), nullptr);
    const std::string open_folder = shared;
    ASSERT_EQ(::chmod(open_folder.c_str(), 0777), 0);
    const std::string readable = open_folder + "/r.csv", read_only = open_folder + "/read-only.json";
    ASSERT_TRUE(std::ofstream(readable) << hand_made);
    ASSERT_TRUE(std::ofstream(read_only) << "the summary before");
    ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);
    const std::string setpriv = "/usr/bin/setpriv";
    if (::access(setpriv.c_str(), X_OK) == 0 && ::geteuid() == 0) {
        process_run run;
        run.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", SEEKRIG_REPORT_BINARY, readable, "--json", read_only};
        const process_result refused = run_process(setpriv, run);
        // 126 or 127: the build's folder is closed to that user.
        if (refused.exit_status == 126 || refused.exit_status == 127) std::printf("skipped the read-only file: %s", refused.err.c_str());
        else EXPECT_EQ(refused.exit_status, 1);
        if (refused.exit_status != 126 && refused.exit_status != 127) {
            EXPECT_EQ(refused.out, "");
            EXPECT_EQ(refused.err, "seekrig-report: " + read_only + ": Permission denied\n");
        }
        EXPECT_EQ(slurp(read_only), "the summary before");
    } else {
        std::printf("skipped the read-only file: no setpriv, or not root to run as another user\n");
    }
    for (const std::string& name : names_in(open_folder)) ::unlink((open_folder + "/" + name).c_str());
    ::rmdir(open_folder.c_str());
}

// A file system that fills up while the picture or the summary is
// written: one line, status 1, the file that was there as it was, a new
// name not made, and no temporary left.
TEST(ReportOutputs, AFullFileSystemLeavesWhatWasThere)
{
    const scratch_mount small(temp_path("report-tmpfs"), "tmpfs", "size=16k,mode=0700");
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (" << small.failure() << "): not root?";
    const std::string record = write_temp_file("full.csv", hand_made);
    const std::string kept = small.path() + "/kept.png";
    ASSERT_TRUE(std::ofstream(kept) << "the picture before");
    // A summary of about 1.5 KB does not fit in what this leaves.
    const std::string filler = small.path() + "/filler";
    ASSERT_TRUE(std::ofstream(filler) << std::string(16384 - 4096 - 1024, 'f'));
    const struct {
        std::string option, path;
    } cases[] = {
        {"--png", kept}, {"--svg", small.path() + "/new.svg"}, {"--json", small.path() + "/new.json"}, {"--json", kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option + " " + c.path);
        const process_result r = run_report({record, c.option, c.path});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, "seekrig-report: " + c.path + ": No space left on device\n");
        EXPECT_EQ(slurp(kept), "the picture before");
        EXPECT_EQ(names_in(small.path()), (std::set<std::string>{"kept.png", "filler"}));
    }
}

// A gnuplot that is missing, fails, or draws nothing: one line, status 1,
// the picture that was there as it was and no temporary beside it.
TEST(ReportOutputs, AGnuplotThatCannotDrawLeavesThePictureThatWasThere)
{
    const struct {
        const char* gnuplot;  // the script on the PATH as gnuplot; none when null
        std::string error;
    } cases[] = {
        {nullptr, "gnuplot: No such file or directory (the pictures are drawn by gnuplot: package gnuplot-nox)"},
        {"#!/bin/sh\nprintf 'half a picture'\necho 'line 3: out of ink' >&2\nexit 1\n",
         "PICTURE: gnuplot could not draw the picture (line 3: out of ink)"},
        {"#!/bin/sh\nexit 0\n", "PICTURE: gnuplot could not draw the picture"},
        {"#!/bin/sh\nprintf 'half a picture'\nkill -9 $$\n", "PICTURE: gnuplot could not draw the picture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const std::string folder = fresh_folder("gnuplot");
        const std::string bin = folder + "/bin";
        ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
        if (c.gnuplot) {
            ASSERT_TRUE(std::ofstream(bin + "/gnuplot") << c.gnuplot);
            ASSERT_EQ(::chmod((bin + "/gnuplot").c_str(), 0700), 0);
        }
        const std::string picture = folder + "/p.png";
        ASSERT_TRUE(std::ofstream(picture) << "the picture before");
        ASSERT_TRUE(std::ofstream(folder + "/r.csv") << hand_made);
        const process_result r = run_report_in(folder, {"r.csv", "--png", "p.png"}, {"PATH=" + bin});
        EXPECT_EQ(r.exit_status, 1);
        std::string error = c.error;
        if (error.rfind("PICTURE", 0) == 0) error.replace(0, 7, "p.png");
        EXPECT_EQ(r.err, "seekrig-report: " + error + "\n");
        EXPECT_EQ(slurp(picture), "the picture before");
        EXPECT_EQ(names_in(folder), (std::set<std::string>{"bin", "p.png", "r.csv"}));
    }
}

// A picture to a FIFO is written into it as it stands; one through a
// symbolic link replaces the file linked to and keeps the link.
TEST(ReportOutputs, APipeTakesThePictureAndALinkIsKept)
{
    const std::string folder = fresh_folder("pipe");
    const std::string record = folder + "/r.csv";
    ASSERT_TRUE(std::ofstream(record) << hand_made);
    const std::string fifo = folder + "/p.svg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string drawn;
    std::thread reader([&] { drawn = slurp(fifo); });
    const process_result r = run_report({record, "--svg", fifo});
    reader.join();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(drawn.find("<svg"), std::string::npos);
    EXPECT_NE(drawn.find("</svg>", drawn.size() - 10), std::string::npos);

    const std::string real = folder + "/real.png", link = folder + "/link.png";
    ASSERT_TRUE(std::ofstream(real) << "the picture before");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(::symlink("real.png", link.c_str()), 0);
    const process_result linked = run_report({record, "--png", link, "--size", "100x100"});
    EXPECT_EQ(linked.exit_status, 0) << linked.err;
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(png_size(real), std::make_pair(png_uint_32{100}, png_uint_32{100}));
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"r.csv", "p.svg", "real.png", "link.png"}));
}

// A signal that ends a process, sent to the report alone while gnuplot
// draws, ends the report as it would, the picture that was there as it
// was, no temporary left, and gnuplot ended with it, not left running.
TEST(ReportOutputs, ASignalWhileDrawingLeavesNoTemporaryAndNoGnuplot)
{
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGRTMIN}) {
        SCOPED_TRACE(strsignal(signal_number));
        const std::string folder = fresh_folder("signal");
        const std::string bin = folder + "/bin";
        ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
        ASSERT_TRUE(std::ofstream(bin + "/gnuplot") << "#!/bin/sh\necho $$ >'" + folder + "/gnuplot.pid'\nprintf 'half a picture'\nexec /bin/sleep 60\n");
        ASSERT_EQ(::chmod((bin + "/gnuplot").c_str(), 0700), 0);
        ASSERT_TRUE(std::ofstream(folder + "/r.csv") << hand_made);
        ASSERT_TRUE(std::ofstream(folder + "/p.png") << "the picture before");

        const std::string path = "PATH=" + bin;
        std::vector<std::string> arguments = {SEEKRIG_REPORT_BINARY, folder + "/r.csv", "--png", folder + "/p.png"};
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp = {const_cast<char*>(path.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setpgroup(&attributes, 0);  // its own group, gnuplot's sleep in it
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        // The temporary is there once the half picture has come through.
        auto temporary = [&] {
            for (const std::string& name : names_in(folder)) {
                if (name.rfind(".seekrig-report-", 0) == 0 && slurp(folder + "/" + name) == "half a picture") return true;
            }
            return false;
        };
        for (int tries = 0; tries < 1000 && !temporary(); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(temporary());
        const pid_t gnuplot = std::atoi(slurp(folder + "/gnuplot.pid").c_str());
        ASSERT_GT(gnuplot, 0);
        ASSERT_EQ(::kill(pid, signal_number), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        // Ended, or a zombie that init has yet to reap.
        auto running = [&] {
            const std::string stat = slurp("/proc/" + std::to_string(gnuplot) + "/stat");
            const std::size_t state = stat.rfind(')');
            return state != std::string::npos && stat.size() > state + 2 && stat[state + 2] != 'Z';
        };
        for (int tries = 0; tries < 500 && running(); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(running()) << "gnuplot runs on after the report";
        ::kill(-pid, SIGKILL);
        EXPECT_EQ(slurp(folder + "/p.png"), "the picture before");
        EXPECT_EQ(names_in(folder), (std::set<std::string>{"bin", "gnuplot.pid", "p.png", "r.csv"}));
    }
}

// What is not a regular file or a pipe is refused by its kind, before
// it is read.
TEST(ReportReading, WhatIsNotARecordIsRefusedByItsKind)
{
    const std::string folder = fresh_folder("kinds");
    const struct {
        std::string path, error;
    } cases[] = {
        {folder, folder + ": Is a directory"},
        {"/dev/zero", "/dev/zero: not a regular file or a pipe (a character device)"},
        {"/dev/null", "/dev/null: not a regular file or a pipe (a character device)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const process_result r = run_report({c.path});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "seekrig-report: " + c.error + "\n");
    }
}

// A record from a pipe whose writer never ends the line is refused once
// the field is too long, not read on without end; a whole record through
// a pipe is read.
TEST(ReportReading, APipeIsReadAsItComesAndABoundlessLineRefused)
{
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);
    const std::string folder = fresh_folder("fifo");
    const std::string fifo = folder + "/r.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    std::size_t written = 0;
    std::thread endless([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        const std::string line = header + "\n1,";
        ::write(fd, line.data(), line.size());
        const std::string more(65536, 'x');
        // At most 256 MiB, so that a reader that reads on does not keep
        // this test forever.
        while (written < (256u << 20)) {
            const ssize_t n = ::write(fd, more.data(), more.size());
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    const process_result r = run_report({fifo});
    endless.join();
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "seekrig-report: " + fifo + ":2: a field longer than 1024 bytes\n");
    EXPECT_LT(written, 1u << 20);

    std::thread whole([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        for (char c : hand_made) ::write(fd, &c, 1);  // a byte a write: rows cut at every place
        ::close(fd);
    });
    const process_result piped = run_report({fifo});
    whole.join();
    EXPECT_EQ(piped.exit_status, 0) << piped.err;
    EXPECT_EQ(figure(piped.out, "moves"), 10);
    sigaction(SIGPIPE, &before, nullptr);
}

// Out of memory while a record is read: one line and status 1, at every
// limit of the address space from the one that lets the report start to
// one that holds the whole record; no abort.
TEST(ReportReading, ARecordThatDoesNotFitInMemoryIsOneLine)
{
    if (sanitized) GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here leaves";
    // 20 000 rows, each its own phase of 1000 bytes: 20 MB held as rows.
    std::string text = header + "\n";
    for (int i = 1; i <= 20000; ++i) {
        std::string phase = std::to_string(i);
        phase += std::string(1000 - phase.size(), 'p');
        text += std::to_string(i) + "," + phase + ",0.5,500,1," + std::to_string(i) + "000.000,1000.000,00\n";
    }
    const std::string record = write_temp_file("large.csv", text);
    auto run_limited = [&](int kib, const std::vector<std::string>& arguments) {
        process_run run;
        run.arguments = {"-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"", SEEKRIG_REPORT_BINARY};
        run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
        return run_process("/bin/sh", run);
    };
    int floor = 0;
    for (int kib = 2048; kib <= 262144 && floor == 0; kib += 1024) {
        if (run_limited(kib, {"--version"}).exit_status == 0) floor = kib;
    }
    ASSERT_GT(floor, 0) << "the report does not start under any limit up to 256 MiB";
    int out_of_memory = 0;
    bool fitted = false;
    for (int kib = floor; kib <= floor + 131072 && !fitted; kib += 1024) {
        SCOPED_TRACE("ulimit -v " + std::to_string(kib));
        const process_result r = run_limited(kib, {record});
        ASSERT_EQ(r.signal, 0);
        if (r.exit_status == 0) {
            fitted = true;
            continue;
        }
        ASSERT_EQ(r.exit_status, 1);
        if (r.err == "seekrig-report: " + record + ": out of memory\n" || r.err == "seekrig-report: out of memory\n") ++out_of_memory;
        else FAIL() << r.err;
    }
    EXPECT_GT(out_of_memory, 0);
    EXPECT_TRUE(fitted);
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

// --json: a document python3's json.tool takes, holding for each record
// every figure the text shows, to the text's rounding.
TEST(ReportJson, TheSummaryForScriptsHoldsEveryFigureOfTheText)
{
    const std::string folder = fresh_folder("json");
    const std::string with_curve = folder + "/curve.csv", without = folder + "/cached.csv";
    ASSERT_TRUE(std::ofstream(with_curve) << hand_made << "11,scatter,0,0,1,1000000.000,100000.000,00\n"
                                          << "12,scatter,0.25,2500,1,1100000.000,50.000,00\n");
    ASSERT_TRUE(std::ofstream(without) << header << "\n1,grow,0,0,1,0.000,50.000,00\n2,grow,1,10000,1,100.000,60.000,00\n"
                                       << "3,grow,0.5,5000,1,200.000,40.000,00\n");
    const std::string json = folder + "/s.json";
    const process_result r = run_report({with_curve, without, "--json", json});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    process_run tool;
    tool.arguments = {"-m", "json.tool", json};
    const process_result valid = run_process("/usr/bin/python3", tool);
    EXPECT_EQ(valid.exit_status, 0) << valid.err;

    const std::size_t split = r.out.find("\n\n");
    ASSERT_NE(split, std::string::npos);
    const std::string texts[] = {r.out.substr(0, split + 1), r.out.substr(split + 2)};
    // The text's line, and the JSON's expression for its figure.
    const struct {
        std::string line, expression;
        double rounding;
    } figures[] = {
        {"moves", "r['moves']", 0},
        {"failed reads", "r['failed_reads']", 0},
        {"total time", "r['total_time_s']", 0.0005},
        {"reads per second", "r['reads_per_second']", 0.05},
        {"drive span", "r['drive_span_sectors']", 0},
        {"reads too fast to have moved heads (under 0.1 ms, from a cache)", "r['cache_hits']", 0},
    };
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const std::string r_of = "d['records'][" + std::to_string(k) + "]";
        auto value = [&](const std::string& expression) {
            std::string e = expression;
            for (std::size_t at; (at = e.find("r[")) != std::string::npos;) e.replace(at, 1, r_of);
            const process_result got = python_on_json(json, e);
            EXPECT_EQ(got.exit_status, 0) << got.err;
            return got.out;
        };
        const std::string& text = texts[k];
        EXPECT_EQ("record: " + value("r['record']") + "\n", text.substr(0, text.find('\n') + 1));
        for (const auto& f : figures) EXPECT_NEAR(std::stod(value(f.expression)), figure(text, f.line), f.rounding + 1e-12) << f.line;
        EXPECT_EQ(std::stod(value("r['travelling_moves']")), std::stod(text.substr(text.rfind(" of ") + 4)));
        // The latency table, a row a phase: reads, median, p90, p99, max.
        const std::string table = value("'\\n'.join('%s %d %.4f %.4f %.4f %.4f' % (p['phase'], p['reads'], p['median_ms'], p['p90_ms'],"
                                        " p['p99_ms'], p['max_ms']) for p in [dict(r['latency'], phase='all')] + r['phases'])");
        std::string from_text;
        for (const std::string& line : lines_of(text)) {
            std::istringstream in(line);
            std::string name, reads, median, p90, p99, max;
            if (line.rfind("  ", 0) == 0 && (in >> name >> reads >> median >> p90 >> p99 >> max) && name != "phase") {
                from_text += (from_text.empty() ? "" : "\n") + name + " " + reads + " " + median + " " + p90 + " " + p99 + " " + max;
            }
        }
        EXPECT_EQ(table, from_text);
        const std::string still = value("'moves that do not travel: %d, median latency %.4f ms' % (r['still_moves'], r['still_median_ms'])");
        EXPECT_NE(text.find("\n" + still + "\n"), std::string::npos) << still;
        if (value("r['seek_profile']['found']") == "True") {
            const std::string fit = value(
                "'seek profile over %d travelling moves: latency - %.4f ms = %.4f ms + %.4f ms * sqrt(distance)' % "
                "(r['seek_profile']['moves'], r['still_median_ms'], r['seek_profile']['a_ms'], r['seek_profile']['b_ms'])");
            EXPECT_NE(text.find("\n" + fit + "\n"), std::string::npos) << fit;
            EXPECT_EQ(std::stod(value("r['seek_profile']['stragglers']")), figure(text, "stragglers left out of the fit"));
            EXPECT_NEAR(std::stod(value("r['seek_profile']['track_to_track_ms']")), figure(text, "track-to-track"), 0.00005);
            EXPECT_NEAR(std::stod(value("r['seek_profile']['full_stroke_ms']")), figure(text, "full stroke"), 0.00005);
        } else {
            EXPECT_NE(text.find("\nseek profile: no seek curve: " + value("r['seek_profile']['why_not']") + "\n"), std::string::npos);
        }
    }
    EXPECT_EQ(python_on_json(json, "[r['seek_profile']['found'] for r in d['records']]").out, "[True, False]");
}

// The picture marks every failed read, on the choreography and on the
// seek curve, and draws every read whose distance is known: one above
// the panel's top lies on its top edge, counted in the key. Past ten
// phases, the tenth colour is the rest's.
TEST(ReportPicture, FailedReadsAreMarkedAndNoReadIsClippedOff)
{
    const std::string folder = fresh_folder("picture");
    // hand_made (its failed read of 50 ms), 100 reads that do not travel,
    // a straggler of 100 ms far over the top, a failed read of 200 ms
    // (over it too, as the one of 50 ms) and one of 3 ms.
    std::string text = hand_made;
    for (int move = 11; move <= 110; ++move) text += std::to_string(move) + ",scatter,0.5,5000,1," + std::to_string(move) + "00000.000,2000.000,00\n";
    text += "111,scatter,0,0,1,20000000.000,100000.000,00\n"
            "112,scatter,0.5,5000,1,21000000.000,200000.000,80\n"
            "113,scatter,0.5,5000,1,22000000.000,3000.000,04\n";
    ASSERT_TRUE(std::ofstream(folder + "/r.csv") << text);
    const process_result r = run_report_in(folder, {"r.csv", "--svg", "r.svg"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::string svg = slurp(folder + "/r.svg");
    const auto points = svg_points(svg);
    auto count = [&](const char* symbol, const char* colour) {
        const auto found = points.find({symbol, colour});
        return found == points.end() ? std::size_t{0} : found->second;
    };
    // Black crosses (pt 2): the three failed reads on the choreography and
    // on the seek curve, and a sample in each key.
    EXPECT_EQ(count("gpPt1", "0,0,0"), 3u + 3u + 2u);
    // The reads that succeeded after the first, 109, in the record's
    // colour: filled circles (pt 7) within the panel and a triangle (pt 9)
    // on its top, and a sample of each in the key.
    EXPECT_EQ(count("gpPt6", "0,71,171"), 108u + 1u);
    EXPECT_EQ(count("gpPt8", "0,71,171"), 1u + 1u);
    const std::vector<std::string> texts = svg_texts(svg);
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return std::regex_match(t, std::regex(R"(r\.csv, 1 read above [0-9.]+ ms on the top edge)"));
    }));
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return std::regex_match(t, std::regex(R"(failed reads: r\.csv, 2 above [0-9.]+ ms on the top edge)"));
    }));
    EXPECT_TRUE(has_text(texts, "failed reads"));

    std::string phased = header + "\n";
    for (int i = 1; i <= 12; ++i) phased += std::to_string(i) + ",phase" + std::to_string(i) + ",0.5,5000,1," + std::to_string(i) + "000.000,2000.000,00\n";
    ASSERT_TRUE(std::ofstream(folder + "/phased.csv") << phased);
    const process_result many = run_report_in(folder, {"phased.csv", "--svg", "phased.svg"});
    ASSERT_EQ(many.exit_status, 0) << many.err;
    const std::vector<std::string> keys = svg_texts(slurp(folder + "/phased.svg"));
    EXPECT_TRUE(has_text(keys, "phase9"));
    EXPECT_FALSE(has_text(keys, "phase10"));
    EXPECT_TRUE(has_text(keys, "the other 3 phases"));
}

}  // namespace
