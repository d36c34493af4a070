// SPDX-License-Identifier: MIT
// What the tests of the built seekrig as a process share: the program
// (SEEKRIG_BINARY, from the build), a run of it on a device map, what a
// complete run and a refusal look like, and the moves that it must make,
// as the program computes them.
#ifndef SEEKRIG_TESTS_SEEKRIG_PROCESS_H
#define SEEKRIG_TESTS_SEEKRIG_PROCESS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "choreography.h"
#include "moves.h"
#include "process_runner.h"

inline const std::string seekrig = SEEKRIG_BINARY;

// Runs seekrig with ARGUMENTS on the device map in the file MAP_PATH.
inline process_result run_with_map_file(const std::string& map_path, const std::vector<std::string>& arguments,
                                        std::optional<std::string> input = std::nullopt)
{
    process_run run;
    run.arguments = arguments;
    run.environment = {"SEEKRIG_DEVICE_MAP=" + map_path};
    run.input = std::move(input);
    return run_process(seekrig, run);
}

// Runs seekrig with ARGUMENTS on a device map holding MAP, standard input
// from INPUT (else /dev/null).
inline process_result run_with_map(const std::string& map, const std::vector<std::string>& arguments,
                                   std::optional<std::string> input = std::nullopt)
{
    static int serial = 0;
    return run_with_map_file(write_temp_file("map-" + std::to_string(++serial), map), arguments, std::move(input));
}

// The trace of a complete run on a fast simulated drive, taken once.
inline const std::string& full_trace()
{
    static const std::string trace = run_with_map("(hd0) sim\n", {"0x80"}).out;
    return trace;
}

// A run that went through the whole choreography: status 0, a line a
// move; and, for a quiet one, nothing on standard error.
inline void expect_complete_run(const process_result& r)
{
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(lines_of(r.out).size(), moves_per_run);
}

inline void expect_quiet_complete_run(const process_result& r)
{
    expect_complete_run(r);
    EXPECT_EQ(r.err, "");
}

// A run refused before its first move: status 1, no trace, and standard
// error exactly ERR (or the lines ERRORS).
inline void expect_refusal(const process_result& r, const std::string& err)
{
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
}

inline void expect_refusal_lines(const process_result& r, const std::vector<std::string>& errors)
{
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lines_of(r.err), errors);
}

// The choreography's positions in the order of the moves.
inline const std::vector<double>& choreography_positions()
{
    struct position_list {
        std::vector<double> positions;
        void move_head(double position) { positions.push_back(position); }
        void phase(const char*) {}
    };
    static const std::vector<double> list = [] {
        position_list l;
        play_choreography(l);
        return l.positions;
    }();
    return list;
}

static_assert(std::numeric_limits<long double>::digits == 64, "the sector oracle needs the x87 extended format");

// span × position in x87 extended precision, truncated, as the program
// computes it: with the drive's span the sector address of a move, with
// the 79 columns of a line the column of its '#'.
inline uint64_t scaled(uint64_t span, double position)
{
    return static_cast<uint64_t>(static_cast<long double>(span) * static_cast<long double>(position));
}

#endif
