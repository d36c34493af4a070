// SPDX-License-Identifier: MIT
// A file system mounted for the length of a test: a ramfs, which keeps
// files in the page cache alone and refuses O_DIRECT, as some file systems
// do; or another kind with options, such as a tmpfs of a few pages that
// fills up.
#ifndef SEEKRIG_TESTS_RAMFS_MOUNT_H
#define SEEKRIG_TESTS_RAMFS_MOUNT_H

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

class scratch_mount {
public:
    // Mounts a file system of `type` with `options` (or none) at `at`,
    // made if need be, from `source` (a block device; "none" for a file
    // system in memory) with mount's `flags` (MS_RDONLY); mounted() tells
    // whether it worked, and failure() why not.
    scratch_mount(std::string at, const char* type, const char* options, const char* source = "none", unsigned long flags = 0)
        : at_(std::move(at))
    {
        ::mkdir(at_.c_str(), 0700);
        mounted_ = ::mount(source, at_.c_str(), type, flags, options) == 0;
        if (!mounted_) failure_ = std::strerror(errno);
    }
    ~scratch_mount()
    {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    scratch_mount(const scratch_mount&) = delete;
    scratch_mount& operator=(const scratch_mount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& failure() const { return failure_; }
    const std::string& path() const { return at_; }

private:
    std::string at_;
    bool mounted_ = false;
    std::string failure_;
};

class ramfs_mount : public scratch_mount {
public:
    explicit ramfs_mount(std::string at) : scratch_mount(std::move(at), "ramfs", nullptr) {}
};

#endif
