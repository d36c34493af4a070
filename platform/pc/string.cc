// SPDX-License-Identifier: MIT
// The memory functions that the program and the compiler call.
#include <cstring>

void* memset(void* block, int value, size_t length)
{
    auto* at = static_cast<unsigned char*>(block);
    while (length--) *at++ = static_cast<unsigned char>(value);
    return block;
}

void* memcpy(void* to, const void* from, size_t length)
{
    auto* at = static_cast<unsigned char*>(to);
    const auto* source = static_cast<const unsigned char*>(from);
    while (length--) *at++ = *source++;
    return to;
}

size_t strlen(const char* text)
{
    size_t length = 0;
    while (text[length]) ++length;
    return length;
}
