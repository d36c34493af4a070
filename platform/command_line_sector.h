// SPDX-License-Identifier: MIT
// The boot image's command line sector: the image's second sector (LBA 1,
// bytes 512 to 1023), which the boot sector loads at 7E00h. It holds
// "SEEKARGS", then a command tail as DOS keeps one: its length (0 to 126)
// in a byte, its characters and a carriage return; zeros to the sector's
// end. A length of 0 is no command line, and the image starts with its
// drive table. The image reads it (boot.cc), the UEFI application reads
// the USB image's copy of it (\EFI\SEEKRIG\SEEKARGS), the image maker
// writes an empty one, seekrig-boot-config shows and sets both. Here, beside
// the seams, because every one of them shares it: constants alone, for the
// 16-bit freestanding build, the UEFI build and the host's programs.
#ifndef SEEKRIG_COMMAND_LINE_SECTOR_H
#define SEEKRIG_COMMAND_LINE_SECTOR_H

/* The same for the assembler: the fronts of seekrig.lnx and seekrig.pxe
   write or carry the sector too. */
#define COMMAND_LINE_SECTOR_SIZE 512
#define COMMAND_LINE_MAGIC "SEEKARGS"
#define COMMAND_LINE_MAGIC_SIZE 8
#define COMMAND_LINE_LONGEST_TAIL 126
#define COMMAND_LINE_TAIL_END 0x0d

#ifndef __ASSEMBLER__
#include <cstddef>

namespace command_line_sector {

constexpr std::size_t offset = 512;  // in the image: LBA 1
constexpr std::size_t size = COMMAND_LINE_SECTOR_SIZE;
constexpr char magic[] = COMMAND_LINE_MAGIC;  // its 8 characters, without the NUL
constexpr std::size_t magic_size = COMMAND_LINE_MAGIC_SIZE;
constexpr std::size_t tail_at = magic_size;  // the command tail: its length byte
constexpr std::size_t text_at = tail_at + 1;  // its characters, then tail_end
constexpr std::size_t largest_length = COMMAND_LINE_LONGEST_TAIL;
constexpr char tail_end = COMMAND_LINE_TAIL_END;

}  // namespace command_line_sector
#endif

#endif
