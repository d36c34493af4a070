// SPDX-License-Identifier: MIT
// seekrig-report as a process: what it reads and what it does with what
// comes from outside: records that are not files, pipes, records too big
// for memory, hostile names and hostile record text.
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

}  // namespace
