// SPDX-License-Identifier: MIT
// INT 13h in seekrig.efi: the emulated EDD BIOS over the firmware's Block
// I/O devices. Every handle whose medium is whole (not a partition),
// present, and of sectors of 512 bytes to 32 KiB, a power of two, is a
// drive, numbered 80h on in the firmware's handle order, up to 8Fh. Its size and sector size are those of its medium when the drives
// were found, and every read goes to that medium (its MediaId): a medium
// that has changed since fails the read with a status, as does a device
// error. Nothing here writes to a device.
#include "drives.h"

#include "edd.h"
#include "edd_dispatch.h"
#include "firmware.h"

namespace {

EFI_GUID block_io_protocol = EFI_BLOCK_IO_PROTOCOL_GUID;
EFI_GUID device_path_protocol = EFI_DEVICE_PATH_PROTOCOL_GUID;
EFI_GUID loaded_image_protocol = EFI_LOADED_IMAGE_PROTOCOL_GUID;

constexpr uint8_t first_drive = 0x80;
constexpr int largest_drives = 16;  // 80h to 8Fh

// The disk status that a failed ReadBlocks becomes, as the host's stores
// turn a failed read's errno into one:
//   EFI_DEVICE_ERROR (the device or its medium failed)          10h
//   EFI_INVALID_PARAMETER, EFI_BAD_BUFFER_SIZE (the blocks are
//   not on the medium, which shrank)                           04h
//   EFI_NO_MEDIA                                               31h
//   EFI_MEDIA_CHANGED (another medium than the one found)       06h, the
//                                        BIOS's "disk changed"
//   EFI_TIMEOUT, EFI_NOT_READY (the device does not answer)     80h
//   any other                                                  20h (controller failure)
uint8_t status_for(EFI_STATUS status)
{
    switch (status) {
    case EFI_DEVICE_ERROR: return edd_status_uncorrectable;
    case EFI_INVALID_PARAMETER:
    case EFI_BAD_BUFFER_SIZE: return edd_status_sector_not_found;
    case EFI_NO_MEDIA: return edd_status_no_media;
    case EFI_MEDIA_CHANGED: return edd_status_disk_changed;
    case EFI_TIMEOUT:
    case EFI_NOT_READY: return edd_status_not_ready;
    default: return edd_status_controller_failure;
    }
}

class block_io_drive final : public edd_drive {
public:
    uint64_t sector_count() const override { return sectors; }
    uint16_t sector_size() const override { return block_size; }

    bool read(uint64_t first, uint16_t count, unsigned char* into, uint8_t& status) override
    {
        const UINTN bytes = static_cast<UINTN>(count) * block_size;
        if (bytes == 0) return true;
        void* target = aligned(into) ? into : bounce_for(bytes);
        if (target == nullptr) {
            status = status_for(EFI_OUT_OF_RESOURCES);
            return false;
        }
        const EFI_STATUS result = io->ReadBlocks(io, media_id, first, bytes, target);
        if (result != EFI_SUCCESS) {
            status = status_for(result);
            return false;
        }
        if (target != into) boot_services()->CopyMem(into, target, bytes);
        return true;
    }

    EFI_HANDLE handle = nullptr;
    EFI_BLOCK_IO* io = nullptr;
    UINT32 media_id = 0;
    uint64_t sectors = 0;
    uint16_t block_size = 0;
    UINT32 io_align = 0;  // 0 or 1: any address; else a power of two

private:
    bool aligned(const void* at) const
    {
        return io_align <= 1 || (reinterpret_cast<uintptr_t>(at) & (io_align - 1)) == 0;
    }

    // A buffer that the device's DMA accepts, for a transfer buffer that
    // it does not; kept for the next read.
    void* bounce_for(UINTN bytes)
    {
        if (bytes > bounce_size) {
            if (bounce_pool) boot_services()->FreePool(bounce_pool);
            bounce_pool = nullptr;
            bounce_size = 0;
            if (boot_services()->AllocatePool(EfiLoaderData, bytes + io_align, &bounce_pool) != EFI_SUCCESS) return nullptr;
            bounce_size = bytes;
        }
        const uintptr_t at = reinterpret_cast<uintptr_t>(bounce_pool);
        return reinterpret_cast<void*>((at + io_align - 1) & ~static_cast<uintptr_t>(io_align - 1));
    }

