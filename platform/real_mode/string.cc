// SPDX-License-Identifier: MIT
// The memory functions that the program and the compiler call, each one
// string instruction: a move blanks its line with memset and copies it
// into the output buffer with memcpy. The direction flag is clear, as the
// calling convention has it; the offsets lie in the program's segment, so
// the high halves of EDI and ESI are zero.
#include <cstring>

void* memset(void* block, int value, size_t length)
{
    void* at = block;
    asm volatile("rep stosb" : "+D"(at), "+c"(length) : "a"(value) : "memory");
    return block;
}

void* memcpy(void* to, const void* from, size_t length)
{
    void* at = to;
    asm volatile("rep movsb" : "+D"(at), "+S"(from), "+c"(length) : : "memory");
    return to;
}

size_t strlen(const char* text)
{
    // Scans up to 2^32 - 1 bytes for the 0; ECX counts down from there.
    size_t left = ~size_t{0};
    asm("repne scasb" : "+D"(text), "+c"(left) : "a"(0), "m"(*(const char(*)[])text));
    return ~left - 1;
}
