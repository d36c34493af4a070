// SPDX-License-Identifier: MIT
#include "file_store.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "edd.h"
#include "messages.h"

namespace {

constexpr std::size_t page_size = 4096;
// Where the file system does not say what direct reads must be aligned
// to, the smallest logical sector of any disk; a wrong guess shows as
// EINVAL on the first read and falls back to the page cache.
constexpr std::size_t usual_direct_alignment = 512;

// Alignments are powers of two in practice, where a mask does what a
// division would, at a fraction of its cost on every read.
uint64_t round_down(uint64_t v, uint64_t step)
{
    return (step & (step - 1)) == 0 ? v & ~(step - 1) : v - v % step;
}
uint64_t round_up(uint64_t v, uint64_t step) { return round_down(v + step - 1, step); }

// What O_DIRECT asks of a read: its file offset and length, and the
// address it lands at, each a multiple of these.
struct direct_alignment {
    std::size_t offset = usual_direct_alignment;
    std::size_t memory = usual_direct_alignment;
};

// Says once on standard error that the store's reads go through the page
// cache, and why.
void say_buffered(const std::string& path, const char* why)
{
    say_about(path, std::string("no direct reads (") + why + "); reading through the page cache");
}

// Tells the kernel that reads come in no order: no readahead around them.
void advise_random(int fd) { ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM); }

class file_store final : public disk_store {
public:
    file_store(int fd, std::string path, uint64_t sectors, uint16_t size, bool direct, direct_alignment align)
        : fd_(fd),
          path_(std::move(path)),
          sectors_(sectors),
          size_(size),
          direct_(direct),
          align_(align),
          whole_sectors_(size % align.offset == 0),
          memory_power_of_two_((align.memory & (align.memory - 1)) == 0),
          memory_mask_(align.memory - 1)
    {
    }
    file_store(const file_store&) = delete;
    file_store& operator=(const file_store&) = delete;
    ~file_store() override
    {
        ::close(fd_);
        std::free(bounce_);
    }
    uint64_t sector_count() const override { return sectors_; }
    uint16_t sector_size() const override { return size_; }
    bool direct() const override { return direct_; }

    uint8_t read(uint64_t first, uint16_t count, unsigned char* into) override
    {
        const uint64_t at = first * size_;
        const std::size_t bytes = static_cast<std::size_t>(count) * size_;
        // The usual read, direct and in place (whole sectors into an
        // aligned buffer), needs no frame: one pread. A signal that
        // interrupts it has the whole read made again below.
        if (direct_ && whole_sectors_ && memory_power_of_two_ && (reinterpret_cast<uintptr_t>(into) & memory_mask_) == 0 &&
            bytes != 0) {
            const ssize_t got = ::pread(fd_, into, bytes, static_cast<off_t>(at));
            if (got == static_cast<ssize_t>(bytes)) return 0;
            if (got >= 0) return edd_status_sector_not_found;  // the store shrank or went away
            if (errno == EINVAL) return read_without_direct(at, bytes, into);
            if (errno != EINTR) return status_for_errno(errno);
        }
        return read_any(at, bytes, into);
    }

private:
    [[gnu::noinline]] uint8_t read_any(uint64_t at, std::size_t bytes, unsigned char* into)
    {
        if (bytes == 0) return 0;
        if (direct_) {
            uint8_t status;
            if (read_direct(at, bytes, into, status)) return status;
            return read_without_direct(at, bytes, into);
        }
        return read_buffered(at, bytes, into);
    }

