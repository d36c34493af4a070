// SPDX-License-Identifier: MIT
// The host's standard streams: descriptors 0 to 2 at start-up, write
// errors on standard output and standard error, and standard output's
// buffer.
#ifndef SEEKRIG_LINUX_STREAMS_H
#define SEEKRIG_LINUX_STREAMS_H

// Called once at start-up, before anything else is opened. Opens /dev/null
// on each of descriptors 0 to 2 that is closed, so that no store or map is
// ever opened as a standard stream; sends standard output and standard
// error through a path that restarts interrupted writes and remembers the
// first write error; gives standard output, when it is not a terminal, a
// 16 KiB buffer that goes out in whole lines (a terminal keeps its line
// buffering, so that each position line shows before its read). A
// standard output or standard error that was closed at start-up fails its
// first write with "Bad file descriptor".
void begin_standard_streams();

// Has `clear` called before anything is written to standard error: it
// takes away a line that stands on the terminal for the moment (the
// progress line), so that the line written comes whole on a line of its
// own.
void before_standard_error_writes(void (*clear)());

// The bytes written to standard output's descriptor so far.
unsigned long long standard_output_written();

// At exit: writes out what the streams hold; after a write error on
// either, one line "seekrig: write error: REASON" on standard error and
// the process ends with status 1.
void end_standard_streams();

// For the handler of a signal that ends the run (async-signal-safe): the
// whole position lines that standard output holds, written once, and
// nothing written after them.
void write_out_standard_output();

#endif
