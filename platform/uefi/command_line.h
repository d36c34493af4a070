// SPDX-License-Identifier: MIT
// seekrig.efi's command line, from a shell's command or from a file on the
// partition it was booted from.
#ifndef SEEKRIG_UEFI_COMMAND_LINE_H
#define SEEKRIG_UEFI_COMMAND_LINE_H

// A command line split into arguments, the program's name first.
struct command_line {
    static constexpr int largest_count = 15;
    // The command line sector as it is read, or one that holds the
    // shell's command tail; split in place.
    char sector[512];  // command_line_sector::size
    char* arguments[largest_count + 1];
    int count;
};

// The loaded image's options as a shell passes them: UCS-2 text, the
// program's name first, then its arguments. False when the options are not
// such text (a boot manager's binary data) or there are none.
bool shell_command_line(command_line& line);

// The command line in \EFI\SEEKRIG\SEEKARGS on the partition the image
// was loaded from: 512 bytes as the boot image's command line sector,
// "SEEKARGS" then a command tail. False when the file is not there, is not
// such a sector, or holds an empty line.
bool stick_command_line(command_line& line);

#endif
