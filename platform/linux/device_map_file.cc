// SPDX-License-Identifier: MIT
// The device map read from its file on the host.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "device_map.h"
#include "printable.h"

bool load_device_map(const char* path, std::vector<drive_entry>& drives, std::string& error)
{
    constexpr std::size_t largest_map = 1 << 20;
    const std::string name = shown(path);
    // A FIFO's open waits for a writer; a handled signal (a stop and a
    // continue) may interrupt it.
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = name + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = name + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
        if (text.size() > largest_map) {
            error = name + ": larger than 1 MiB, not a device map";
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    if (!parse_device_map(text, drives, error)) {
        error = name + ":" + error;
        return false;
    }
    return true;
}
