// SPDX-License-Identifier: MIT
#include "drive_number.h"

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of c as a digit of any base up to 36, or 36 when it is none.
uint32_t digit_value(char c)
{
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c - 'A' + 10);
    return 36;
}

}  // namespace

uint32_t convert_number(const char* text)
{
    constexpr uint32_t largest = 0xFFFFFFFFu;

    while (is_space(*text)) ++text;
    if (*text == '-') return 0;
    if (*text == '+') ++text;

    uint32_t base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    } else if (text[0] == '0') {
        base = 8;
    }

    uint32_t value = 0;
    for (uint32_t digit; (digit = digit_value(*text)) < base; ++text) {
        if (value > (largest - digit) / base) return largest;
        value = value * base + digit;
    }
    return value;
}
