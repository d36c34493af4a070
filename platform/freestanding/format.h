// SPDX-License-Identifier: MIT
// The conversions of the freestanding builds' fprintf (DOS, the boot image,
// UEFI): %s, %u and %x, with a
// 0 flag and a field width; every other character as it is.
#ifndef SEEKRIG_FREESTANDING_FORMAT_H
#define SEEKRIG_FREESTANDING_FORMAT_H

#include <cstdio>

// Hands each character of the formatted text to format_put(stream, c),
// which each target's streams provide.
void format_text(FILE* stream, const char* format, __builtin_va_list arguments);
void format_put(FILE* stream, char c);

#endif
