// SPDX-License-Identifier: MIT
// A stand-in keyboard: a queue of key codes that a test types ahead.
#ifndef SEEKRIG_TESTS_FAKE_CONSOLE_H
#define SEEKRIG_TESTS_FAKE_CONSOLE_H

#include <deque>

struct fake_console {
    std::deque<int> keys;
    int polls = 0;  // calls of kbhit()
};

fake_console& the_fake_console();
void reset_fake_console();

#endif
