// SPDX-License-Identifier: MIT
// What the parts of the boot image's runtime give each other.
#ifndef SEEKRIG_BOOT_BOOT_H
#define SEEKRIG_BOOT_BOOT_H

#include <stdint.h>

#include "console_output.h"

// The console: the BIOS video service and, when the BIOS knows one, the
// first serial port, set up at 115200 8N1.
void open_console();

// Makes the whole free store available again, before each run.
void reset_free_store();

// Runs main(argc, argv) and returns its result, or the status that exit()
// ends the program with.
extern "C" int run_main(int argc, char** argv);

#endif
