// SPDX-License-Identifier: MIT
// The console seam: the keyboard as the head move polls it.
#ifndef SEEKRIG_PLATFORM_CONSOLE_H
#define SEEKRIG_PLATFORM_CONSOLE_H

// Non-zero when a key code is waiting; never blocks and leaves the code
// where it is.
int kbhit();

// Takes one waiting key code (0 to 255) without echo. Called only after
// kbhit() has reported one, so it never waits.
int getch();

#endif
