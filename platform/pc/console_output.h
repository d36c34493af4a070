// SPDX-License-Identifier: MIT
// The console of the targets that are the whole machine's program (the boot
// image, the UEFI application): what their standard streams write to, and
// how a run ends.
#ifndef SEEKRIG_PC_CONSOLE_OUTPUT_H
#define SEEKRIG_PC_CONSOLE_OUTPUT_H

// Writes one character to every output of the console; "\n" goes out as
// CR LF.
void console_put(char c);
void console_text(const char* text);
// Waits for a key from any input of the console and takes it.
int wait_key();

// Goes back to the caller of run_main with status as its result: exit().
extern "C" [[noreturn]] void leave_main(int status);

#endif
