// SPDX-License-Identifier: MIT
// What the process tests of seekrig-report share: records made by hand
// with known figures, folders of a test's own, seekrig-report run in one,
// and readers of what it writes (an SVG's texts and points, JSON through
// python3).
#ifndef SEEKRIG_TESTS_REPORT_FIXTURES_H
#define SEEKRIG_TESTS_REPORT_FIXTURES_H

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
#include "report_checks.h"
#include "sanitized.h"
#include "temporary_folder.h"

inline const std::string header(record_format::move_header);

// A folder of its own, under the test's temporary folder (and removed
// with it).
inline std::string fresh_folder(const std::string& tag)
{
    return make_own_folder(temp_folder(), "report-" + tag);
}

// The names in a folder, but for . and ..
inline std::set<std::string> names_in(const std::string& folder)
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
inline process_result run_report_in(const std::string& folder, const std::vector<std::string>& arguments,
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
inline std::string displayed(const std::string& text)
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
inline std::vector<std::string> svg_texts(const std::string& svg)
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

inline bool has_text(const std::vector<std::string>& texts, const std::string& wanted)
{
    return std::find(texts.begin(), texts.end(), wanted) != texts.end();
}

// How many points of each kind an SVG draws: gnuplot's point symbol
// (#gpPtN) and colour ("r,g,b"), the key's samples among them.
inline std::map<std::pair<std::string, std::string>, std::size_t> svg_points(const std::string& svg)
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

inline bool printable_lines(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '\n' || (c >= 0x20 && c <= 0x7E); });
}

// What python3 makes of a JSON file: the result of `expression` on it
// (bound to d), written as UTF-8; the exit status tells whether it read.
inline process_result python_on_json(const std::string& path, const std::string& expression)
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
inline const std::string hand_made =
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
inline std::string named_record(const std::string& moves)
{
    return std::string(record_format::header) + "\n"
                    "1,widen,0,0,1,0.000,3000.000,10,1.0,0x81,\"a,b \"\"disk\"\".img\",512,10001," + moves + ",1,2027-01-01T00:00:00Z\n"
                    "2,widen,0.25,2500,1,100000.000,7000.000,00,,,,,,,,\n"
                    "3,widen,0.5,5000,1,200000.000,7000.000,04,,,,,,,,\n"
                    "4,widen,0.51,5100,1,300000.000,7000.000,10,,,,,,,,\n"
                    "5,widen,1,10000,1,400000.000,11000.000,00,,,,,,,,\n";
}

#endif
