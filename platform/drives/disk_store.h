// SPDX-License-Identifier: MIT
// What stands behind an emulated drive: a simulated drive with no storage,
// or a disk image or block device opened read-only.
#ifndef SEEKRIG_DRIVES_DISK_STORE_H
#define SEEKRIG_DRIVES_DISK_STORE_H

#include <cstdint>
#include <memory>
#include <string>

class disk_store {
public:
    virtual ~disk_store() = default;
    virtual uint64_t sector_count() const = 0;
    virtual uint16_t sector_size() const = 0;
    // Reads count sectors from first on into `into`, which holds
    // count × sector_size() bytes; the range lies on the store. 0 on
    // success, else the disk status of the failure.
    virtual uint8_t read(uint64_t first, uint16_t count, unsigned char* into) = 0;
    // True while reads go straight to the storage, past the page cache.
    virtual bool direct() const = 0;
};

// A drive with no storage behind it: every read succeeds and leaves zeros.
std::unique_ptr<disk_store> make_sim_store(uint64_t sectors, uint16_t sector_size);

// An image file or a block device, opened read-only; each host target
// gives its own (on Linux, file_store.cc). A block device presents its own
// logical sector size and size; an image presents `sector_size` (not 0)
// and its size in whole sectors, a partial last sector left out. Null
// after writing into `reason` why it cannot be opened.
std::unique_ptr<disk_store> open_image_store(const std::string& path, uint16_t sector_size, std::string& reason);

#endif
