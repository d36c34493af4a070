// SPDX-License-Identifier: MIT
// The C++ side of the DOS start-up: the arguments from the command tail in
// the PSP, main, and exit with main's result. start.S has checked the
// processor, set up the coprocessor and the stack and shrunk the memory
// block by the time dos_start runs.
#include <cstdlib>

#include "dos_start.h"

int main(int argc, char** argv);

// The command tail in the PSP, from the linker script: its length at 80h,
// its characters from 81h, ended by a carriage return; at most 127
// characters.
extern "C" char command_tail[];

namespace {

constexpr int largest_tail = 127;

// argv[0], the first words of the tail and the closing null. The program
// reads one word; the rest of a long tail is left out of argv, to keep the
// memory block small.
constexpr int largest_count = 15;
char* arguments[largest_count + 1];
char program_name[] = "SEEKRIG";

bool is_separator(char c)
{
    return c == ' ' || c == '\t';
}

int split_tail()
{
    char* const tail = command_tail;
    int length = static_cast<unsigned char>(tail[0]);
    if (length > largest_tail) length = largest_tail;
    char* at = tail + 1;
    char* const end = at + length;
    *end = '\0';  // over the carriage return
    int count = 0;
    arguments[count++] = program_name;
    while (at < end && count < largest_count) {
        while (at < end && is_separator(*at)) *at++ = '\0';
        if (at == end) break;
        arguments[count++] = at;
        while (at < end && !is_separator(*at)) ++at;
        if (at < end) *at++ = '\0';
    }
    arguments[count] = nullptr;
    return count;
}

}  // namespace

extern "C" [[noreturn]] void dos_start()
{
    open_streams();
    const int count = split_tail();
    std::exit(main(count, arguments));
}
