// SPDX-License-Identifier: MIT
#include "line_writes.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "signals.h"

namespace {

// How long a handler waits for a descriptor to take the next piece: a
// reader that is alive drains a pipe in far less; one that has stopped
// does not, and the run must still end at once.
constexpr int signal_patience_ms = 100;

// The next piece of data[from, length) for `to`: all of it, or for a
// piecewise destination at most PIPE_BUF bytes up to a line's end (a
// longer line goes in pieces of PIPE_BUF).
std::size_t piece(const line_destination& to, const char* data, std::size_t from, std::size_t length)
{
    const std::size_t left = length - from;
    if (!to.piecewise || left <= PIPE_BUF) return left;
    const std::size_t ends = whole_lines(data + from, PIPE_BUF);
    return ends != 0 ? ends : PIPE_BUF;
}

}  // namespace

line_destination line_destination_for(int fd)
{
    struct stat st;
    line_destination to;
    to.fd = fd;
    // What can make a write wait on a reader: a pipe, a FIFO, a socket, a
    // terminal (a serial line included). A regular file, /dev/null and the
    // like take a block at once.
    to.piecewise = ::fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ||
                   (S_ISCHR(st.st_mode) && ::isatty(fd));
    return to;
}

std::size_t whole_lines(const char* data, std::size_t length)
{
    const void* last = length != 0 ? ::memrchr(data, '\n', length) : nullptr;
    return last ? static_cast<std::size_t>(static_cast<const char*>(last) - data) + 1 : 0;
}

int write_lines(const line_destination& to, const char* data, std::size_t length, std::size_t& done)
{
    while (done < length) {
        const ssize_t n = ::write(to.fd, data + done, piece(to, data, done, length));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            if (ending_signal_waits()) return EINTR;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor left non-blocking by whoever started us: wait
            // until it takes more.
            pollfd ready{to.fd, POLLOUT, 0};
            if (::poll(&ready, 1, -1) < 0 && errno == EINTR && ending_signal_waits()) return EINTR;
            continue;
        }
        return n < 0 ? errno : EIO;
    }
    return 0;
}

std::size_t write_lines_from_signal(const line_destination& to, const char* data, std::size_t length)
{
    length = whole_lines(data, length);
    std::size_t done = 0;
    while (done < length) {
        if (to.piecewise) {
            pollfd ready{to.fd, POLLOUT, 0};
            if (::poll(&ready, 1, signal_patience_ms) <= 0 || (ready.revents & POLLOUT) == 0) break;
        }
        const ssize_t n = ::write(to.fd, data + done, piece(to, data, done, length));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        break;
    }
    return done;
}

int own_terminal_descriptor(int fd, int access)
{
    char name[256];
    struct stat terminal;
    if (!::isatty(fd) || ::ttyname_r(fd, name, sizeof name) != 0 || ::fstat(fd, &terminal) != 0) return -1;
    const int opened_at = ::open(name, access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened_at < 0) return -1;
    // Far from the low numbers, which a record named /dev/fd/N means to be
    // a descriptor the run inherited.
    const int own = ::fcntl(opened_at, F_DUPFD_CLOEXEC, 64);
    ::close(opened_at);
    struct stat opened;
    if (own >= 0 && (::fstat(own, &opened) != 0 || opened.st_rdev != terminal.st_rdev || !S_ISCHR(opened.st_mode))) {
        ::close(own);
        return -1;
    }
    return own;
}

int write_within_patience(int fd, const char* data, std::size_t length)
{
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    while (length > 0) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long waited_ms = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (waited_ms >= signal_patience_ms) return ETIMEDOUT;
        pollfd ready{fd, POLLOUT, 0};
        const int n_ready = ::poll(&ready, 1, static_cast<int>(signal_patience_ms - waited_ms));
        if (n_ready < 0 && errno == EINTR) continue;
        if (n_ready < 0) return errno;
        if (n_ready == 0) return ETIMEDOUT;
        const ssize_t n = ::write(fd, data, length);
        if (n > 0) {
            data += n;
            length -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        return n < 0 ? errno : EIO;
    }
    return 0;
}
