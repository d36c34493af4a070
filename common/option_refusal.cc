// SPDX-License-Identifier: MIT
#include "option_refusal.h"

#include <getopt.h>

#include <cstring>

#include "printable.h"

std::string option_refusal(int found, const char* word)
{
    // optopt is a short option's character (there are none: it is
    // unknown), a long option's value (below ' ': one given a value it
    // takes none of, or missing its own), or 0 for an unknown long one.
    if (::optopt >= ' ') return "unknown option '-" + shown(std::string(1, static_cast<char>(::optopt))) + "'";
    // The option's name, without a value given with '='.
    const std::string name = shown(std::string(word, std::strcspn(word, "=")));
    if (found == ':') return "option '" + name + "' needs a value";
    if (::optopt != 0) return "option '" + name + "' takes no value";
    return "unknown option '" + name + "'";
}
