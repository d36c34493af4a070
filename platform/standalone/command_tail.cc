// SPDX-License-Identifier: MIT
#include "command_tail.h"

#include "command_line_sector.h"

namespace {

constexpr int largest_tail = 127;

bool is_separator(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

// The arguments point into tail itself, so the buffer must outlive them. A tail of length 5
// holding " a b " gives name, a, b and returns 3: the trailing blank ends b and adds no empty
// word.
int split_tail(char* tail, char* name, char** arguments, int largest_count)
{
    int length = static_cast<unsigned char>(tail[0]);
    if (length > largest_tail) length = largest_tail;
    char* at = tail + 1;
    char* const end = at + length;
    *end = '\0';  // over the carriage return
    int count = 0;
    arguments[count++] = name;
    while (at < end && count < largest_count) {
        while (at < end && is_separator(*at)) *at++ = '\0';
        if (at == end) break;
        arguments[count++] = at;
        while (at < end && !is_separator(*at)) ++at;
        if (at < end) *at++ = '\0';
    }
    // count is at most largest_count here, so the null may land in the extra last slot; words
    // beyond the limit are dropped silently.
    arguments[count] = nullptr;
    return count;
}

char* command_sector_tail(char* sector)
{
    for (std::size_t i = 0; i < command_line_sector::magic_size; ++i) {
        if (sector[i] != command_line_sector::magic[i]) return nullptr;
    }
    char* const tail = sector + command_line_sector::tail_at;
    return tail[0] != 0 ? tail : nullptr;
}
