// SPDX-License-Identifier: MIT
#include "progress_line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "line_writes.h"
#include "pace.h"

namespace {

constexpr int terminal = 2;  // standard error
constexpr uint64_t redraw_ns = 100'000'000;  // at most ten drawings a second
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

progress_line::progress_line(bool in_passes, uint32_t passes, int moves_per_pass)
    : in_passes_(in_passes), passes_(passes), moves_per_pass_(moves_per_pass)
{
    const int own = own_terminal_descriptor(terminal, O_WRONLY);
    if (own >= 0) line_fd = own;
}

uint64_t progress_line::now_ns() { return monotonic_ns(); }

void progress_line::before_move(uint32_t move, const char* phase, double)
{
    move_ = move;
    phase_ = phase;
}

void progress_line::read_answered(const read_report& read)
{
    if (!any_read_) {
        any_read_ = true;
        first_start_ns_ = read.start_ns;
    }
    // A failed read's status line follows at once: the line waits for it.
    if (read.failed) {
        ++failed_;
        return;
    }
    if (drawn_ && read.end_ns - drawn_ns_ < redraw_ns) return;
    draw(read.end_ns);
}

void progress_line::draw(uint64_t now_ns)
{
    drawn_ = true;
    drawn_ns_ = now_ns;
    if (given_up || !in_foreground()) return;

    const uint64_t seconds = (now_ns - first_start_ns_) / 1'000'000'000u;
    char text[192];
    int length = std::snprintf(text, sizeof text, "\rseekrig: ");
    if (in_passes_ && passes_ != 0) {
        length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "pass %u of %u, ", pass_, passes_);
    } else if (in_passes_) {
        length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "pass %u, ", pass_);
    }
    length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length),
                            "move %u of %d (%s), %llu:%02llu:%02llu, %llu failed read%s", move_, moves_per_pass_, phase_,
                            static_cast<unsigned long long>(seconds / 3600), static_cast<unsigned long long>(seconds / 60 % 60),
                            static_cast<unsigned long long>(seconds % 60), static_cast<unsigned long long>(failed_),
                            failed_ == 1 ? "" : "s");
    std::size_t visible = static_cast<std::size_t>(length) - 1;  // the text after the carriage return
    const std::size_t most = room();
    if (visible > most) visible = most;
    std::memcpy(text + 1 + visible, erase + 1, sizeof erase - 2);  // clear what a longer line left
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
