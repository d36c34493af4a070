// SPDX-License-Identifier: MIT
// What stands behind an emulated drive: a simulated drive with no storage,
// or a disk image or block device opened read-only.
#ifndef SEEKRIG_HOST_DISK_STORE_H
#define SEEKRIG_HOST_DISK_STORE_H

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

// An image file or a block device, opened read-only with O_DIRECT where
// the store accepts it, else read through the page cache with random
// access advice after one line on standard error. A block device presents
// its own logical sector size and size; an image presents `sector_size`
// (not 0) and its size in whole sectors, a partial last sector left out.
// Null after writing into `reason` why it cannot be opened.
std::unique_ptr<disk_store> open_image_store(const std::string& path, uint16_t sector_size, std::string& reason);

// The disk status that a failed read's errno becomes:
//   EIO, ENODATA, EILSEQ, EBADMSG (medium or integrity error)  10h
//   EOVERFLOW, EFBIG (past the end of the store)              04h
//   ENOMEDIUM                                                 31h
//   ENXIO, ENODEV, ETIMEDOUT, ENOLINK, ESHUTDOWN (device gone
//   or not answering)                                         80h
//   any other                                                 20h (controller failure)
// A read that finds the end of the store before its last sector (the store
// shrank or went away) fails with 04h.
uint8_t status_for_errno(int error);

#endif
