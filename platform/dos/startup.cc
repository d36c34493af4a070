// SPDX-License-Identifier: MIT
// The C++ side of the DOS start-up: the arguments from the command tail in
// the PSP, the program, and exit with its result. start.S has checked the
// processor, set up the coprocessor and the stack and shrunk the memory
// block by the time dos_start runs.
#include <cstdlib>

#include "command_tail.h"
#include "dos_start.h"
#include "program.h"

// The command tail in the PSP, from the linker script: its length at 80h,
// its characters from 81h, ended by a carriage return; at most 127
// characters.
extern "C" char command_tail[];

namespace {

// argv[0], the first words of the tail and the closing null. The program
// reads one word; the rest of a long tail is left out of argv, to keep the
// memory block small.
constexpr int largest_count = 15;
char* arguments[largest_count + 1];
char program_name[] = "SEEKRIG";

}  // namespace

extern "C" [[noreturn]] void dos_start()
{
    open_streams();
    const int count = split_tail(command_tail, program_name, arguments, largest_count);
    std::exit(seekrig_program(count, arguments));
}
