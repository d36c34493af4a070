// SPDX-License-Identifier: MIT
// Which emulated BIOS answers the program's INT 13h on the host.
#ifndef SEEKRIG_LINUX_INT13_H
#define SEEKRIG_LINUX_INT13_H

#include "map_bios.h"

// From now on int13() hands every request to `bios`; until the start-up
// names one (or with null), every request is refused, as a BIOS that does
// nothing with it would.
void answer_int13_with(map_bios* bios);

// A recorder that int13() tells every request before it is answered, or
// null (as it starts): the DOS tests' traced build of the host program
// sets one to compare its requests with SEEKRIG.COM's.
using int13_recorder = void (*)(const biosregs& regs);
void record_int13_with(int13_recorder recorder);

#endif
