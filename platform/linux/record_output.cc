// SPDX-License-Identifier: MIT
#include "record_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <climits>
#include <string_view>

#include "printable.h"

namespace {

// How deep stacked devices are followed (dm over dm over a loop...): far
// past any real stack, and an end to a loop of links in a strange /sys.
constexpr int deepest_stack = 16;

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The text of a small file (a sysfs attribute: a device number, a
// uevent, a loop device's backing path of at most PATH_MAX bytes) without
// the newline that ends it; false when it cannot be read or is empty.
// With open and read, not a file stream: the streams and their locales
// would be linked into every run for these few reads.
bool attribute(const std::string& path, std::string& text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    char bytes[PATH_MAX + 2];
    std::size_t length = 0;
    while (length < sizeof bytes) {
        const ssize_t n = ::read(fd, bytes + length, sizeof bytes - length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        length += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (length > 0 && bytes[length - 1] == '\n') --length;
    if (length == 0) return false;
    text.assign(bytes, length);
    return true;
}

// "MAJOR:MINOR", as sysfs's `dev` files hold it.
bool parse_device_number(const std::string& text, dev_t& device)
{
    unsigned major_number = 0, minor_number = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "%u:%u%c", &major_number, &minor_number, &end) != 2) return false;
    device = makedev(major_number, minor_number);
    return true;
}

// The file a loop device reads, as the loop driver holds it: its file
// system's device and its inode, and its device number when it is a block
// device (a loop over a loop).
struct loop_backing {
    dev_t device = 0;
    ino_t inode = 0;
    dev_t rdevice = 0;
};

// The value of `key` in a uevent's lines of KEY=VALUE; empty when absent.
std::string_view uevent_value(std::string_view uevent, std::string_view key)
{
    while (!uevent.empty()) {
        const std::string_view line = uevent.substr(0, uevent.find('\n'));
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') return line.substr(key.size() + 1);
        uevent.remove_prefix(std::min(uevent.size(), line.size() + 1));
    }
    return {};
}

// A device number as the kernel gives it in a 64-bit field (the loop
// driver's lo_device): 12 bits of major, 20 of minor, the minor's low byte
// first.
dev_t kernel_device_number(uint64_t number)
{
    return makedev((number & 0xfff00) >> 8, (number & 0xff) | ((number >> 12) & 0xfff00));
}

// The backing file of the loop device `device` by its identity
// (LOOP_GET_STATUS64), through the device's node in /dev that its uevent
// names, opened for reading only; false when there is no such node.
bool loop_backing_of(dev_t device, const std::string& folder, loop_backing& backing)
{
    std::string uevent;
    if (!attribute(folder + "/uevent", uevent)) return false;
    const std::string_view name = uevent_value(uevent, "DEVNAME");
    if (name.empty() || name.find("..") != std::string_view::npos) return false;
    const int fd = ::open(("/dev/" + std::string(name)).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat node;
    loop_info64 info{};
    const bool known = ::fstat(fd, &node) == 0 && S_ISBLK(node.st_mode) && node.st_rdev == device &&
                       ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
    ::close(fd);
    if (!known) return false;
    backing.device = kernel_device_number(info.lo_device);
    backing.inode = static_cast<ino_t>(info.lo_inode);
    backing.rdevice = kernel_device_number(info.lo_rdevice);
    return true;
}

bool holds(const struct stat& file, dev_t device, const std::string& sysfs, int depth)
{
    if (depth > deepest_stack) return false;
    const std::string folder = sysfs + "/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::string line;
    dev_t below;

    // A loop device: its backing file, the block device it loops over, or
    // what holds the file system that its backing file lives on. By the
    // file's identity, which no name of it can hide; where the device's
    // node cannot be asked, by the name sysfs gives, which holds the file
    // for as long as it has that name.
    if (::access((folder + "/loop").c_str(), F_OK) == 0) {
        loop_backing backing;
        struct stat named;
        bool known = loop_backing_of(device, folder, backing);
        if (!known && attribute(folder + "/loop/backing_file", line) && ::stat(line.c_str(), &named) == 0) {
            backing = {named.st_dev, named.st_ino, S_ISBLK(named.st_mode) ? named.st_rdev : 0};
            known = true;
        }
        if (known) {
            if (backing.device == file.st_dev && backing.inode == file.st_ino) return true;
            if (backing.rdevice != 0 && holds(file, backing.rdevice, sysfs, depth + 1)) return true;
            if (holds(file, backing.device, sysfs, depth + 1)) return true;
        }
    }
    // The members of a device-mapper or md device, each a block device.
    if (DIR* members = ::opendir((folder + "/slaves").c_str())) {
        bool found = false;
        while (const dirent* entry = ::readdir(members)) {
            if (entry->d_name[0] == '.') continue;
            if (attribute(folder + "/slaves/" + entry->d_name + "/dev", line) && parse_device_number(line, below) &&
                holds(file, below, sysfs, depth + 1)) {
                found = true;
                break;
            }
        }
        ::closedir(members);
        if (found) return true;
    }
    // A partition: the whole disk it lies on.
    if (::access((folder + "/partition").c_str(), F_OK) == 0 && attribute(folder + "/../dev", line) &&
        parse_device_number(line, below) && below != device) {
        return holds(file, below, sysfs, depth + 1);
    }
    return false;
}

// A file system of the kernel's own, whose files are settings and views
// of the kernel rather than storage: a record written there would set
// them (as root, /proc/sys/kernel/core_pattern takes the header).
bool kernel_file_system(long type)
{
    switch (type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case EFIVARFS_MAGIC:
    case BPF_FS_MAGIC:
        return true;
    default:
        return false;
    }
}

// What kind of file `named` is when a record may not be written to it;
// null when it may (a regular file, a FIFO, a socket).
const char* refused_kind(const struct stat& named, int fd)
{
    if (S_ISDIR(named.st_mode)) return std::strerror(EISDIR);
    if (S_ISBLK(named.st_mode)) return "a block device; a record is written to a file";
    if (S_ISCHR(named.st_mode)) return "a character device; a record is written to a file";
    if (S_ISREG(named.st_mode)) {
        struct statfs where;
        if (::fstatfs(fd, &where) == 0 && kernel_file_system(static_cast<long>(where.f_type))) {
            return "a file of the kernel's (/proc, /sys); a record is written to a file";
        }
        return nullptr;
    }
    if (S_ISFIFO(named.st_mode) || S_ISSOCK(named.st_mode)) return nullptr;
    return "not a file; a record is written to a file";
}

// Why the file `named` may not take the record because the run reads or
// writes it otherwise, or it holds what the run reads or writes: the file
// behind a block device of the map, or behind the file system that a
// store, the map or a standard stream lives on. Empty when nothing stands
// in the way.
std::string refused_identity(const struct stat& named, const record_guard& guard)
{
    const std::string overwrite = "; a record would overwrite it";
    const std::string file_system = "backs the file system of ";
    for (const std::string& path : guard.stores) {
        struct stat store;
        if (::stat(path.c_str(), &store) != 0) continue;  // the store's own open will say why
        const std::string what = shown(path) + ", a store of the device map" + overwrite;
        if (same_file(store, named)) return "a store of the device map" + overwrite;
        if (S_ISBLK(store.st_mode) && holds_block_device(named, store.st_rdev)) return "backs " + what;
        if (holds_block_device(named, store.st_dev)) return file_system + what;
    }
    struct stat map;
    if (!guard.device_map.empty() && ::stat(guard.device_map.c_str(), &map) == 0) {
        if (same_file(map, named)) return "the device map" + overwrite;
        if (holds_block_device(named, map.st_dev)) return file_system + "the device map" + overwrite;
    }
    static const char* const streams[] = {
        "the same file as standard input, the keys; a record would overwrite it",
        "the same file as standard output; the rows and the trace would overwrite each other",
        "the same file as standard error; the rows and the messages would overwrite each other",
    };
    static const char* const stream_names[] = {"standard input, the keys", "standard output, the trace", "standard error, the messages"};
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat stream;
        if (::fstat(fd, &stream) != 0) continue;
        if (same_file(stream, named)) return streams[fd];
        if (holds_block_device(named, stream.st_dev)) return file_system + stream_names[fd] + overwrite;
    }
    return "";
}

// The descriptor that a path of the form /dev/fd/N or /proc/self/fd/N
// names, or -1.
int inherited_descriptor(std::string_view path)
{
    for (std::string_view folder : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
        if (path.substr(0, folder.size()) != folder) continue;
        const std::string_view digits = path.substr(folder.size());
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos) return -1;
        int fd = 0;
        for (const char d : digits) fd = fd * 10 + (d - '0');
        return fd;
    }
    return -1;
}

// Opens for writing the file that the O_PATH descriptor `named` stands
// for, which the checks passed: through /proc/self/fd, which reaches that
// same file whatever its path names by now. A socket cannot be opened; an
// inherited one is taken as it is.
int open_checked(const char* path, int named, const struct stat& st, std::string& reason)
{
    if (S_ISSOCK(st.st_mode)) {
        const int inherited = inherited_descriptor(path);
        struct stat held;
        if (inherited >= 0 && ::fstat(inherited, &held) == 0 && same_file(held, st)) {
            const int fd = ::fcntl(inherited, F_DUPFD_CLOEXEC, 3);
            if (fd < 0) reason = std::strerror(errno);
            return fd;
        }
        reason = "a socket; a record is written to a file, or to a socket the run inherits (/dev/fd/N)";
        return -1;
    }
    const std::string through = "/proc/self/fd/" + std::to_string(named);
    const int fd = ::open(through.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) return fd;
    const int error = errno;
    if (::access("/proc/self/fd", F_OK) != 0) {
        reason = "cannot be opened safely without /proc, through which a record is opened";
    } else {
        reason = std::strerror(error);
    }
    return -1;
}

// A path that names nothing: a new file under that name and no other,
// never through a symbolic link. -1 with errno EEXIST when something has
// that name by now.
int create_new(const char* path) { return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666); }

