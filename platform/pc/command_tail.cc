// SPDX-License-Identifier: MIT
#include "command_tail.h"

namespace {

constexpr int largest_tail = 127;

constexpr char command_magic[] = "SEEKARGS";
constexpr int magic_size = 8;

bool is_separator(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

int split_tail(char* tail, char* name, char** arguments, int largest_count)
{
    // Read as unsigned, a length byte of 0x80 or more becomes 128 to 255 and is cut to 127 below;
    // a negative length would put end before at.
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
        // Ends the word by overwriting its separator. A word that reaches end needs no write here,
        // since the null stored there already ends it.
        if (at < end) *at++ = '\0';
    }
    arguments[count] = nullptr;
    return count;
}

char* command_sector_tail(char* sector)
{
    for (int i = 0; i < magic_size; ++i) {
        if (sector[i] != command_magic[i]) return nullptr;
    }
    // A length byte of 0 gives null too, so callers can't tell an empty tail from a wrong magic.
    return sector[magic_size] != 0 ? sector + magic_size : nullptr;
}
