// SPDX-License-Identifier: MIT
// The USB image, as make_image builds it and seekrig-boot-config finds its
// way in it: the boot image's first sectors (the boot sector, the command
// line sector, the program), then from 1 MiB the one partition of the
// MBR's table, an EFI system partition with a FAT16 file system that holds
// \EFI\BOOT\BOOTX64.EFI and \EFI\SEEKRIG\SEEKARGS, the UEFI program's copy
// of the command line sector.
#ifndef SEEKRIG_BOOT_USB_LAYOUT_H
#define SEEKRIG_BOOT_USB_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace usb_layout {

constexpr std::size_t sector = 512;
constexpr uint32_t esp_first = 2048;     // LBA: 1 MiB, where partitions are aligned
constexpr uint32_t esp_sectors = 14336;  // 7 MiB
constexpr uint32_t image_sectors = esp_first + esp_sectors;
constexpr uint8_t esp_type = 0xef;       // an EFI system partition, in an MBR

// Fills size bytes from byte offset of the image; false when it cannot,
// with errno set, or 0 when the image ends first.
using reader = std::function<bool(uint64_t offset, unsigned char* into, std::size_t size)>;

// Writes the partition table into the boot sector: the ESP, active, so
// that a BIOS that looks for an active partition boots the stick as a
// hard disk; UEFI firmware does not look at the flag.
void write_partition_table(unsigned char* boot_sector);

// What the boot sector's partition table makes of an image: no partition
// at all (the floppy image), the USB image's table, or anything else.
enum class image_kind { floppy, usb, other };
image_kind kind_of(const unsigned char* boot_sector);

// Finds \EFI\SEEKRIG\SEEKARGS in the USB image's ESP: a file of 512 bytes
// in one cluster, found through the FAT16 directories from the root, each
// step's cluster inside both the FAT volume and the partition that the
// MBR's entry gives (its size, not only its start), and the volume, by
// its boot sector's size, inside the image. Returns "" and the byte of
// the image where the file's data lie, or why it is not there.
std::string find_command_file(const reader& read, uint64_t& offset);

}  // namespace usb_layout

#endif
