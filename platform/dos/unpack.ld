/* SPDX-License-Identifier: MIT */
/* SEEKRIG.COM as DOS loads it: the unpacker at 100h, the packed image
   after it. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .text : { *(.text) }
    file_end = .;
    /DISCARD/ : { *(.note*) *(.comment) }
}

ASSERT(file_end - 0x100 <= 4096, "SEEKRIG.COM is larger than 4096 bytes")
