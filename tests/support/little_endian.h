// SPDX-License-Identifier: MIT
// Little-endian fields of BIOS packets and buffers, as the tests of every
// tier read and write them.
#ifndef SEEKRIG_TESTS_LITTLE_ENDIAN_H
#define SEEKRIG_TESTS_LITTLE_ENDIAN_H

#include <cstdint>

inline void put_le(unsigned char* at, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(i < 8 ? v >> (8 * i) : 0);
}

inline uint64_t get_le(const unsigned char* at, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | at[i];
    return v;
}

#endif
