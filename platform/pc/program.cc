// SPDX-License-Identifier: MIT
// The main that the real-mode start-ups call (DOS's startup.cc, the boot
// image's run_main): seekrig's body over the plain drive object, since
// nothing in a real-mode target watches a run.
#include "main.h"
#include "seekrig.h"

int main(int argc, char** argv) { return seekrig_main<seekrig>(argc, argv); }
