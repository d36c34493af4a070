// SPDX-License-Identifier: MIT
// What the fuzz targets of the line-based readers (the device map, the
// record) ask of a refusal: one printable line "N: ...", N one of the
// text's `lines`. `fault` is called, and does not return, when it is not so.
#ifndef SEEKRIG_FUZZ_REFUSAL_CHECK_H
#define SEEKRIG_FUZZ_REFUSAL_CHECK_H

#include <cstddef>
#include <string>

// The line that the refusal `error` names.
template <typename Fault>
std::size_t refused_line(const std::string& error, std::size_t lines, Fault fault)
{
    std::size_t digits = 0;
    while (digits < error.size() && error[digits] >= '0' && error[digits] <= '9') ++digits;
    if (digits == 0 || error[0] == '0' || error.compare(digits, 2, ": ") != 0 || error.size() == digits + 2) {
        fault("a refusal not of the form \"N: ...\"", error);
    }
    for (unsigned char c : error) {
        if (c < 0x20 || c > 0x7E) fault("a refusal with a byte that is not printable", error);
    }
    const std::size_t number = std::stoul(error.substr(0, digits));
    if (number > lines) fault("a refusal names a line past the end", error);
    return number;
}

#endif
