// SPDX-License-Identifier: MIT
// The host's image and block-device store (disk_store.h's open_image_store):
// opened read-only with O_DIRECT where the store accepts it, else read
// through the page cache with random access advice after one line on
// standard error.
#ifndef SEEKRIG_LINUX_FILE_STORE_H
#define SEEKRIG_LINUX_FILE_STORE_H

#include <cstdint>

#include "disk_store.h"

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
