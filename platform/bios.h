// SPDX-License-Identifier: MIT
// The interrupt seam: where a BIOS call leaves the program.
//
// The program fills a register set, issues INT 13h with it and reads the
// registers back. Each target provides int13() and real_address_of(): the
// DOS build issues the real interrupt, the host build hands the registers to
// its emulated EDD BIOS, and the tests to a scriptable fake.
#ifndef SEEKRIG_PLATFORM_BIOS_H
#define SEEKRIG_PLATFORM_BIOS_H

#include <stdint.h>

// The registers an INT 13h request passes and returns. The 8-bit halves are
// reached through accessors so that the 16-bit fields stay plain integers.
struct biosregs {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
    uint16_t si;
    uint16_t ds;
    bool carry;  // carry flag: set on return means the request failed

    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    uint8_t al() const { return static_cast<uint8_t>(ax); }
    uint8_t dl() const { return static_cast<uint8_t>(dx); }
    void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FFu) | (v << 8)); }
    void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00u) | v); }
    void set_dl(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00u) | v); }
};

// A register set with every register zero and the carry flag set, so that a
// BIOS which does nothing with a request counts as having refused it.
inline biosregs init_regs()
{
    biosregs r{};
    r.carry = true;
    return r;
}

// Issues INT 13h with the registers in regs and leaves the returned
// registers there.
void int13(biosregs& regs);

// The real-mode address (segment:offset) under which the BIOS reaches a
// block of the program's memory: a disk address packet, a drive parameter
// buffer or the transfer buffer.
struct real_address {
    uint16_t segment;
    uint16_t offset;
};

real_address real_address_of(const void* block);

#endif
