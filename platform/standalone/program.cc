// SPDX-License-Identifier: MIT
// The main that the start-ups of the targets below an operating system's
// call (DOS's startup.cc, the boot image's and the UEFI application's
// run_main): seekrig's body over the plain drive object, since nothing
// there watches a run.
#include "main.h"
#include "seekrig.h"

int main(int argc, char** argv) { return seekrig_main<seekrig>(argc, argv); }
