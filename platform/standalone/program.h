// SPDX-License-Identifier: MIT
// The program's one entry where no operating system's C++ start-up calls
// main: DOS's startup.cc, the boot image's and the UEFI application's
// run_main call it with the arguments they have made.
#ifndef SEEKRIG_STANDALONE_PROGRAM_H
#define SEEKRIG_STANDALONE_PROGRAM_H

// seekrig's body over the plain drive object: its exit status.
extern "C" int seekrig_program(int argc, char** argv);

#endif
