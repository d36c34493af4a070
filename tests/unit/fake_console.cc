// SPDX-License-Identifier: MIT
#include "fake_console.h"

#include "console.h"

namespace {
fake_console console;
}

fake_console& the_fake_console() { return console; }

void reset_fake_console() { console = fake_console{}; }

int kbhit()
{
    ++console.polls;
    return console.keys.empty() ? 0 : 1;
}

int getch()
{
    // An empty queue gives 0 at once instead of waiting, the same value that a queued 0 gives.
    if (console.keys.empty()) return 0;
    const int key = console.keys.front();
    console.keys.pop_front();
    return key;
}
