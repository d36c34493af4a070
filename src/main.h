// SPDX-License-Identifier: MIT
// seekrig: puts a hard disk's heads through a fixed choreography of reads.
//
// The program's body, over the drive object that each target's start file
// names: the plain `seekrig` where nothing watches a run, or an object of
// the target's own that wraps it. `wiring` is handed to the drive object's
// constructor, which runs only once the drive number is known. After each
// play of the choreography the drive object says whether it plays again
// (play_again()): the plain one never does, the host's may for a burn-in.
#ifndef SEEKRIG_MAIN_H
#define SEEKRIG_MAIN_H

#include <cstdio>

#include "choreography.h"
#include "drive_number.h"

template <class Heads, class... Wiring>
int seekrig_main(int argc, char** argv, Wiring&... wiring)
{
    if (argc < 2) {
        std::fputs("Please specify a drive number (0x80, 0x81, etc...)\n", stderr);
        return 1;
    }
    const uint8_t drive = static_cast<uint8_t>(convert_number(argv[1]));

    Heads heads(wiring...);
    if (!heads.open_drive(drive)) return 1;
    do {
        play_choreography(heads);
    } while (heads.play_again());
    return 0;
}

#endif