    // Refused as misaligned after all: this store takes no direct reads,
    // from this one on.
    [[gnu::noinline]] uint8_t read_without_direct(uint64_t at, std::size_t bytes, unsigned char* into)
    {
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT);
        advise_random(fd_);
        direct_ = false;
        say_buffered(path_, std::strerror(EINVAL));
        return read_buffered(at, bytes, into);
    }

    // One pread of the whole transfer, at an aligned offset; through the
    // bounce buffer when the caller's buffer or the sectors' bounds are not
    // aligned, as a BIOS's DMA would land it. False when the kernel refuses
    // the read's alignment (EINVAL).
    bool read_direct(uint64_t at, std::size_t bytes, unsigned char* into, uint8_t& status)
    {
        uint64_t start = at;
        uint64_t end = at + bytes;
        if (!whole_sectors_) {
            start = round_down(at, align_.offset);
            end = round_up(end, align_.offset);
        }
        const std::size_t length = static_cast<std::size_t>(end - start);
        const uintptr_t address = reinterpret_cast<uintptr_t>(into);
        const bool in_memory_alignment =
            memory_power_of_two_ ? (address & memory_mask_) == 0 : round_down(address, align_.memory) == address;
        const bool in_place = start == at && length == bytes && in_memory_alignment;
        unsigned char* target = into;
        if (!in_place) {
            if (!reserve_bounce(length)) {
                status = edd_status_controller_failure;
                return true;
            }
            target = bounce_;
        }
        ssize_t got;
        do {
            got = ::pread(fd_, target, length, static_cast<off_t>(start));
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            if (errno == EINVAL) return false;
            status = status_for_errno(errno);
            return true;
        }
        // The last aligned block may run past the end of an image; only the
        // requested sectors must be there.
        if (static_cast<uint64_t>(got) < at + bytes - start) {
            status = edd_status_sector_not_found;  // the store shrank or went away
            return true;
        }
        if (!in_place) std::memcpy(into, bounce_ + (at - start), bytes);
        status = 0;
        return true;
    }

    uint8_t read_buffered(uint64_t at, std::size_t left, unsigned char* into)
    {
        while (left > 0) {
            const ssize_t got = ::pread(fd_, into, left, static_cast<off_t>(at));
            if (got < 0) {
                if (errno == EINTR) continue;
                return status_for_errno(errno);
            }
            if (got == 0) return edd_status_sector_not_found;  // the store shrank or went away
            into += got;
            at += static_cast<uint64_t>(got);
            left -= static_cast<std::size_t>(got);
        }
        return 0;
    }

    // Grows the bounce buffer to hold `length` bytes; it is kept for the
    // next reads, so a run allocates it once.
    bool reserve_bounce(std::size_t length)
    {
        if (length <= bounce_size_) return true;
        const std::size_t alignment = align_.memory > page_size ? align_.memory : page_size;
        const std::size_t size = static_cast<std::size_t>(round_up(length, alignment));
        void* block = std::aligned_alloc(alignment, size);
        if (!block) return false;
        std::free(bounce_);
        bounce_ = static_cast<unsigned char*>(block);
        bounce_size_ = size;
        return true;
    }

    int fd_;
    std::string path_;
    uint64_t sectors_;
    uint16_t size_;
    bool direct_;
    direct_alignment align_;
    // Decided once, for every read: sectors that are a whole multiple of
    // the offset alignment start and end on it, and an address alignment
    // that is a power of two (as it is in practice) is tested with its
    // mask, alignment - 1.
    bool whole_sectors_;
    bool memory_power_of_two_;
    uintptr_t memory_mask_;
    unsigned char* bounce_ = nullptr;
    std::size_t bounce_size_ = 0;
};

// What the kernel says direct reads of fd need; false when it says the
// file takes none.
bool direct_alignment_of(int fd, direct_alignment& align)
{
#ifdef STATX_DIOALIGN
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &sx) == 0 && (sx.stx_mask & STATX_DIOALIGN) != 0) {
        if (sx.stx_dio_offset_align == 0) return false;
        align.offset = sx.stx_dio_offset_align;
        align.memory = sx.stx_dio_mem_align != 0 ? sx.stx_dio_mem_align : sx.stx_dio_offset_align;
    }
#else
    (void)fd;
    (void)align;
