// SPDX-License-Identifier: MIT
// The standard streams on the host.
#ifndef SEEKRIG_HOST_STREAMS_H
#define SEEKRIG_HOST_STREAMS_H

// Gives standard output a buffer of its own size when it is a file, a pipe
// or another device that is not a terminal; a terminal keeps its line
// buffering, so that each position line shows before its read. Call it
// before anything is written to standard output.
void buffer_standard_output();

#endif
