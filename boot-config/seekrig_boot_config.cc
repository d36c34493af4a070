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
// end.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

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
    unsigned char block[sector];
    const ssize_t got = pread(fd, block, sector, command_sector);
    if (got < 0) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return fail_errno(path);
    }
    const std::size_t length = got == static_cast<ssize_t>(sector) ? block[magic_size] : 0;
    if (got != static_cast<ssize_t>(sector) || std::memcmp(block, magic, magic_size) != 0 || length > largest_line) {
        close(fd);
        return fail(std::string(path) + ": not a seekrig boot image");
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
    if (pwrite(fd, block, sector, command_sector) != static_cast<ssize_t>(sector) || fsync(fd) != 0) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return fail_errno(path);
    }
    if (close(fd) != 0) return fail_errno(path);
    return 0;
}
