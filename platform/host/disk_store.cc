/*
 * Supplies the sectors behind an emulated drive, either as zeros made on the spot or from an image
 * file or block device. A failed open gives null and a reason in words, while a failed read gives
 * a disk status byte, 0 meaning success. Neither kind checks a read against its sector count; the
 * caller does that first.
 */
#include "disk_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr uint8_t status_sector_not_found = 0x04;
constexpr uint8_t status_uncorrectable = 0x10;  // CRC or ECC error on read
constexpr uint8_t status_no_media = 0x31;
constexpr uint8_t status_not_ready = 0x80;
constexpr uint8_t status_controller_failure = 0x20;

class sim_store final : public disk_store {
public:
    sim_store(uint64_t sectors, uint16_t size) : sectors_(sectors), size_(size) {}
    uint64_t sector_count() const override { return sectors_; }
    uint16_t sector_size() const override { return size_; }
    uint8_t read(uint64_t, uint16_t count, unsigned char* into) override
    {
        // Widened before multiplying, since 65535 sectors of 65535 bytes would overflow int.
        std::memset(into, 0, static_cast<std::size_t>(count) * size_);
        return 0;
    }

private:
    uint64_t sectors_;
    uint16_t size_;
};

// The disk status that stands for a failed read's errno.
uint8_t status_for(int error)
{
    switch (error) {
    case EIO: return status_uncorrectable;
    case ENOMEDIUM: return status_no_media;
    case ENXIO:
    case ENODEV: return status_not_ready;
    default: return status_controller_failure;
    }
}

class image_store final : public disk_store {
public:
    image_store(int fd, uint64_t sectors, uint16_t size) : fd_(fd), sectors_(sectors), size_(size) {}
    ~image_store() override { ::close(fd_); }
    uint64_t sector_count() const override { return sectors_; }
    uint16_t sector_size() const override { return size_; }

    uint8_t read(uint64_t first, uint16_t count, unsigned char* into) override
    {
        std::size_t left = static_cast<std::size_t>(count) * size_;
        // Sector 3 of 512 bytes starts at byte 1536.
        off_t at = static_cast<off_t>(first * size_);
        // pread may return fewer bytes than asked for, so buffer, offset and remainder move on
        // together until nothing is left; a count of 0 succeeds without reading.
        while (left > 0) {
            const ssize_t got = ::pread(fd_, into, left, at);
            if (got < 0) {
                if (errno == EINTR) continue;
                return status_for(errno);
            }
            if (got == 0) return status_sector_not_found;  // the image shrank
            into += got;
            at += got;
            left -= static_cast<std::size_t>(got);
        }
        return 0;
    }

private:
    int fd_;
    uint64_t sectors_;
    uint16_t size_;
};

}  // namespace

std::unique_ptr<disk_store> make_sim_store(uint64_t sectors, uint16_t sector_size)
{
    return std::make_unique<sim_store>(sectors, sector_size);
}

std::unique_ptr<disk_store> open_image_store(const std::string& path, uint16_t sector_size, std::string& reason)
{
    // Read-only, always: nothing here ever writes a disk.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // The reason is taken before the close, which may change errno.
        reason = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    // A directory opens read-only without error, so it has to be turned away here.
    if (S_ISDIR(st.st_mode)) {
        reason = std::strerror(EISDIR);
        ::close(fd);
        return nullptr;
    }
    const off_t end = ::lseek(fd, 0, SEEK_END);  // also sizes a block device
    if (end < 0) {
        reason = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    // The division drops a partial last sector: 1300 bytes at 512 give 2 sectors. sector_size must
    // not be 0. From here the store owns fd and closes it.
    return std::make_unique<image_store>(fd, static_cast<uint64_t>(end) / sector_size, sector_size);
}
