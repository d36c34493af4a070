// SPDX-License-Identifier: MIT
// The host's console set up as in seekrig, then a recursion that runs the
// stack out: the crash must still leave the terminal as it was.
#include "console.h"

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
    kbhit();  // the console, and so key mode, is in force
    return deeper(0);
}
