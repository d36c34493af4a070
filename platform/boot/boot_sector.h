/* SPDX-License-Identifier: MIT */
/* Where the boot sector (boot_sector.S) keeps what make_image fills in,
   as byte offsets in the sector, for the assembler and for C++ alike; and
   what the boot sector, the fronts of seekrig.lnx and seekrig.pxe and the
   program's start share as 8086 code. */
#ifndef SEEKRIG_BOOT_BOOT_SECTOR_H
#define SEEKRIG_BOOT_BOOT_SECTOR_H

#define BOOT_SECTOR_VARIABLES 0x1a1        /* the boot sector's variables start here */
#define BOOT_PROGRAM_SECTORS_AT 0x1a4      /* word: the program's sectors (LBA 2 on) */
#define BOOT_PROGRAM_CHECKSUM_AT 0x1a6     /* word: the 16-bit sum of the program's words */
#define BOOT_PACKET_AT 0x1a8               /* the extended read's disk address packet */
#define BOOT_LOAD_SECTORS_AT 0x1aa         /* word: its count, the program's sectors + 1 */
#define BOOT_PARTITION_TABLE_AT 0x1be      /* four entries of 16 bytes, up to the signature */

/* The program's entry for a front that a loader started, one that names
   no boot drive (seekrig.lnx, seekrig.pxe): 0:8003h. The boot sector jumps
   to 0:8000h with the boot drive in DL. */
#define BOOT_PROGRAM_UNNAMED_ENTRY 0x8003

#ifdef __ASSEMBLER__
/* Segments 0, the stack below 7C00h, interrupts on, string instructions
   upward. Changes AX. */
.macro zero_segments stack=$0x7c00
    cli
    xor %ax, %ax
    mov %ax, %ds
    mov %ax, %es
    mov %ax, %ss
    mov \stack, %sp
    sti
    cld
.endm

/* The character in AL on the screen (the BIOS's teletype output) and on
   COM1 (the BIOS's serial service). Changes AH, BX and DX. */
.macro bios_put_al
    push %ax
    mov $0x0e, %ah              // teletype output
    mov $0x0007, %bx
    int $0x10
    pop %ax
    mov $0x01, %ah              // send a character
    xor %dx, %dx
    int $0x14
.endm
#endif

#endif
