// SPDX-License-Identifier: MIT
// A command tail as DOS keeps it in the PSP, split into arguments: its
// length in the first byte, then its characters, ended by a carriage
// return; at most 127 characters.
#ifndef SEEKRIG_STANDALONE_COMMAND_TAIL_H
#define SEEKRIG_STANDALONE_COMMAND_TAIL_H

// Splits the tail in place at spaces and tabs into arguments[1] onward,
// after arguments[0] = name, at most largest_count - 1 words; arguments
// must hold largest_count + 1 pointers, the last one after the words null.
// Returns the count of arguments, the name included.
int split_tail(char* tail, char* name, char** arguments, int largest_count);

// The command line sector that the boot image and the USB stick's
// SEEKARGS file hold: "SEEKARGS", then a command tail. The tail when the
// sector holds one that is not empty, else null.
char* command_sector_tail(char* sector);

#endif
