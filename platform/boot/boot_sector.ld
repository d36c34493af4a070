/* SPDX-License-Identifier: MIT */
/* The boot sector, run at 0:7C00h. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(boot)

SECTIONS
{
    . = 0x7c00;
    .text : { *(.text) }
    /DISCARD/ : { *(.note*) *(.comment) *(.data) *(.bss) }
}

ASSERT(SIZEOF(.text) == 512, "the boot sector is not 512 bytes")
