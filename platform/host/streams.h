// SPDX-License-Identifier: MIT
// The host's standard streams: descriptors 0 to 2 at start-up, write
// errors on standard output and standard error, and standard output's
// buffer.
#ifndef SEEKRIG_HOST_STREAMS_H
#define SEEKRIG_HOST_STREAMS_H

// Called once at start-up, before anything else is opened. Opens /dev/null
// on each of descriptors 0 to 2 that is closed, so that no store or map is
// ever opened as a standard stream; sends standard output and standard
// error through a path that restarts interrupted writes and remembers the
// first write error; and arranges that at exit, whether main returns or
// exit() is called, that error is reported once on standard error as
// "seekrig: write error: REASON" and the process ends with status 1. A
// standard output or standard error that was closed at start-up fails its
// first write with "Bad file descriptor".
void begin_standard_streams();

// Makes the process end with status 1 once the exit handlers have run and
// the streams are flushed, whatever status it exits with: for a failure
// that an exit handler finds (the record's last rows could not be
// written), when the status is no longer the program's to choose.
void fail_at_exit();

// Gives standard output a buffer of its own size when it is a file, a pipe
// or another device that is not a terminal; a terminal keeps its line
// buffering, so that each position line shows before its read. Call it
// before anything is written to standard output.
void buffer_standard_output();

#endif
