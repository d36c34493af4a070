// SPDX-License-Identifier: MIT
// How the emulated BIOS reaches the caller's memory: a real-mode address
// and a length become a block it may read and fill, or nothing.
#ifndef SEEKRIG_EMULATED_BIOS_REAL_MEMORY_H
#define SEEKRIG_EMULATED_BIOS_REAL_MEMORY_H

#include <cstddef>
#include <cstdint>

class real_memory {
public:
    // The length bytes at segment:offset, or null when they are not all
    // memory that the caller may hand to the BIOS.
    virtual unsigned char* reach(uint16_t segment, uint16_t offset, std::size_t length) = 0;

protected:
    ~real_memory() = default;
};

// The program's memory, as real_address_of() named it.
real_memory& emulated_memory();

#endif
