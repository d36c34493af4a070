// SPDX-License-Identifier: MIT
// A Unix socket bound at a path for the length of a test: a file that is
// no image, no device and no FIFO, which the program must tell by its kind.
#ifndef SEEKRIG_TESTS_SOCKET_FILE_H
#define SEEKRIG_TESTS_SOCKET_FILE_H

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

class socket_file {
public:
    // Binds a socket at `path`, whatever was there removed first; bound()
    // tells whether it worked, and failure() why not.
    explicit socket_file(std::string path) : path_(std::move(path)), fd_(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        ::unlink(path_.c_str());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (fd_ < 0) {
            failure_ = std::strerror(errno);
        } else if (path_.size() >= sizeof address.sun_path) {
            failure_ = "the path is too long for a socket";
        } else {
            std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
            if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) bound_ = true;
            else failure_ = std::strerror(errno);
        }
    }
    ~socket_file()
    {
        if (fd_ >= 0) ::close(fd_);
        if (bound_) ::unlink(path_.c_str());
    }
    socket_file(const socket_file&) = delete;
    socket_file& operator=(const socket_file&) = delete;

    bool bound() const { return bound_; }
    const std::string& failure() const { return failure_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_;
    bool bound_ = false;
    std::string failure_;
};

#endif
