// SPDX-License-Identifier: MIT
// What the parts of the boot image's runtime give each other.
#ifndef SEEKRIG_BOOT_BOOT_H
#define SEEKRIG_BOOT_BOOT_H

#include <stdint.h>

#include "standalone.h"

// The console: the BIOS video service and, when the BIOS knows one, the
// first serial port, set up at 115200 8N1.
void open_console();

#endif
