// SPDX-License-Identifier: MIT
// The front of seekrig.pxe, a PXE boot file: a PXE firmware loads the
// whole file at 0:7C00h and starts it there. Behind this sector lie the
// command line sector (at 7E00h) and the boot image's program (at 8000h),
// where the boot sector of the images puts them; so the front only sets
// up the segments and the stack and starts the program at
// BOOT_PROGRAM_UNNAMED_ENTRY: the network names no boot drive. It carries
// no boot signature, so that a BIOS does not boot the file from a disk it
// was written to. 8086 code, as the boot sector's.
#include "boot_sector.h"
    .code16
    .section .text, "ax"
    .globl front
front:
    zero_segments
    ljmp $0, $BOOT_PROGRAM_UNNAMED_ENTRY

    .org 0x200
