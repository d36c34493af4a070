// SPDX-License-Identifier: MIT
// The firmware's interfaces as gnu-efi declares them, and the handles that
// seekrig.efi is started with.
#ifndef SEEKRIG_UEFI_FIRMWARE_H
#define SEEKRIG_UEFI_FIRMWARE_H

extern "C" {
#include <efi.h>
}

// The image's own handle and the system table, from efi_main's arguments.
extern EFI_HANDLE firmware_image;
extern EFI_SYSTEM_TABLE* firmware;

inline EFI_BOOT_SERVICES* boot_services()
{
    return firmware->BootServices;
}

#endif
