/* SPDX-License-Identifier: MIT */
/* seekrig.lnx: the boot image's program behind a front of two sectors
   that carries the Linux boot protocol's real-mode header (version 2.02),
   so that a Linux loader (GRUB's linux16, iPXE's kernel, QEMU's -kernel)
   loads and starts it. The fields that make_image fills in and reads back,
   as byte offsets in the file; for the assembler and for C++ alike. */
#ifndef SEEKRIG_BOOT_LINUX_HEADER_H
#define SEEKRIG_BOOT_LINUX_HEADER_H

#define LINUX_FRONT_SIZE 1024          /* the front: the boot sector and one setup sector */
#define LINUX_SETUP_SECTORS_AT 0x1f1   /* byte: the sectors after the first, the program's included */
#define LINUX_BOOT_FLAG_AT 0x1fe       /* word: AA55h */
#define LINUX_HEADER_AT 0x202          /* "HdrS" */
#define LINUX_VERSION_AT 0x206         /* word: the protocol's version */
#define LINUX_COMMAND_LINE_AT 0x228    /* dword: the command line's address, which the loader sets */
#define LINUX_CODE_AT 0x280            /* the front's code, after every field of the header's later versions */

#endif
