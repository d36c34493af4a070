// SPDX-License-Identifier: MIT
// seekrig.efi's command line: from a shell's command, from a loader that
// started it with one (GRUB's chainloader, iPXE's chain, a boot entry's
// optional data), or from a file on the partition it was booted from.
#ifndef SEEKRIG_UEFI_COMMAND_LINE_H
#define SEEKRIG_UEFI_COMMAND_LINE_H

// A command line split into arguments, the program's name first.
struct command_line {
    static constexpr int largest_count = 15;
    // The command line sector as it is read, or one that holds the
    // image's options as a command tail; split in place.
    char sector[512];  // command_line_sector::size
    char* arguments[largest_count + 1];
    int count;
    // Started by a shell, which shows the program's status itself.
    bool from_shell;
    // The line is not taken (it is longer than a command tail holds): this
    // says why, in one line; null when it is taken.
    const char* refusal;
};

// The loaded image's options as a command line. A shell (one that puts its
// parameters protocol on the image) passes its command whole, the
// program's name first: that line is the line, whatever it holds; a
// character that is not printable ASCII is taken as '?'. A loader passes
// what its user wrote after the file's name: a first word that starts with
// a digit is the drive, any other first word a name, left out. The tail
// after the name, blanks included, holds 126 characters at most; a longer
// one is refused. False when there are no options, a loader's hold no
// words after a name, or are not text (a boot manager's binary data).
bool image_command_line(command_line& line);

// The command line in \EFI\SEEKRIG\SEEKARGS on the partition the image
// was loaded from: 512 bytes as the boot image's command line sector,
// "SEEKARGS" then a command tail. False when the file is not there, is not
// such a sector, or holds an empty line.
bool stick_command_line(command_line& line);

#endif
