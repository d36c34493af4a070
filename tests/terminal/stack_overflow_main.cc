// SPDX-License-Identifier: MIT
// The host's keyboard and signals set up as seekrig's start-up sets them
// up, then a recursion that runs the stack out: the crash must still leave
// the terminal as it was.
#include "keyboard.h"
#include "signals.h"

namespace {

int deeper(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) return 0;  // never: keeps the compiler from seeing an endless recursion
    return deeper(depth + 1) + frame[0];
}

}  // namespace

int main()
{
    begin_console();
    begin_signal_policy();
    enter_key_mode();  // on a terminal
    return deeper(0);
}
