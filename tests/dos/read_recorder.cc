// SPDX-License-Identifier: MIT
// The host program with its INT 13h requests recorded: its int13() tells
// every request to the recorder below, which it installs before main(),
// and writes it, one line each, to the file that SEEKRIG_READ_TRACE names:
// "AH DL" and, for 42h and 43h, the packet's size, reserved byte, block
// count and starting block (high half, low half), in upper-case
// hexadecimal, as the DOS tests' hex() writes them.
#include <cstdio>
#include <cstdlib>

#include "bios.h"
#include "edd.h"
#include "int13.h"
#include "real_memory.h"

namespace {

std::FILE* trace()
{
    static std::FILE* file = [] {
        const char* path = std::getenv("SEEKRIG_READ_TRACE");
        std::FILE* f = path ? std::fopen(path, "w") : nullptr;
        if (!f) {
            std::fputs("seekrig_traced: SEEKRIG_READ_TRACE names no file that can be written\n", stderr);
            std::exit(2);
        }
        return f;
    }();
    return file;
}

void record(const biosregs& regs)
{
    std::FILE* f = trace();
    std::fprintf(f, "%02X %02X", regs.ah(), regs.dl());
    if (regs.ah() == edd_extended_read || regs.ah() == edd_extended_write) {
        if (const unsigned char* packet = emulated_memory().reach(regs.ds, regs.si, edd_packet::length)) {
            const unsigned char* first = packet + edd_packet::first_block;
            std::fprintf(f, " %02X %02X %04X %08X%08X", packet[edd_packet::size], packet[edd_packet::reserved],
                         edd_get16(packet + edd_packet::blocks), edd_get32(first + 4), edd_get32(first));
        }
    }
    std::fputc('\n', f);
}

const bool recording = (record_int13_with(record), true);

}  // namespace
