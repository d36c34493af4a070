/* SPDX-License-Identifier: MIT */
/* The fronts of seekrig.lnx and seekrig.pxe, each linked at its file's
   start: seekrig.lnx's runs with CS = DS = its segment (linux_header.S),
   seekrig.pxe's at 0:7C00h without a reference to itself. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(front)

SECTIONS
{
    . = 0;
    .text : { *(.text) }
    /DISCARD/ : { *(.note*) *(.comment) *(.data) *(.bss) }
}
