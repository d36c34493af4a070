// SPDX-License-Identifier: MIT
// The emulated EDD BIOS: INT 13h functions 41h, 42h, 43h and 48h answered
// for a drive behind the edd_drive interface, every drive read-only. One
// piece for every target that emulates the BIOS; freestanding.
#ifndef SEEKRIG_EMULATED_BIOS_EDD_DISPATCH_H
#define SEEKRIG_EMULATED_BIOS_EDD_DISPATCH_H

#include "bios.h"
#include "edd_drive.h"
#include "real_memory.h"

// Answers one INT 13h request for `drive`, the drive that DL names (null
// when it names none), reaching the caller's memory through `memory`.
void answer_int13(biosregs& r, real_memory& memory, edd_drive* drive);

#endif
