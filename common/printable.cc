// SPDX-License-Identifier: MIT
#include "printable.h"

// Builds the result one byte at a time, so a newline comes out as the four characters \x0a.
std::string shown(std::string_view text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        // Where char is signed, 0xE9 would be negative and its shifted value would index before
        // digits.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7E) {
            out += c;
        } else {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        }
    }
    return out;
}