int refuse(std::string& reason, std::string why)
{
    reason = std::move(why);
    return -1;
}

}  // namespace

bool holds_block_device(const struct stat& file, dev_t device, const std::string& sysfs)
{
    return holds(file, device, sysfs, 0);
}

int open_record_output(const char* path, const record_guard& guard, std::string& reason)
{
    // A name that comes and goes between two steps (made by another
    // process after the look found nothing, removed after O_EXCL found
    // it) is looked at again, a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int named = ::open(path, O_PATH | O_CLOEXEC);
        if (named < 0) {
            if (errno != ENOENT) return refuse(reason, std::strerror(errno));
            const int fd = create_new(path);
            if (fd >= 0) return fd;
            if (errno != EEXIST) return refuse(reason, std::strerror(errno));
            struct stat link;
            struct stat target;
            if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode) && ::stat(path, &target) != 0) {
                return refuse(reason, "a symbolic link to nothing; a record is made new only under its own name");
            }
            continue;
        }
        struct stat st;
        if (::fstat(named, &st) != 0) {
            const int error = errno;
            ::close(named);
            return refuse(reason, std::strerror(error));
        }
        std::string why;
        if (const char* kind = refused_kind(st, named)) why = kind;
        if (why.empty()) why = refused_identity(st, guard);
        int fd = -1;
        if (why.empty()) fd = open_checked(path, named, st, why);
        ::close(named);
        if (fd < 0) return refuse(reason, why);
        if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
            const int error = errno;
            ::close(fd);
            return refuse(reason, std::strerror(error));
        }
        return fd;
    }
    return refuse(reason, std::strerror(EEXIST));
}

void take_back_torn_row(int fd, const char* data, std::size_t done)
{
    // The bytes of a row cut short, after the last newline written, taken
    // back where the file allows it; a FIFO cannot take them back, and its
    // reader is what failed.
    std::size_t whole = done;
    while (whole > 0 && data[whole - 1] != '\n') --whole;
    struct stat st;
    if (whole < done && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        const off_t row_end = end - static_cast<off_t>(done - whole);
        if (end >= 0 && ::ftruncate(fd, row_end) == 0) ::lseek(fd, row_end, SEEK_SET);
    }
}
