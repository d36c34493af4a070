// SPDX-License-Identifier: MIT
// The keyboard on DOS: standard input through DOS, so that a redirected
// standard input supplies the key codes as a console would.
#include "console.h"
#include "dos_calls.h"

int kbhit()
{
    dosregs r{};
    r.ax = function(dos_key_waiting);
    int21(r);
    return static_cast<uint8_t>(r.ax) != 0;  // AL = FFh when a key code waits
}

int getch()
{
    dosregs r{};
    r.ax = function(dos_read_key);
    int21(r);
    return static_cast<uint8_t>(r.ax);
}
