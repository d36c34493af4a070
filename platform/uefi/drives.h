// SPDX-License-Identifier: MIT
// seekrig.efi's drives: the firmware's Block I/O devices as BIOS drives
// 80h to 8Fh, behind the emulated EDD BIOS.
#ifndef SEEKRIG_UEFI_DRIVES_H
#define SEEKRIG_UEFI_DRIVES_H

#include <stdint.h>

// Numbers the present whole media, in the firmware's handle order.
void find_drives();

// The drive that holds the partition seekrig.efi was loaded from, or -1
// when it is none of them.
int boot_drive();

#endif
