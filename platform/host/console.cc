// SPDX-License-Identifier: MIT
// The keyboard on the host.
//
// On a terminal, the terminal is put in non-canonical mode without echo for
// the whole run, so that keys arrive as they are pressed; its settings come
// back on every way out: exit, ESC, failure and the signals that end or
// stop a process. Anything else on standard input (a file, a pipe,
// /dev/null) supplies the key codes as its bytes, one per poll.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "console.h"
#include "record.h"

namespace {

constexpr int input = 0;  // standard input
constexpr unsigned char escape = 27;

enum class source { terminal, regular_file, stream };

source input_kind = source::stream;
bool at_end = false;  // no further key codes can come: no more system calls

termios saved_settings;
bool settings_changed = false;

// Key codes read but not yet taken.
unsigned char pending[32];
int pending_count = 0;
int pending_next = 0;

void restore_terminal()
{
    if (settings_changed) tcsetattr(input, TCSANOW, &saved_settings);
}

void enter_key_mode()
{
    termios keys = saved_settings;
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keys.c_cc[VMIN] = 0;  // a read returns at once, with or without a key
    keys.c_cc[VTIME] = 0;
    if (tcsetattr(input, TCSANOW, &keys) == 0) settings_changed = true;
}

// Restores the terminal, then lets the signal do what it does by default;
// a stop comes back here when the process continues.
void on_signal(int number)
{
    const int saved_errno = errno;
    record_flush_from_signal();
    restore_terminal();
    signal(number, SIG_DFL);
    raise(number);
    if (number == SIGTSTP) {
        signal(SIGTSTP, on_signal);
        enter_key_mode();
    }
    errno = saved_errno;
}

struct console_setup {
    console_setup()
    {
        // A reader of standard output that has gone ends the run quietly,
        // as it ends other tools, even when SIGPIPE came in ignored.
        signal(SIGPIPE, SIG_DFL);

        struct stat st;
        if (fstat(input, &st) != 0) {
            at_end = true;  // standard input is closed
            return;
        }
        if (S_ISREG(st.st_mode)) {
            input_kind = source::regular_file;
            return;
        }
        if (!isatty(input) || tcgetattr(input, &saved_settings) != 0) return;
        input_kind = source::terminal;
        std::atexit(restore_terminal);
        struct sigaction action {};
        action.sa_handler = on_signal;
        action.sa_flags = SA_NODEFER;  // so that the re-raised signal acts inside the handler
        sigemptyset(&action.sa_mask);
        const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP};
        for (int number : signals) sigaction(number, &action, nullptr);
        enter_key_mode();
    }
} setup;

// Reads what standard input has ready without waiting; false when nothing
// is there now.
bool fill()
{
    ssize_t got;
    if (input_kind == source::terminal) {
        got = read(input, pending, sizeof pending);
        if (got <= 0) return false;  // no key pressed: a terminal has no end here
        // A special key (an arrow, a function key) arrives as ESC and its
        // sequence in one read: it counts as one key that is not ESC.
        if (got > 1 && pending[0] == escape) {
            pending[0] = 0;
            got = 1;
        }
    } else {
        if (input_kind == source::stream) {
            pollfd ready{input, POLLIN, 0};
            const int n = poll(&ready, 1, 0);
            if (n == 0 || (n < 0 && errno == EINTR)) return false;
            if (n < 0 || (ready.revents & POLLNVAL) != 0) {
                at_end = true;
                return false;
            }
        }
        got = read(input, pending, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) return false;
        if (got <= 0) {
            at_end = true;
            return false;
        }
    }
    pending_count = static_cast<int>(got);
    pending_next = 0;
    return true;
}

}  // namespace

int kbhit()
{
    if (pending_next < pending_count) return 1;
    if (at_end) return 0;
    return fill() ? 1 : 0;
}

int getch()
{
    if (pending_next >= pending_count && !kbhit()) return 0;
    return pending[pending_next++];
}
