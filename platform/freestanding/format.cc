// SPDX-License-Identifier: MIT
#include "format.h"

#include <cstring>

void format_text(FILE* stream, const char* format, __builtin_va_list arguments)
{
    for (; *format; ++format) {
        if (*format != '%') {
            format_put(stream, *format);
            continue;
        }
        // The 0 flag is only looked at, not stepped over: the width loop then takes it as a
        // leading zero, so %04x gives fill '0' and width 4.
        const char fill = *++format == '0' ? '0' : ' ';
        int width = 0;
        while (*format >= '0' && *format <= '9') width = width * 10 + (*format++ - '0');
        // Ten digits for the largest 32-bit value, 4294967295, and the terminator.
        char digits[11];
        const char* text = digits + sizeof digits - 1;
        digits[sizeof digits - 1] = '\0';
        if (*format == 's') {
            text = __builtin_va_arg(arguments, const char*);
        } else {  // 'u' or 'x'
            const unsigned base = *format == 'x' ? 16 : 10;
            unsigned value = __builtin_va_arg(arguments, unsigned);
            char* at = digits + sizeof digits - 1;
            // The lowest digit comes first, so they are written backwards; testing last lets 0
            // print one digit.
            do {
                *--at = "0123456789abcdef"[value % base];
                value /= base;
            } while (value != 0);
            text = at;
        }
        // Text longer than the width is printed whole.
        for (int length = static_cast<int>(strlen(text)); width > length; --width) format_put(stream, fill);
        while (*text) format_put(stream, *text++);
    }
}
