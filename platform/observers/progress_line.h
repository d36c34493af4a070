// SPDX-License-Identifier: MIT
// The progress line: when standard output goes to a file or a pipe and
// standard error is a terminal, one line on the terminal that keeps
// itself up to date while the run lasts,
//
//   seekrig: move 1234 of 5409 (grow), 0:00:12, 0 failed reads
//
// (with `pass 2 of 3, ` before the move in a run of passes), drawn again
// at most ten times a second and taken away at the end. Any other line on
// standard error (a read's status line, a pass line, a refusal) first
// takes it away and is written whole on a line of its own; the next
// drawing puts it back below. It is drawn only while the run has the
// terminal in the foreground, so that a run in the background leaves the
// terminal to the shell; a write of it that the terminal does not take
// within a tenth of a second (output stopped by Ctrl-S) is given up, so
// that nothing, a signal's handler least of all, waits on it.
//
// It tells the time from the emulated BIOS's own times of each read, so
// that it reads the clock no more often than a record does; a run without
// it reads the clock no more for it.
#ifndef SEEKRIG_OBSERVERS_PROGRESS_LINE_H
#define SEEKRIG_OBSERVERS_PROGRESS_LINE_H

#include <cstddef>
#include <cstdint>

#include "edd_dispatch.h"
#include "run_observer.h"

// The terminal's side, which each host target gives (on Linux,
// progress_terminal.cc). Whether a run shows the progress line: standard
// output is not a terminal, standard error is one.
bool progress_line_wanted();

// Opens the terminal of standard error again for writes that never wait.
void open_progress_terminal();

// Whether a drawing may go out now: the run has the terminal in the
// foreground and no drawing has failed.
bool progress_line_may_draw();

// Puts `words` (`length` bytes, no control characters) on the terminal as
// the line, cut to the terminal's width, in place of the line before.
void show_progress_line(const char* words, std::size_t length);

class progress_line final : public run_observer {
public:
    // `passes` as SEEKRIG_PASSES gives it, when the run has passes; the
    // moves of one play of the choreography. Opens the terminal of
    // standard error again for writes that never wait.
    progress_line(bool in_passes, uint32_t passes, int moves_per_pass);

    void before_move(uint32_t move, const char* phase, double position) override;
    void pass_begins(uint32_t pass) override { pass_ = pass; }
    void read_answered(const read_report& read) override;

private:
    void draw(uint64_t now_ns);

    bool in_passes_;
    uint32_t passes_;
    int moves_per_pass_;
    uint32_t pass_ = 1;
    uint32_t move_ = 0;
    const char* phase_ = "";
    uint64_t failed_ = 0;
    bool any_read_ = false;
    uint64_t first_start_ns_ = 0;
    bool drawn_ = false;
    uint64_t drawn_ns_ = 0;
};

// Takes the line off the terminal where it shows. Called before anything
// else is written to standard error, at the end of the run and from the
// handler of a signal that ends it: async-signal-safe.
void erase_progress_line();

#endif
