// SPDX-License-Identifier: MIT
// Standard output and standard error where the program is the machine's
// (the boot image, the UEFI application): both go to the console in the
// order they are written, "\n" as CR LF. exit() ends the run and goes back
// to the caller of run_main().
#include <cstdio>
#include <cstdlib>

#include "standalone.h"
#include "format.h"

struct FILE {
    int handle;
};

namespace {

FILE output{1};
FILE errors{2};

void put(FILE*, char c)
{
    console_put(c);
}

}  // namespace

void format_put(FILE* stream, char c)
{
    put(stream, c);
}

FILE* const stdout = &output;
FILE* const stderr = &errors;

int fflush(FILE*)
{
    return 0;
}

int puts(const char* text)
{
    console_text(text);
    console_put('\n');
    return 1;
}

int fputs(const char* text, FILE*)
{
    console_text(text);
    return 1;
}

int fprintf(FILE* stream, const char* format, ...)
{
    __builtin_va_list arguments;
    __builtin_va_start(arguments, format);
    format_text(stream, format, arguments);
    __builtin_va_end(arguments);
    return 1;
}

void exit(int status)
{
    leave_main(status);
}
