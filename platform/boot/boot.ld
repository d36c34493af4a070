/* SPDX-License-Identifier: MIT */
/* The program part of the boot image, loaded by the boot sector at 8000h
   in segment 0: CS = DS = ES = SS = 0, so that an offset is a physical
   address. Below it lie the command line sector (7E00h), the boot sector
   (7C00h) and under that the stack; the zeroed data follows the loaded
   part. The free store lies above 64 KiB (see free_store.cc). */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

command_sector = 0x7e00;
bios_com1 = 0x400;         /* BIOS data area: the I/O base of COM1 */
bios_ebda_segment = 0x40e; /* BIOS data area: the extended BIOS data area's segment */
bios_memory_size = 0x413;  /* BIOS data area: conventional memory in KiB */
bios_ticks = 0x46c;        /* BIOS data area: timer ticks since midnight, 18.2 a second */
stack_top = 0x7c00;

SECTIONS
{
    . = 0x8000;
    .text : {
        KEEP(*(.text.start))  /* the entry point comes first */
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    load_end = .;
    .bss (NOLOAD) : ALIGN(4) {
        bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        bss_end = .;
    }
    program_end = .;

    /DISCARD/ : {
        *(.eh_frame*) *(.note*) *(.comment) *(.init_array*) *(.fini_array*) *(.ctors*) *(.dtors*)
    }
}

ASSERT(load_end - 0x8000 <= 16384, "the program part is larger than 16 KiB")
ASSERT(program_end <= 0x10000, "the program does not fit its segment")
