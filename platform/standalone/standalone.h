// SPDX-License-Identifier: MIT
// What the targets where seekrig is the machine's one program (the boot
// image, the UEFI application) provide and share: the console that their
// standard streams write to, and the runs of the program (program.h).
#ifndef SEEKRIG_STANDALONE_STANDALONE_H
#define SEEKRIG_STANDALONE_STANDALONE_H

// Writes one character to every output of the console; "\n" goes out as
// CR LF.
void console_put(char c);
void console_text(const char* text);
// Waits for a key from any input of the console and takes it.
int wait_key();

// Makes the whole free store available again, before each run.
void reset_free_store();

// Runs seekrig_program(argc, argv) and returns its result, or the status that exit()
// ends the program with.
extern "C" int run_main(int argc, char** argv);
// Goes back to the caller of run_main with status as its result: exit().
extern "C" [[noreturn]] void leave_main(int status);

// Starts the machine again (the drive table's R key).
[[noreturn]] void restart_machine();

// Switches the machine off, as the firmware offers; when it cannot, says
// so in a line and returns.
void switch_off();

#endif
