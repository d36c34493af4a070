// SPDX-License-Identifier: MIT
// What the start-up code of the DOS build calls before main.
#ifndef SEEKRIG_DOS_START_H
#define SEEKRIG_DOS_START_H

// Asks DOS whether standard output is a character device, which decides
// whether it is written line by line.
void open_streams();

#endif
