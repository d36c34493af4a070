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
// boot/command_line_sector.h says.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "boot/command_line_sector.h"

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
    unsigned char block[line_sector::size];
    const ssize_t got = pread(fd, block, line_sector::size, line_sector::offset);
    if (got < 0) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return fail_errno(path);
    }
    const std::size_t length = got == static_cast<ssize_t>(line_sector::size) ? block[line_sector::tail_at] : 0;
    if (got != static_cast<ssize_t>(line_sector::size) || std::memcmp(block, line_sector::magic, line_sector::magic_size) != 0 ||
        length > line_sector::largest_length) {
        close(fd);
        return fail(std::string(path) + ": not a seekrig boot image");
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
    if (pwrite(fd, block, line_sector::size, line_sector::offset) != static_cast<ssize_t>(line_sector::size) || fsync(fd) != 0) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return fail_errno(path);
    }
    if (close(fd) != 0) return fail_errno(path);
    return 0;
}
