// SPDX-License-Identifier: MIT
// seekrig: puts a hard disk's heads through a fixed choreography of reads.
#include <cstdio>

#include "choreography.h"
#include "drive_number.h"
#include "seekrig.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("Please specify a drive number (0x80, 0x81, etc...)\n", stderr);
        return 1;
    }
    const uint8_t drive = static_cast<uint8_t>(convert_number(argv[1]));

    seekrig heads;
    if (!heads.open_drive(drive)) return 1;
    play_choreography(heads);
    return 0;
}
