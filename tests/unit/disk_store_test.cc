// SPDX-License-Identifier: MIT
// The stores behind the emulated drives: geometry, what a read hands back,
// and how failures become disk statuses.
#include "file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "process_runner.h"
#include "ramfs_mount.h"
#include "socket_file.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// An image whose every byte tells where it lies: byte i holds a mix of i's
// bits, so a read from the wrong offset shows.
std::string patterned(std::size_t bytes)
{
    // Takes bits 13 to 20 of the product as the byte: byte 0 is 0x00, byte 1 is 0xBB (2654435761
    // >> 13 = 324027, low byte 187) and byte 2 is 0x77. Those bits depend on i modulo 2^21, so the
    // pattern repeats only after 2 MiB, well past the largest image built here.
    std::string text(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i) text[i] = static_cast<char>((i * 2654435761u) >> 13);
    return text;
}

// Opens a store and drops what that prints, since a file system without direct reads brings a
// notice that these tests do not check. GoogleTest allows one stderr capture at a time, so a
// caller must not have its own capture running.
std::unique_ptr<disk_store> open_quietly(const std::string& path, uint16_t sector_size, std::string& reason)
{
    CaptureStderr();
    auto store = open_image_store(path, sector_size, reason);
    // Fetching the text is also what ends the capture and gives stderr back.
    GetCapturedStderr();
    return store;
}

TEST(ImageStore, SizeIsWholeSectorsOfTheMappedSize)
{
    struct geometry_case {
        std::size_t bytes;
        uint16_t sector_size;
        uint64_t sectors;
    };
    // The expected count is the file's size divided by the sector size, rounded down: 45055 bytes
    // in sectors of 4096 make 10. A file of 511 bytes still opens, as a store with no sectors.
    const geometry_case cases[] = {
        {512000, 512, 1000},
        {512000 + 511, 512, 1000},  // a partial last sector is left out
        {10 * 4096 + 4095, 4096, 10},
        {511, 512, 0},
        {1040, 520, 2},
        {3, 1, 3},
    };
    for (const geometry_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes of " + std::to_string(c.sector_size));
        const std::string path = write_temp_file("geometry.img", std::string(c.bytes, 'x'));
        std::string reason;
        auto store = open_quietly(path, c.sector_size, reason);
        ASSERT_TRUE(store) << reason;
        EXPECT_EQ(store->sector_count(), c.sectors);
        EXPECT_EQ(store->sector_size(), c.sector_size);
    }
}

