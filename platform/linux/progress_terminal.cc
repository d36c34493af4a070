// SPDX-License-Identifier: MIT
// The progress line's terminal side on the host: standard error, drawn only
// while the run has the terminal in the foreground.
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "progress_line.h"

namespace {

constexpr int terminal = 2;  // standard error
constexpr char erase[] = "\r\033[K";  // to the line's start, and clear it

// Set while the line shows; shared with the signal handlers.
volatile sig_atomic_t shown = 0;
bool given_up = false;  // a drawing failed: the terminal takes no more

bool in_foreground() { return ::tcgetpgrp(terminal) == ::getpgrp(); }

// Async-signal-safe. False when the terminal refused the bytes.
bool write_all(const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(terminal, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// The columns the line may take: one less than the terminal's width, so
// that it never reaches the last column and wraps.
std::size_t room()
{
    winsize size{};
    if (::ioctl(terminal, TIOCGWINSZ, &size) != 0 || size.ws_col < 2) return 79;
    return static_cast<std::size_t>(size.ws_col) - 1;
}

}  // namespace

bool progress_line_wanted() { return !::isatty(STDOUT_FILENO) && ::isatty(terminal); }

bool progress_line_may_draw() { return !given_up && in_foreground(); }

void show_progress_line(const char* words, std::size_t length)
{
    // One write: the line's start, the words cut to the room there is, and
    // a clear of what a longer line left.
    char text[1 + 192 + sizeof erase];
    if (length > 191) length = 191;  // what the words' buffer holds
    const std::size_t most = room();
    const std::size_t visible = length > most ? most : length;
    text[0] = '\r';
    std::memcpy(text + 1, words, visible);
    std::memcpy(text + 1 + visible, erase + 1, sizeof erase - 2);
    shown = 1;
    if (!write_all(text, 1 + visible + sizeof erase - 2)) given_up = true;
}

void erase_progress_line()
{
    if (!shown) return;
    shown = 0;
    const int saved_errno = errno;
    if (in_foreground()) write_all(erase, sizeof erase - 1);
    errno = saved_errno;
}
