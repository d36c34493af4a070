// SPDX-License-Identifier: MIT
// The instructions that SEEKRIG.COM runs a move, outside DOS and the BIOS,
// counted in the x86 emulator of the DOS tests over a whole run on a
// simulated 1 TB drive: standard output to the console (a DOS call a line)
// and to a file.
//
//   dos_move_instructions SEEKRIG.COM
#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

#include "dos_machine.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: dos_move_instructions SEEKRIG.COM\n", stderr);
        return 2;
    }
    try {
        const std::vector<unsigned char> com = read_file(argv[1]);
        std::printf("SEEKRIG.COM (%zu bytes), instructions a move outside DOS and the BIOS:\n", com.size());
        for (const bool console : {true, false}) {
            dos_run run;
            run.command_tail = " 0x80";
            run.device_map = "(hd0) sim\n";
            run.output_to_console = console;
            run.count_instructions = true;
            const dos_outcome o = run_dos_program(com, run);
            if (!o.error.empty() || o.exit_status != 0) {
                std::fprintf(stderr, "dos_move_instructions: the run failed: %s\n", o.error.c_str());
                return 1;
            }
            // From one read to the next: a move's line, its read and its
            // key test, and the choreography's step to the next position.
            std::vector<uint64_t> moves;
            const disk_request* last = nullptr;
            for (const disk_request& r : o.disk_requests) {
                if (r.in.ah() != 0x42) continue;
                if (last) moves.push_back(r.instructions_before - last->instructions_before);
                last = &r;
            }
            if (moves.empty()) {
                std::fputs("dos_move_instructions: the run made no reads\n", stderr);
                return 1;
            }
            uint64_t sum = 0;
            for (uint64_t m : moves) sum += m;
            std::sort(moves.begin(), moves.end());
            std::printf("  output to %-8s mean %7.1f  median %5llu  least %5llu  most %5llu   (%zu moves; whole run %llu)\n",
                        console ? "console" : "a file", static_cast<double>(sum) / moves.size(),
                        static_cast<unsigned long long>(moves[moves.size() / 2]),
                        static_cast<unsigned long long>(moves.front()), static_cast<unsigned long long>(moves.back()),
                        moves.size() + 1, static_cast<unsigned long long>(o.instructions));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dos_move_instructions: %s\n", e.what());
        return 1;
    }
    return 0;
}