    void* bounce_pool = nullptr;
    UINTN bounce_size = 0;
};

constinit block_io_drive drives[largest_drives];
int drive_count;

EFI_DEVICE_PATH* device_path_of(EFI_HANDLE handle)
{
    void* path = nullptr;
    if (boot_services()->HandleProtocol(handle, &device_path_protocol, &path) != EFI_SUCCESS) return nullptr;
    return static_cast<EFI_DEVICE_PATH*>(path);
}

// Whether every node of `whole`, the end aside, begins `path` too.
bool begins(const EFI_DEVICE_PATH* path, const EFI_DEVICE_PATH* whole)
{
    const auto* a = reinterpret_cast<const UINT8*>(path);
    const auto* b = reinterpret_cast<const UINT8*>(whole);
    for (;;) {
        const auto* node = reinterpret_cast<const EFI_DEVICE_PATH*>(b);
        if (IsDevicePathEnd(node)) return true;
        const UINTN length = DevicePathNodeLength(node);
        if (length < sizeof(EFI_DEVICE_PATH)) return false;  // a damaged path
        for (UINTN i = 0; i < length; ++i) {
            if (a[i] != b[i]) return false;
        }
        a += length;
        b += length;
    }
}

}  // namespace

void find_drives()
{
    drive_count = 0;
    EFI_HANDLE* handles = nullptr;
    UINTN count = 0;
    // A firmware that boots fast connects only the devices it boots from;
    // the drivers of every other disk are connected here, as a shell's
    // `connect -r` does, so that each of them has its Block I/O.
    if (boot_services()->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles) == EFI_SUCCESS) {
        for (UINTN i = 0; i < count; ++i) boot_services()->ConnectController(handles[i], nullptr, nullptr, TRUE);
        boot_services()->FreePool(handles);
    }
    handles = nullptr;
    count = 0;
    if (boot_services()->LocateHandleBuffer(ByProtocol, &block_io_protocol, nullptr, &count, &handles) != EFI_SUCCESS) return;
    for (UINTN i = 0; i < count && drive_count < largest_drives; ++i) {
        void* protocol = nullptr;
        if (boot_services()->HandleProtocol(handles[i], &block_io_protocol, &protocol) != EFI_SUCCESS) continue;
        auto* io = static_cast<EFI_BLOCK_IO*>(protocol);
        const EFI_BLOCK_IO_MEDIA* media = io->Media;
        // A disk's sectors are 512 bytes or a larger power of two, and 48h
        // reports their size in 16 bits. What else has Block I/O is no
        // disk: iPXE, for one, puts a stand-in of one sector of one byte on
        // the network device it booted from, whose every read fails.
        const UINT32 size = media->BlockSize;
        if (media->LogicalPartition || !media->MediaPresent || size < 512 || (size & (size - 1)) != 0 || size > 0xFFFF)
            continue;
        block_io_drive& d = drives[drive_count++];
        d.handle = handles[i];
        d.io = io;
        d.media_id = media->MediaId;
        d.sectors = media->LastBlock + 1;
        d.block_size = static_cast<uint16_t>(media->BlockSize);
        d.io_align = media->IoAlign;
    }
    boot_services()->FreePool(handles);
}

int boot_drive()
{
    void* image = nullptr;
    if (boot_services()->HandleProtocol(firmware_image, &loaded_image_protocol, &image) != EFI_SUCCESS) return -1;
    const EFI_DEVICE_PATH* booted = device_path_of(static_cast<EFI_LOADED_IMAGE*>(image)->DeviceHandle);
    if (booted == nullptr) return -1;
    for (int i = 0; i < drive_count; ++i) {
        const EFI_DEVICE_PATH* path = device_path_of(drives[i].handle);
        if (path && begins(booted, path)) return first_drive + i;
    }
    return -1;
}

void int13(biosregs& regs)
{
    const int index = regs.dl() - first_drive;
    edd_drive* drive = index >= 0 && index < drive_count ? &drives[index] : nullptr;
    answer_int13(regs, emulated_memory(), drive);
}
