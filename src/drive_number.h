// SPDX-License-Identifier: MIT
// The command line's drive argument.
#ifndef SEEKRIG_DRIVE_NUMBER_H
#define SEEKRIG_DRIVE_NUMBER_H

#include <cstdint>

// Converts text with automatic base (0x hexadecimal, leading 0 octal, else
// decimal) to an unsigned 32-bit value: leading white space is skipped, a
// minus sign gives 0, one plus sign is skipped, conversion stops at the
// first character that is not a digit, and a value past 4294967295 stays
// 4294967295. Unlike strtoul, the result is the same on every target.
uint32_t convert_number(const char* text);

#endif
