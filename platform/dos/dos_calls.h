// SPDX-License-Identifier: MIT
// DOS services through INT 21h, for the DOS side of the platform seams.
#ifndef SEEKRIG_DOS_CALLS_H
#define SEEKRIG_DOS_CALLS_H

#include <stdint.h>

#include "real_mode.h"

struct dosregs {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
    uint16_t es;  // for the memory functions; DS stays the program's own
};

// Issues INT 21h with the registers in r; true when DOS set the carry flag.
// DS:DX pointers are offsets in the program's own segment.
inline bool int21(dosregs& r)
{
    bool carry;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w5, %%es\n\t"
        "int $0x21\n\t"
        "movw %%es, %w5\n\t"
        "popw %%es"
        : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=@ccc"(carry), "+r"(r.es)
        :
        : "memory");
    return carry;
}

// DOS function numbers, in AH.
constexpr uint8_t dos_key_waiting = 0x0B;     // check standard input status
constexpr uint8_t dos_read_key = 0x07;        // direct character input without echo
constexpr uint8_t dos_write = 0x40;           // write to a file or device
constexpr uint8_t dos_ioctl = 0x44;           // with AL = 00h: get device information
constexpr uint8_t dos_allocate = 0x48;        // allocate memory
constexpr uint8_t dos_free = 0x49;            // free allocated memory
constexpr uint8_t dos_terminate = 0x4C;       // terminate with a return code

constexpr uint16_t function(uint8_t ah, uint8_t al = 0)
{
    return static_cast<uint16_t>((ah << 8) | al);
}

#endif
