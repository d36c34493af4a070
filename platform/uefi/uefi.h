// SPDX-License-Identifier: MIT
// What the parts of seekrig.efi give each other.
#ifndef SEEKRIG_UEFI_UEFI_H
#define SEEKRIG_UEFI_UEFI_H

#include <stdint.h>

#include "standalone.h"

// The console: the firmware's text output and, when the firmware has one,
// the first serial port, taken over for the program's run at 115200 8N1.
void open_console();
// Gives the serial port back to the firmware's own drivers, as it found it.
void close_console();
// Writes the characters waiting for a line end to the screen and the port.
void flush_console();

#endif
