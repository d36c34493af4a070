// SPDX-License-Identifier: MIT
// Where the run's record goes, and how its rows get there.
//
// A record is written to a regular file, a FIFO, or a pipe or socket the
// run inherited (/dev/fd/N). Before anything is opened for writing, the
// path is looked at through a descriptor that opens nothing (O_PATH), and
// refused when it is a device, a directory or a file of the kernel's
// (/proc, /sys), or when it is, or holds the data of, anything the run
// reads or writes besides: a store of the device map or a file behind one
// (a loop device's backing file, by its identity, a device-mapper or md
// device's members, at any depth), the device map file, standard input,
// output or error, or the file behind the file system that any of these
// lives on.
// What passed is then opened for writing through that same descriptor, so
// that a path changed meanwhile (a symbolic link swapped) cannot make it
// open anything else; a name with nothing behind it is made new with
// O_EXCL. An existing file is emptied only when every check has passed.
#ifndef SEEKRIG_LINUX_RECORD_OUTPUT_H
#define SEEKRIG_LINUX_RECORD_OUTPUT_H

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

// What a record must never overwrite besides the standard streams.
struct record_guard {
    std::vector<std::string> stores;  // the paths of the map's images and devices
    std::string device_map;           // the map's file; empty for the built-in map
};

// Opens the record at `path` for writing, empty; its descriptor, or -1
// after writing into `reason` why it is refused (an errno's text, or what
// the path is and why a record may not go there). Nothing has been written
// or truncated when it is refused.
int open_record_output(const char* path, const record_guard& guard, std::string& reason);

// After a write of whole rows (each ends in a newline) that failed part of
// the way (a full file system, EFBIG past the file size limit, EIO), having
// written the first `done` bytes of `data`: a regular file is cut back to
// the end of the last whole row it took, so that it never ends inside one.
// Async-signal-safe.
void take_back_torn_row(int fd, const char* data, std::size_t done);

// Whether `file` holds data of the block device `device`, as the kernel's
// sysfs at `sysfs` tells: as a loop device's backing file (by its identity
// where the loop driver can be asked through the device's node in /dev,
// else by the name sysfs gives), or behind the file system that backing
// file lives on, or behind one of its members (a device-mapper or md
// device's "slaves"), or behind the whole disk of a partition, at any
// depth.
bool holds_block_device(const struct stat& file, dev_t device, const std::string& sysfs = "/sys");

#endif
