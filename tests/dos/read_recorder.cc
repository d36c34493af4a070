// SPDX-License-Identifier: MIT
// The host program with its INT 13h requests recorded: linked with
// --wrap for int13(), every request goes on to the host's own int13() and
// is written, one line each, to the file that SEEKRIG_READ_TRACE names:
// "AH DL" and, for 42h and 43h, the packet's size, reserved byte, block
// count and starting block (high half, low half), in hexadecimal.
#include <cstdio>
#include <cstdlib>

#include "bios.h"
#include "real_memory.h"

extern "C" void __real__Z5int13R8biosregs(biosregs& regs);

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

unsigned get(const unsigned char* at, int bytes)
{
    unsigned v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | at[i];
    return v;
}

}  // namespace

extern "C" void __wrap__Z5int13R8biosregs(biosregs& regs)
{
    std::FILE* f = trace();
    std::fprintf(f, "%02x %02x", regs.ah(), regs.dl());
    if (regs.ah() == 0x42 || regs.ah() == 0x43) {
        const unsigned char* packet = emulated_memory().reach(regs.ds, regs.si, 16);
        if (packet) {
            std::fprintf(f, " %02x %02x %04x %08x%08x", packet[0], packet[1], get(packet + 2, 2), get(packet + 12, 4),
                         get(packet + 8, 4));
        }
    }
    std::fputc('\n', f);
    __real__Z5int13R8biosregs(regs);
}