#endif
    return true;
}

}  // namespace

uint8_t status_for_errno(int error)
{
    switch (error) {
    case EIO:
    case ENODATA:  // the block layer's medium error
    case EILSEQ:   // its integrity error
    case EBADMSG: return edd_status_uncorrectable;
    case EOVERFLOW:
    case EFBIG: return edd_status_sector_not_found;
    case ENOMEDIUM: return edd_status_no_media;
    case ENXIO:
    case ENODEV:
    case ETIMEDOUT:
    case ENOLINK:
    case ESHUTDOWN: return edd_status_not_ready;
    default: return edd_status_controller_failure;
    }
}

namespace {

// What a path names, in a refusal's words, when it is no store.
const char* kind_of_file(mode_t mode)
{
    if (S_ISCHR(mode)) return "not an image file or a block device (a character device)";
    if (S_ISFIFO(mode)) return "not an image file or a block device (a FIFO)";
    if (S_ISSOCK(mode)) return "not an image file or a block device (a socket)";
    return "not an image file or a block device";
}

}  // namespace

std::unique_ptr<disk_store> open_image_store(const std::string& path, uint16_t sector_size, std::string& reason)
{
    // What the path names is checked before it is opened: the open of a
    // character device acts (a serial line raises its modem lines, a tape
    // may rewind), and a FIFO's or a socket's means nothing here.
    struct stat named;
    if (::stat(path.c_str(), &named) != 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    if (S_ISDIR(named.st_mode)) {
        reason = std::strerror(EISDIR);
        return nullptr;
    }
    if (!S_ISREG(named.st_mode) && !S_ISBLK(named.st_mode)) {
        reason = kind_of_file(named.st_mode);
        return nullptr;
    }

    // Read-only, always: nothing here ever writes a disk. O_NOCTTY and
    // O_NONBLOCK against a path swapped for a terminal or a FIFO after the
    // check: such an open neither takes a controlling terminal nor hangs,
    // and the check after it refuses the file.
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    bool direct = true;
    const char* why_buffered = nullptr;
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_DIRECT);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == EINVAL) {  // the file system refuses O_DIRECT
        direct = false;
        why_buffered = std::strerror(EINVAL);
        do {
            fd = ::open(path.c_str(), flags);
        } while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    auto refuse = [&](const char* why) {
        reason = why;
        ::close(fd);
        return nullptr;
    };
    struct stat st;
    if (::fstat(fd, &st) != 0) return refuse(std::strerror(errno));
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) return refuse(kind_of_file(st.st_mode));
    if (st.st_dev != named.st_dev || st.st_ino != named.st_ino || (st.st_mode & S_IFMT) != (named.st_mode & S_IFMT)) {
        return refuse("replaced by another file while it was opened");
    }
    if (::fcntl(fd, F_SETFL, direct ? O_DIRECT : 0) != 0) return refuse(std::strerror(errno));

    direct_alignment align;
    uint64_t bytes;
    if (S_ISBLK(st.st_mode)) {
        int logical = 0;
        if (::ioctl(fd, BLKSSZGET, &logical) != 0) return refuse(std::strerror(errno));
        if (logical <= 0 || logical > 0xFFFF) return refuse("the device reports an unusable sector size");
        if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) return refuse(std::strerror(errno));
        sector_size = static_cast<uint16_t>(logical);
        align.offset = align.memory = static_cast<std::size_t>(logical);
    } else {
        bytes = static_cast<uint64_t>(st.st_size);
    }
    if (direct && !direct_alignment_of(fd, align)) {
        direct = false;
        why_buffered = "the file system offers none";
        ::fcntl(fd, F_SETFL, 0);
    }
    if (!direct) {
        advise_random(fd);
        say_buffered(path, why_buffered);
    }
    return std::make_unique<file_store>(fd, path, bytes / sector_size, sector_size, direct, align);
}
