// SPDX-License-Identifier: MIT
// Prints the record's header line, for the tests that are scripts:
// record_header [--moves] gives every column, or the move's alone.
#include <cstdio>
#include <cstring>

#include "record_format.h"

int main(int argc, char** argv)
{
    const std::string_view header = argc > 1 && std::strcmp(argv[1], "--moves") == 0 ? record_format::move_header : record_format::header;
    std::printf("%.*s\n", static_cast<int>(header.size()), header.data());
    return 0;
}
