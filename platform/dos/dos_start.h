// SPDX-License-Identifier: MIT
// What the start-up code of the DOS build calls before main.
#ifndef SEEKRIG_DOS_START_H
#define SEEKRIG_DOS_START_H

// Asks DOS whether standard output is a character device, which decides
// whether it is written line by line.
void open_streams();

// Writes out what standard output and standard error hold; for the Ctrl-C
// handler in start.S.
extern "C" void flush_streams();

#endif
