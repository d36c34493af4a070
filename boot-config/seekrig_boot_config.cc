// SPDX-License-Identifier: MIT
// seekrig-boot-config: shows, sets or clears the command line of a seekrig
// boot image.
//
//   seekrig-boot-config IMAGE          prints the command line
//   seekrig-boot-config IMAGE 'ARGS'   sets it (ARGS as a DOS command tail)
//   seekrig-boot-config IMAGE ''       clears it: the image starts with its
//                                      drive table
//
// The command line lives in the image's second sector, laid out as
// boot/command_line_sector.h says. The USB image (usb_layout.h) keeps a
// copy of that sector for UEFI in its EFI system partition,
// \EFI\SEEKRIG\SEEKARGS, and the two are set together and shown only while
// they agree.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "boot/command_line_sector.h"
#include "usb_layout.h"

namespace {

namespace line_sector = command_line_sector;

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
    length = block[line_sector::tail_at];
    return std::memcmp(block, line_sector::magic, line_sector::magic_size) == 0 && length <= line_sector::largest_length;
}

// Reads a whole sector at offset; false with errno set, or 0 when the
// image ends first.
bool read_sector(int fd, off_t offset, unsigned char* block)
{
    errno = 0;
    return pread(fd, block, line_sector::size, offset) == static_cast<ssize_t>(line_sector::size);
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
        if (line.size() > line_sector::largest_length) return fail("the command line is longer than 126 characters");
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
    unsigned char boot[line_sector::size], block[line_sector::size], copy[line_sector::size];
    std::size_t length = 0;
    const bool whole = read_sector(fd, 0, boot) && read_sector(fd, line_sector::offset, block);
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
        if (!writing && std::memcmp(block, copy, line_sector::size) != 0)
            return give_up("the command lines for a BIOS (sector 1) and for UEFI (\\EFI\\SEEKRIG\\SEEKARGS) differ: "
                           "set it again");
    }

    if (!writing) {
        close(fd);
        std::fwrite(block + line_sector::text_at, 1, length, stdout);
        std::fputc('\n', stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) return fail(std::string("standard output: ") + std::strerror(errno));
        return 0;
    }

    std::memset(block + line_sector::tail_at, 0, line_sector::size - line_sector::tail_at);
    block[line_sector::tail_at] = static_cast<unsigned char>(line.size());
    std::memcpy(block + line_sector::text_at, line.data(), line.size());
    block[line_sector::text_at + line.size()] = line_sector::tail_end;
    const bool copy_too = kind == usb_layout::image_kind::usb;
    if (pwrite(fd, block, line_sector::size, line_sector::offset) != static_cast<ssize_t>(line_sector::size) ||
        (copy_too && pwrite(fd, block, line_sector::size, static_cast<off_t>(file)) != static_cast<ssize_t>(line_sector::size)) ||
        fsync(fd) != 0)
        return give_up("");
    if (close(fd) != 0) return fail_errno(path);
    return 0;
}
