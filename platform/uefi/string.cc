// SPDX-License-Identifier: MIT
// The memory functions that the program and the compiler call: the
// firmware's own (boot services' SetMem and CopyMem), and a plain strlen.
#include <cstring>

#include "firmware.h"

void* memset(void* block, int value, size_t length)
{
    boot_services()->SetMem(block, length, static_cast<UINT8>(value));
    return block;
}

void* memcpy(void* to, const void* from, size_t length)
{
    boot_services()->CopyMem(to, const_cast<void*>(from), length);
    return to;
}

size_t strlen(const char* text)
{
    const char* end = text;
    while (*end) ++end;
    return static_cast<size_t>(end - text);
}
