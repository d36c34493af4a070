// SPDX-License-Identifier: MIT
#include "messages.h"

#include <cstdio>

#include "printable.h"

namespace {

// Composes each line whole, prefix and newline included, and hands it to a single fputs on
// standard error. Only a path goes through shown(); a reason is put in as given, so its caller
// must keep it to one line.
constexpr std::string_view program = "seekrig: ";


std::string message_line(std::string_view reason)
{
    std::string line(program);
    line += reason;
    line += '\n';
    return line;
}

std::string message_line_about(std::string_view path, std::string_view reason)
{
    std::string line(program);
    line += shown(path);
    line += ": ";
    line += reason;
    line += '\n';
    return line;
}

}  // namespace

void say(std::string_view reason) { std::fputs(message_line(reason).c_str(), stderr); }

void say_about(std::string_view path, std::string_view reason) { std::fputs(message_line_about(path, reason).c_str(), stderr); }

void say_out_of_memory() { std::fputs("seekrig: out of memory\n", stderr); }
