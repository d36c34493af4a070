// SPDX-License-Identifier: MIT
// The program's entry for the targets below an operating system (DOS's
// startup.cc, the boot image's and the UEFI application's run_main):
// seekrig's body over the plain drive object, since nothing there watches
// a run. A named entry, not main, which C++ lets no function call.
#include "program.h"

#include "main.h"
#include "seekrig.h"

extern "C" int seekrig_program(int argc, char** argv) { return seekrig_main<seekrig>(argc, argv); }
