// SPDX-License-Identifier: MIT
// A ramfs mounted for the length of a test: a file system that keeps files
// in the page cache alone and refuses O_DIRECT, as some file systems do.
// Or another kind with its options: a tmpfs of a few KiB is a file system
// that fills up.
#ifndef SEEKRIG_TESTS_RAMFS_MOUNT_H
#define SEEKRIG_TESTS_RAMFS_MOUNT_H

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

class ramfs_mount {
public:
    // Mounts a ramfs (or `type` with `options`) at `at`, made if need be; mounted() tells whether it
    // worked, and failure() why not.
    explicit ramfs_mount(std::string at, const char* type = "ramfs", const char* options = nullptr) : at_(std::move(at))
    {
        ::mkdir(at_.c_str(), 0700);
        mounted_ = ::mount("none", at_.c_str(), type, 0, options) == 0;
        if (!mounted_) failure_ = std::strerror(errno);
    }
    ~ramfs_mount()
    {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    ramfs_mount(const ramfs_mount&) = delete;
    ramfs_mount& operator=(const ramfs_mount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& failure() const { return failure_; }
    const std::string& path() const { return at_; }

private:
    std::string at_;
    bool mounted_ = false;
    std::string failure_;
};

#endif
