// SPDX-License-Identifier: MIT
// The files the report writes when asked (a picture, the summary for
// scripts). A regular file is written under a temporary name beside it
// and renamed onto the name given once every byte is in, so that a
// failure (a full file system, gnuplot missing or failing) leaves what was
// there before; a pipe (a FIFO, or /dev/stdout on one) is written as it
// stands. Nothing else is written: not a device, which may be a disk, and
// not a record the report reads.
#ifndef SEEKRIG_REPORT_OUTPUT_FILE_H
#define SEEKRIG_REPORT_OUTPUT_FILE_H

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "record_file.h"

// Whether `path` may be written: a new file in a folder that is there
// (not through a symbolic link to nothing), a regular file that is none
// of the `records` and that a shell's `>` could write, or a pipe. False
// with `error` as "PATH: why not", the path shown.
bool check_output(const std::string& path, const std::vector<record_identity>& records, std::string& error);

class output_file {
public:
    output_file() = default;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    // A temporary not committed is removed.
    ~output_file();

    bool open(const std::string& path, std::string& error);
    bool write(std::string_view bytes, std::string& error);
    // Closes, and renames the temporary onto the name; false with `error`
    // when a byte may not have reached the file.
    bool commit(std::string& error);

private:
    bool fail(int number, std::string& error);
    void abandon();

    std::string name_;    // the path given, shown
    std::string target_;  // where the temporary is renamed to
    int fd_ = -1;
    bool temporary_ = false;  // fd_ is the temporary's, else the pipe's
    mode_t mode_ = 0;
    gid_t group_ = 0;
    bool keeps_group_ = false;  // a file replaced keeps its group
};

// Removes a temporary that a signal leaves behind: every signal whose
// default action ends a process ends the report as it would, after
// removing it and ending the child given to end_with_the_report(); one
// that came in ignored stays ignored. SIGXFSZ is ignored, so that a write
// past the file size limit fails and is told.
void remove_temporaries_on_signals();

// The child process (gnuplot drawing) that a signal which ends the report
// ends too; 0 for none.
void end_with_the_report(pid_t child);

#endif
