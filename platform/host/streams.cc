// SPDX-License-Identifier: MIT
#include "streams.h"

#include <unistd.h>

#include <cstdio>

namespace {

// A run writes 5409 lines of 80 bytes, 423 KiB. Through the C library's
// default buffer of one file-system block (4 KiB) that is 106 writes; with
// 16 KiB it is 27, and a paced run into a pipe still reaches its reader
// some 200 lines at a time, a couple of seconds apart.
constexpr std::size_t redirected_output_buffer = 16 * 1024;

char output_buffer[redirected_output_buffer];

}  // namespace

void buffer_standard_output()
{
    if (isatty(STDOUT_FILENO)) return;
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
}

namespace {

// Before main(): nothing has been written yet.
[[maybe_unused]] const bool output_buffered = (buffer_standard_output(), true);

}  // namespace
