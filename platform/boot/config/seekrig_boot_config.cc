// SPDX-License-Identifier: MIT
// seekrig-boot-config: shows, sets or clears the command line of a seekrig
// boot image.
//
//   seekrig-boot-config IMAGE          prints the command line
//   seekrig-boot-config IMAGE 'ARGS'   sets it (ARGS as a DOS command tail)
//   seekrig-boot-config IMAGE ''       clears it: the image starts with its
//                                      drive table
//
// The command line lives in the image's second sector (bytes 512 to 1023):
// "SEEKARGS", then a command tail as DOS keeps one, its length (0 to 126)
// in a byte, its characters and a carriage return; zeros to the sector's
// end. The USB image (usb_layout.h) keeps a copy of that sector for UEFI in
// its EFI system partition, \EFI\SEEKRIG\SEEKARGS, and the two are set
// together and shown only while they agree.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "usb_layout.h"

namespace {

constexpr off_t command_sector = 512;
constexpr std::size_t sector = 512;
constexpr std::size_t largest_line = 126;
constexpr char magic[] = "SEEKARGS";
constexpr std::size_t magic_size = 8;

int fail(const std::string& text)
{
    std::fprintf(stderr, "seekrig-boot-config: %s\n", text.c_str());
    return 1;
}

int fail_errno(const char* path)
{
    return fail(std::string(path) + ": " + std::strerror(errno));
}

// Whether the sector holds a command line, and its length.
bool holds_command_line(const unsigned char* block, std::size_t& length)
{
    length = block[magic_size];
    return std::memcmp(block, magic, magic_size) == 0 && length <= largest_line;
}

// Reads a whole sector at offset; false with errno set, or 0 when the
// image ends first.
bool read_sector(int fd, off_t offset, unsigned char* block)
{
    errno = 0;
    return pread(fd, block, sector, offset) == static_cast<ssize_t>(sector);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fputs("usage: seekrig-boot-config IMAGE ['ARGS']\n", stderr);
        return 2;
    }
    const char* path = argv[1];
    const bool writing = argc == 3;
    std::string line;
    if (writing) {
        line = argv[2];
        if (line.size() > largest_line) return fail("the command line is longer than 126 characters");
        if (line.find_first_of("\r\n") != std::string::npos) return fail("the command line holds a line end");
    }

    const int fd = open(path, (writing ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail_errno(path);
    const auto give_up = [fd, path](const std::string& why) {
        const int saved = errno;
        close(fd);
        if (!why.empty()) return fail(std::string(path) + ": " + why);
        errno = saved;
        return fail_errno(path);
    };
    unsigned char boot[sector], block[sector], copy[sector];
    std::size_t length = 0;
    const bool whole = read_sector(fd, 0, boot) && read_sector(fd, command_sector, block);
    if (!whole && errno != 0) return give_up("");
    if (!whole || !holds_command_line(block, length)) return give_up("not a seekrig boot image");

    // The USB image: its copy for UEFI, where its file system has it.
    const usb_layout::image_kind kind = usb_layout::kind_of(boot);
    if (kind == usb_layout::image_kind::other)
        return give_up("not a seekrig boot image (its partition table is not the USB image's)");
    uint64_t file = 0;
    if (kind == usb_layout::image_kind::usb) {
        const usb_layout::reader from_fd = [fd](uint64_t offset, unsigned char* into, std::size_t size) {
            errno = 0;
            return pread(fd, into, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
        };
        const std::string why = usb_layout::find_command_file(from_fd, file);
        if (!why.empty()) return give_up(why);
        std::size_t copy_length = 0;
        if (!read_sector(fd, static_cast<off_t>(file), copy))
            return give_up(errno != 0 ? "" : "the image ends inside its EFI partition");
        if (!holds_command_line(copy, copy_length)) return give_up("its \\EFI\\SEEKRIG\\SEEKARGS holds no command line");
        if (!writing && std::memcmp(block, copy, sector) != 0)
            return give_up("the command lines for a BIOS (sector 1) and for UEFI (\\EFI\\SEEKRIG\\SEEKARGS) differ: "
                           "set it again");
    }

    if (!writing) {
        close(fd);
        std::fwrite(block + magic_size + 1, 1, length, stdout);
        std::fputc('\n', stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) return fail(std::string("standard output: ") + std::strerror(errno));
        return 0;
    }

    std::memset(block + magic_size, 0, sector - magic_size);
    block[magic_size] = static_cast<unsigned char>(line.size());
    std::memcpy(block + magic_size + 1, line.data(), line.size());
    block[magic_size + 1 + line.size()] = '\r';
    const bool copy_too = kind == usb_layout::image_kind::usb;
    if (pwrite(fd, block, sector, command_sector) != static_cast<ssize_t>(sector) ||
        (copy_too && pwrite(fd, block, sector, static_cast<off_t>(file)) != static_cast<ssize_t>(sector)) || fsync(fd) != 0)
        return give_up("");
    if (close(fd) != 0) return fail_errno(path);
    return 0;
}