// Direct reads must be aligned; these land sectors whose bounds are not
// (520-byte sectors) and buffers that are not, and must still hand back
// exactly the requested bytes without falling back to the page cache.
TEST(ImageStore, ReadsHandBackTheSectorsAtTheMappedOffset)
{
    struct read_case {
        uint16_t sector_size;
        uint64_t first;
        uint16_t count;
        std::size_t misalign;  // bytes past an aligned start of the caller's buffer
    };
    // The 520-byte cases start off any 512-byte boundary: sector 977 begins at byte 508040, which
    // is 136 past a multiple of 512. Sector 999 is the last whole one of 512 bytes, right before
    // the partial tail.
    const read_case cases[] = {
        {512, 0, 1, 0}, {512, 999, 1, 0}, {512, 333, 7, 1}, {512, 10, 127, 16},
        {4096, 5, 1, 0}, {4096, 62, 2, 3}, {520, 1, 1, 0}, {520, 977, 3, 5},
    };
    const std::string image = patterned(512000 + 300);  // with a partial tail
    const std::string path = write_temp_file("pattern.img", image);
    for (const read_case& c : cases) {
        SCOPED_TRACE("sector size " + std::to_string(c.sector_size) + ", sectors " + std::to_string(c.first) + "+" +
                     std::to_string(c.count) + ", buffer +" + std::to_string(c.misalign));
        std::string reason;
        auto store = open_quietly(path, c.sector_size, reason);
        ASSERT_TRUE(store) << reason;
        ASSERT_LE(c.first + c.count, store->sector_count());
        // Remembered because a store that gave up direct reads midway would still return the right
        // bytes; only comparing this before and after shows the change. Where direct reads are
        // refused from the start, both values are false and the case still holds.
        const bool was_direct = store->direct();
        const std::size_t bytes = static_cast<std::size_t>(c.count) * c.sector_size;
        // A page-aligned start with room on both sides of the transfer.
        std::vector<unsigned char> block(bytes + 3 * 4096, 0xEE);
        // Moves 1 to 4096 bytes into the block, a full 4096 when it is already aligned, so the
        // byte before the transfer lies inside the vector. The three spare pages also cover the
        // largest misalignment, 16, and the guard byte behind the transfer.
        unsigned char* const page = block.data() + 4096 - reinterpret_cast<uintptr_t>(block.data()) % 4096;
        unsigned char* into = page + c.misalign;
        CaptureStderr();
        EXPECT_EQ(store->read(c.first, c.count, into), 0);
        EXPECT_EQ(GetCapturedStderr(), "");
        EXPECT_EQ(std::string(reinterpret_cast<char*>(into), bytes), image.substr(c.first * c.sector_size, bytes));
        EXPECT_EQ(into[bytes], 0xEE) << "wrote past the transfer";
        EXPECT_EQ(into[-1], 0xEE) << "wrote before the transfer";
        EXPECT_EQ(store->direct(), was_direct);
    }
}

TEST(ImageStore, AStoreThatShrankFailsWithSectorNotFound)
{
    const std::string path = write_temp_file("shrinking.img", patterned(64 * 512));
    std::string reason;
    auto store = open_quietly(path, 512, reason);
    ASSERT_TRUE(store) << reason;
    ASSERT_EQ(::truncate(path.c_str(), 16 * 512), 0);
    // Into a page, where a direct read lands in place, and into a buffer
    // off every alignment, where it goes through the bounce buffer.
    std::vector<unsigned char> block(3 * 4096);
    unsigned char* const page = block.data() + 4096 - reinterpret_cast<uintptr_t>(block.data()) % 4096;
    for (unsigned char* into : {page, page + 1}) {
        SCOPED_TRACE(into == page ? "in place" : "bounced");
        EXPECT_EQ(store->read(15, 1, into), 0);
        EXPECT_EQ(store->read(16, 1, into), 0x04);
        EXPECT_EQ(store->read(63, 1, into), 0x04);
        EXPECT_EQ(store->read(15, 2, into), 0x04) << "a read reaching past the new end";
    }
}

TEST(ImageStore, StoresThatCannotBeDrivesAreRefusedWithTheReason)
{
    // Written only to learn the directory for temporary files, in which the other names are then
    // made.
    const std::string folder = write_temp_file("dummy", "");
    const std::string dir = folder.substr(0, folder.rfind('/'));
    const std::string fifo = dir + "/a.fifo";
    ::unlink(fifo.c_str());
    // mkfifo fails on a name that exists, which is why a FIFO left by an earlier run is unlinked
    // first.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const socket_file socket(dir + "/a.socket");
    ASSERT_TRUE(socket.bound()) << socket.failure();
    const std::string& socket_path = socket.path();
    struct refusal {
        std::string path;
        std::string reason;
    };
    const refusal cases[] = {
        {dir + "/no-such.img", "No such file or directory"},
        {dir, "Is a directory"},
        {fifo, "not an image file or a block device (a FIFO)"},  // and the open does not wait for a writer
        {"/dev/null", "not an image file or a block device (a character device)"},
        {socket_path, "not an image file or a block device (a socket)"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.path);
        std::string reason;
        CaptureStderr();
        EXPECT_FALSE(open_image_store(c.path, 512, reason));
        // The reason comes back through the parameter alone and nothing is printed, which leaves
        // the reporting to the caller.
        EXPECT_EQ(GetCapturedStderr(), "");
        EXPECT_EQ(reason, c.reason);
    }
}

