// SPDX-License-Identifier: MIT
// The start of a target where seekrig is the machine's one program, with
// no command line: a table of the drives 80h to 8Fh that have the INT 13h
// Extensions, a drive picked with a key, a run on it, and the table again.
#ifndef SEEKRIG_STANDALONE_DRIVE_TABLE_H
#define SEEKRIG_STANDALONE_DRIVE_TABLE_H

// Writes "seekrig: status N" after a run, on a line of its own.
void print_status(int status);

// Whether an unattended run's command line asks for the machine to be
// switched off after its status line: the word after the drive is "off".
bool asks_switch_off(int count, char* const* arguments);

// Shows the table, boot_drive (-1 for none) marked as the drive booted
// from, and runs on the drives that keys pick, for ever; R restarts the
// machine.
[[noreturn]] void run_drive_table(int boot_drive);

#endif
