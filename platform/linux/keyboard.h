// SPDX-License-Identifier: MIT
// The host's keyboard: what standard input is, and on a terminal its key
// mode (non-canonical, no echo), which the run holds while it has the
// terminal in the foreground, so that keys arrive as they are pressed.
// kbhit() and getch() (console.h) read the keys.
#ifndef SEEKRIG_LINUX_KEYBOARD_H
#define SEEKRIG_LINUX_KEYBOARD_H

// Called once at start-up: learns what standard input is and, on a
// terminal, its settings. Key mode begins with enter_key_mode(), once the
// signal handlers that put the settings back are in place, or at the first
// key test.
void begin_console();

// At exit: on a terminal, its settings back as the run found them and keys
// typed but not yet read discarded, so that they do not land in the shell.
void end_console();

// For the signal handlers (async-signal-safe). Key mode comes back only
// while the process is in the terminal's foreground process group; a
// background process leaves the terminal alone. Both do nothing off a
// terminal.
void enter_key_mode();
void leave_key_mode();

#endif
