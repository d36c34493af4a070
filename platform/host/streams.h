// SPDX-License-Identifier: MIT
// The host's standard streams: descriptors 0 to 2 at start-up, and write
// errors on standard output and standard error.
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

#endif