TEST(ImageStore, ErrnoBecomesTheDocumentedStatus)
{
    struct mapping {
        int error;
        uint8_t status;
    };
    // Errors without a status of their own share 0x20. Even errno 0 gets it, so a failure that
    // left no errno cannot turn into status 0, which a read returns for success.
    const mapping cases[] = {
        {EIO, 0x10}, {ENODATA, 0x10}, {EILSEQ, 0x10}, {EBADMSG, 0x10},
        {EOVERFLOW, 0x04}, {EFBIG, 0x04},
        {ENOMEDIUM, 0x31},
        {ENXIO, 0x80}, {ENODEV, 0x80}, {ETIMEDOUT, 0x80}, {ENOLINK, 0x80}, {ESHUTDOWN, 0x80},
        {EPERM, 0x20}, {ENOMEM, 0x20}, {EINVAL, 0x20}, {0, 0x20},
    };
    for (const mapping& c : cases) {
        EXPECT_EQ(status_for_errno(c.error), c.status) << "errno " << c.error;
    }
}

// ramfs keeps files in the page cache alone and refuses O_DIRECT, as some
// file systems do.
TEST(ImageStore, WithoutDirectReadsItSaysSoOnceAndReadsThroughTheCache)
{
    const std::string marker = write_temp_file("ramfs-marker", "");
    const ramfs_mount ramfs(marker.substr(0, marker.rfind('/')) + "/ramfs");
    // Mounting needs privileges that a test run often lacks, so the test is skipped there and does
    // not fail.
    if (!ramfs.mounted()) {
        GTEST_SKIP() << "cannot mount a ramfs here (" << ramfs.failure() << "): no store that refuses O_DIRECT";
    }
    const std::string& mount_point = ramfs.path();

    const std::string path = mount_point + "/image.img";
    const std::string image = patterned(8 * 512);
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
        ::close(fd);
    }
    std::string reason;
    // One capture spans the opening and both reads, so the single expected line proves that the
    // notice is not repeated for each read.
    CaptureStderr();
    auto store = open_image_store(path, 512, reason);
    std::vector<unsigned char> into(3 * 512);
    // A failed opening is carried along as 0xFF and not asserted at once: an ASSERT here would
    // leave the test with stderr still captured. The store is asserted after the capture has
    // ended.
    const uint8_t first_status = store ? store->read(2, 3, into.data()) : 0xFF;
    const uint8_t second_status = store ? store->read(5, 3, into.data()) : 0xFF;
    EXPECT_EQ(GetCapturedStderr(),
              "seekrig: " + path + ": no direct reads (Invalid argument); reading through the page cache\n");
    ASSERT_TRUE(store) << reason;
    EXPECT_FALSE(store->direct());
    EXPECT_EQ(first_status, 0);
    EXPECT_EQ(second_status, 0);
    // Both reads fill the same buffer, so it now holds the second one's sectors, 5 to 7, the last
    // three of the image's eight.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(into.data()), into.size()), image.substr(5 * 512, 3 * 512));

    // A name that would drive the terminal is shown with its bytes escaped.
    const std::string odd = mount_point + "/image\x1b[31m\t.img";
    // A hard link gives the same image a second name, so no second file has to be written.
    ASSERT_EQ(::link(path.c_str(), odd.c_str()), 0) << std::strerror(errno);
    CaptureStderr();
    // The store is dropped at once and nothing is read, so the notice comes from the opening, and
    // once for each store opened.
    EXPECT_TRUE(open_image_store(odd, 512, reason)) << reason;
    EXPECT_EQ(GetCapturedStderr(), "seekrig: " + mount_point +
                                       "/image\\x1b[31m\\x09.img: no direct reads (Invalid argument); reading through the page cache\n");
}

}  // namespace
