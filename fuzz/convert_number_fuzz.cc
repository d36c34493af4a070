// SPDX-License-Identifier: MIT
// The drive argument's conversion against a plain model of its rules, on
// every input: leading white space skipped, a minus sign gives 0, one plus
// sign skipped, automatic base, digits up to the first that is not one,
// and saturation at 4294967295.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drive_number.h"

namespace {

// The rules as a reader would apply them by hand, with 64-bit room so
// that overflow is seen after the fact instead of guarded against.
uint64_t model(const std::string& text)
{
    const uint64_t largest = 4294967295u;
    const std::string spaces = " \t\n\v\f\r";
    const std::string digits = "0123456789abcdefghijklmnopqrstuvwxyz";

    std::size_t i = text.find_first_not_of(spaces);
    if (i == std::string::npos) return 0;
    if (text[i] == '-') return 0;
    if (text[i] == '+') ++i;

    uint64_t base = 10;
    if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
        base = 16;
        i += 2;
    } else if (text.compare(i, 1, "0") == 0) {
        base = 8;
    }

    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const std::size_t digit = digits.find(c);
        if (digit == std::string::npos || digit >= base) break;
        value = value * base + digit;
        if (value > largest) return largest;
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // The argument ends at its first NUL, as a C string does.
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    const uint64_t expected = model(text);
    const uint32_t got = convert_number(text.c_str());
    if (got != expected) {
        std::fprintf(stderr, "convert_number gave %lu, the rules give %lu\n", static_cast<unsigned long>(got),
                     static_cast<unsigned long>(expected));
        std::abort();
    }
    return 0;
}
