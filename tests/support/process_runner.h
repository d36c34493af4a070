// SPDX-License-Identifier: MIT
// Runs a built program as a process, the way a user's shell would, and
// collects what it wrote and how it ended.
#ifndef SEEKRIG_TESTS_PROCESS_RUNNER_H
#define SEEKRIG_TESTS_PROCESS_RUNNER_H

#include <optional>
#include <string>
#include <vector>

struct process_run {
    std::vector<std::string> arguments;  // after the program's name
    // Added to (or replacing in) the test's own environment, "NAME=value";
    // "NAME" alone removes NAME.
    std::vector<std::string> environment;
    std::optional<std::string> input;   // standard input's bytes, from a file; /dev/null when absent
    std::optional<std::string> input_path;  // or this file as standard input
    bool input_closed = false;   // start with standard input closed instead
    bool output_closed = false;  // start with standard output closed
    bool error_closed = false;   // start with standard error closed
    // Standard output or error to this file (/dev/full, say) instead of
    // one whose bytes come back in the result.
    std::optional<std::string> output_path;
    std::optional<std::string> error_path;
};

struct process_result {
    int exit_status = -1;  // the status when the process exited, else -1
    int signal = 0;        // the signal that ended it, else 0
    std::string out;       // standard output
    std::string err;       // standard error
};

// Runs `program` and waits for it.
process_result run_process(const std::string& program, const process_run& run);

// The test's temporary folder, made at its first use and removed with all
// it holds when the test process exits.
const std::string& temp_folder();

// A file under the test's temporary folder holding `text`; its path.
std::string write_temp_file(const std::string& name, const std::string& text);

// The bytes of a file; empty when it cannot be read.
std::string slurp(const std::string& path);

// Splits text into its lines, without their newlines.
std::vector<std::string> lines_of(const std::string& text);

#endif
