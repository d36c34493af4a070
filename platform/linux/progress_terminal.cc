// SPDX-License-Identifier: MIT
// The progress line's terminal side on the host: standard error, drawn only
// while the run has the terminal in the foreground.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "line_writes.h"
#include "progress_line.h"

namespace {

constexpr int terminal = 2;  // standard error
constexpr char erase[] = "\r\033[K";  // to the line's start, and clear it

// Set while the line shows; shared with the signal handlers.
volatile sig_atomic_t shown = 0;
bool given_up = false;  // the terminal refused a drawing: it takes no more

// Where the line is written: a descriptor of the run's own for standard
// error's terminal, which never makes a write wait (Ctrl-S, a stalled
// link), or standard error itself where the terminal cannot be opened
// again; either way a write waits no longer than a signal handler's
// patience.
int line_fd = terminal;

bool in_foreground() { return ::tcgetpgrp(terminal) == ::getpgrp(); }

// Async-signal-safe. 0, ETIMEDOUT when the terminal did not take the
// bytes in time (its output stopped), or the errno of its refusal.
int write_all(const char* data, std::size_t length) { return write_within_patience(line_fd, data, length); }

// The columns the line may take: one less than the terminal's width, so
// that it never reaches the last column and wraps; none on a terminal one
// column wide. A width of 0 is one the terminal does not know.
std::size_t room()
{
    winsize size{};
    if (::ioctl(terminal, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 79;
    return static_cast<std::size_t>(size.ws_col) - 1;
}

}  // namespace

bool progress_line_wanted() { return !::isatty(STDOUT_FILENO) && ::isatty(terminal); }

void open_progress_terminal()
{
    const int own = own_terminal_descriptor(terminal, O_WRONLY);
    if (own >= 0) line_fd = own;
}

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
    // A terminal whose output is stopped for now (Ctrl-S) gets no drawing
    // and holds up no read: the next drawing comes once it takes bytes
    // again. One that refuses them (hung up) takes no more.
    pollfd room_now{line_fd, POLLOUT, 0};
    if (::poll(&room_now, 1, 0) != 1 || (room_now.revents & POLLOUT) == 0) return;
    const int error = write_all(text, 1 + visible + sizeof erase - 2);
    if (error != 0 && error != ETIMEDOUT) given_up = true;
}

void erase_progress_line()
{
    if (!shown) return;
    shown = 0;
    const int saved_errno = errno;
    if (in_foreground()) write_all(erase, sizeof erase - 1);
    errno = saved_errno;
}
