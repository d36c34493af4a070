/* SPDX-License-Identifier: MIT */
/* Where the boot sector (boot_sector.S) keeps what make_image fills in,
   as byte offsets in the sector; for the assembler and for C++ alike. */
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

#endif
