/* SPDX-License-Identifier: MIT */
/* The program's image in a DOS .COM segment: unpack.S puts it at offset
   100h, after the PSP, with CS = DS = ES = SS; code, data, the zeroed data
   and the stack all lie in that segment, in the program's memory block. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

command_tail = 0x80;       /* in the PSP */
stack_size = 1024;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.start))  /* the entry point comes first */
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    .bss (NOLOAD) : ALIGN(4) {
        bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        bss_end = .;
    }
    . = ALIGN(16);
    . += stack_size;
    program_end = .;        /* the top of the stack and of the memory block */
    program_paragraphs = program_end / 16;

    /DISCARD/ : {
        *(.eh_frame*) *(.note*) *(.comment) *(.init_array*) *(.fini_array*) *(.ctors*) *(.dtors*)
    }
}

ASSERT(program_end <= 8192, "the program's memory block is larger than 8 KiB")
