// SPDX-License-Identifier: MIT
// One line of a trace that strace writes (-o), as the tests and the
// benchmarks read it: "[PID ]NAME(ARGUMENTS) = RESULT", the PID there
// with -f. The arguments are cut at each ", ", a string's commas too:
// whoever looks for a path looks for it in the whole line.
#ifndef SEEKRIG_TESTS_STRACE_CALL_H
#define SEEKRIG_TESTS_STRACE_CALL_H

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

struct strace_call {
    std::string name;
    std::vector<std::string> args;
    std::string result;
};

// False for a line that is no whole call: a signal, an exit, a call
// unfinished or resumed.
inline bool parse_strace_call(const std::string& line, strace_call& call)
{
    std::size_t from = 0;
    if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
        from = line.find(' ');
        if (from == std::string::npos) return false;
        from = line.find_first_not_of(' ', from);  // a short PID is padded
        if (from == std::string::npos) return false;
    }
    const std::size_t open = line.find('(', from);
    const std::size_t equals = line.rfind(" = ");  // strace may pad before it
    if (open == std::string::npos || equals == std::string::npos) return false;
    const std::size_t close = line.rfind(')', equals);
    if (close == std::string::npos || close < open) return false;
    call.name = line.substr(from, open - from);
    call.result = line.substr(equals + 3);
    call.args.clear();
    const std::string list = line.substr(open + 1, close - open - 1);
    for (std::size_t at = 0; !list.empty();) {
        const std::size_t comma = list.find(',', at);
        const std::string arg = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        const std::size_t first = arg.find_first_not_of(' ');
        call.args.push_back(first == std::string::npos ? "" : arg.substr(first));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return true;
}

// A number as strace shows it: decimal, or hexadecimal with its 0x (raw
// arguments, 0 without it).
inline uint64_t strace_number(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 0); }

#endif
