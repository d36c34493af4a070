// SPDX-License-Identifier: MIT
// The keyboard on the host.
//
// On a terminal, the terminal is put in non-canonical mode without echo
// while the run has it in the foreground ("key mode"), so that keys arrive
// as they are pressed; keys are read through a non-blocking descriptor of
// the run's own, so that a key test never waits, whatever another program
// on the terminal (a pager) sets. The two settings it changed come back,
// while the terminal still has those it set, and keys typed but not yet
// read are discarded, on every way out: exit, ESC, failure, and every
// signal that ends or stops the process (signals.cc). Key mode comes back
// whenever a key test finds the process in the terminal's foreground
// again: after a continue, and after the shell's `fg` of a job that ran
// in the background, which no signal tells of. Anything else on standard
// input (a file, a pipe, /dev/null) supplies the key codes as its bytes,
// one per poll.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "console.h"
#include "keyboard.h"
#include "line_writes.h"
#include "streams.h"

namespace {

constexpr int input = 0;  // standard input
constexpr unsigned char escape = 27;
// A cursor or function key sends ESC and the rest of its sequence at once,
// but a slow link (SSH) may deliver them in two pieces: after an ESC, or
// the start of a sequence, that ends a read, the rest gets this long to
// come before the ESC counts as ESC. Short enough that ESC stays prompt.
constexpr int sequence_wait_ms = 50;
// The key code of a cursor or function key: any code but ESC will do,
// since every key but ESC is taken and ignored.
constexpr unsigned char sequence_key = 0;

enum class source { terminal, regular_file, stream };

source input_kind = source::stream;
bool at_end = false;  // no further key codes can come: no more system calls

// Key mode's settings: those it found when it came in, in the foreground
// (`found`), and those it set (`set`, as the terminal holds them), when it
// had to change anything (`changed`). They go back only while the
// terminal still has the ones set: a pager that shares the terminal
// (`seekrig 0x80 | less`) and has set its own keeps them.
termios found_settings;
termios set_settings;
volatile sig_atomic_t changed_settings = 0;
volatile sig_atomic_t in_key_mode = 0;
constexpr tcflag_t key_mode_flags = ICANON | ECHO;  // the settings key mode changes

// Where keys are read: a descriptor of the run's own for the terminal,
// non-blocking, so that a key test never waits whatever another process
// sets (less's VMIN=1); or standard input itself, polled before each read,
// where the terminal cannot be opened again.
int key_fd = -1;

// With standard output a pipe, key mode waits for its reader to have read:
// a pager takes the terminal's settings as it finds them when it starts,
// before it reads, and puts them back when it quits; it must find them as
// the shell left them.
bool waits_for_reader = false;

// Key codes read but not yet taken.
unsigned char pending[128];
int pending_count = 0;
int pending_next = 0;

pid_t own_group = 0;  // the process group, which no other process can change once we run

// Async-signal-safe.
bool in_foreground() { return ::tcgetpgrp(input) == own_group; }

// Async-signal-safe.
bool same_settings(const termios& a, const termios& b)
{
    if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag || a.c_lflag != b.c_lflag ||
        a.c_line != b.c_line || a.c_ispeed != b.c_ispeed || a.c_ospeed != b.c_ospeed) {
        return false;
    }
    for (std::size_t i = 0; i < NCCS; ++i)
        if (a.c_cc[i] != b.c_cc[i]) return false;
    return true;
}

// Whether the reader of standard output, a pipe, has taken any of what
// seekrig wrote to it.
bool reader_has_read()
{
    int unread = 0;
    const unsigned long long written = standard_output_written();
    return written > 0 && ::ioctl(1, FIONREAD, &unread) == 0 && static_cast<unsigned long long>(unread) < written;
}

// How many bytes at `at` (count of them, at[0] being ESC) make one key:
// ESC alone, unless a cursor or function key's sequence follows
// (ESC [ parameters final, ESC O final, the Linux console's ESC [ [ letter).
// 0 when the bytes stop before the key is complete.
int key_length(const unsigned char* at, int count)
{
    if (count < 2) return 0;
    if (at[1] != '[' && at[1] != 'O') return 1;  // ESC, then another key (another ESC, a letter...)
    auto is_final = [](unsigned char c) { return c >= 0x40 && c <= 0x7E; };
    if (at[1] == '[' && count > 2 && at[2] == '[') {
        if (count < 4) return 0;
        return is_final(at[3]) ? 4 : 3;
    }
    int i = 2;
    while (i < count && at[i] >= 0x20 && at[i] <= 0x3F) ++i;  // parameters and intermediates
    if (i == count) return 0;
    // A byte that no sequence holds (a control, another ESC) ends it early:
    // what came before is the key, and that byte starts the next.
    return is_final(at[i]) ? i + 1 : i;
}

// The key codes in `bytes`; a key cut off at the end is left there and its
// length returned, unless `last`, when it counts as it stands.
int take_keys(const unsigned char* bytes, int count, bool last)
{
    int i = 0;
    while (i < count) {
        if (bytes[i] != escape) {
            pending[pending_count++] = bytes[i++];
            continue;
        }
        int length = key_length(bytes + i, count - i);
        if (length == 0) {
            if (!last) return count - i;
            length = count - i;
        }
        pending[pending_count++] = length == 1 ? escape : sequence_key;
        i += length;
    }
    return 0;
}

bool fill_from_terminal()
{
    // Not in key mode: in the background, or back in the foreground by the
    // shell's `fg` of a job that was running, which sends no signal; or the
    // terminal refused key mode. One system call a key test while it lasts,
    // none in key mode.
    if (!in_key_mode) {
        enter_key_mode();
        if (!in_key_mode) return false;
    }
    unsigned char bytes[sizeof pending];
    constexpr int first_read = sizeof bytes / 2;
    if (key_fd < 0) {
        pollfd ready{input, POLLIN, 0};
        if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLIN) == 0) return false;
    }
    const int from = key_fd >= 0 ? key_fd : input;
    const ssize_t got = read(from, bytes, first_read);
    if (got <= 0) return false;  // no key pressed: a terminal has no end here
    int count = static_cast<int>(got);
    const int unfinished = take_keys(bytes, count, false);
    if (unfinished > 0) {
        pollfd ready{input, POLLIN, 0};
        int n;
        while ((n = poll(&ready, 1, sequence_wait_ms)) < 0 && errno == EINTR) {
        }
        const int start = count - unfinished;
        count = unfinished;
        for (int i = 0; i < count; ++i) bytes[i] = bytes[start + i];
        if (n > 0) {
            const ssize_t more = read(from, bytes + count, sizeof bytes - static_cast<std::size_t>(count));
            if (more > 0) count += static_cast<int>(more);
        }
        take_keys(bytes, count, true);
    }
    return pending_count > 0;
}

// Reads what standard input has ready without waiting; false when nothing
// is there now.
bool fill()
{
    pending_count = 0;
    pending_next = 0;
    if (input_kind == source::terminal) return fill_from_terminal();
    if (input_kind == source::stream) {
        pollfd ready{input, POLLIN, 0};
        const int n = poll(&ready, 1, 0);
        if (n == 0 || (n < 0 && errno == EINTR)) return false;
        if (n < 0 || (ready.revents & POLLNVAL) != 0) {
            at_end = true;
            return false;
        }
    }
    const ssize_t got = read(input, pending, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    if (got <= 0) {
        at_end = true;
        return false;
    }
    pending_count = 1;
    return true;
}

}  // namespace

void begin_console()
{
    struct stat st;
    if (fstat(input, &st) != 0) {
        at_end = true;  // standard input is closed
        return;
    }
    if (S_ISREG(st.st_mode)) {
        input_kind = source::regular_file;
        return;
    }
    if (!isatty(input)) return;
    own_group = getpgrp();
    key_fd = own_terminal_descriptor(input, O_RDONLY);
    struct stat output;
    waits_for_reader = fstat(1, &output) == 0 && S_ISFIFO(output.st_mode);
    input_kind = source::terminal;
}

void end_console() { leave_key_mode(); }

// Key mode only while the terminal is ours: a background process that set
// the terminal's modes would be stopped by SIGTTOU, and the modes are the
// shell's. The settings it finds are taken each time it comes in, in the
// foreground, so that those of the shell's line editor, which a run
// started in the background would see, are never taken for the
// terminal's.
void enter_key_mode()
{
    if (input_kind != source::terminal) return;
    if (!in_foreground()) {
        in_key_mode = 0;
        changed_settings = 0;  // the shell's now
        return;
    }
    if (waits_for_reader) {
        if (!reader_has_read()) return;
        waits_for_reader = false;
    }
    // No handler may come between the settings set and their record, or it
    // would leave them behind.
    sigset_t every, before;
    sigfillset(&every);
    ::sigprocmask(SIG_BLOCK, &every, &before);
    termios now;
    // Still in key mode with the settings it set (a continue after SIGSTOP,
    // which took nothing back): nothing to do.
    const bool found = ::tcgetattr(input, &now) == 0;
    if (found && !(in_key_mode && changed_settings && same_settings(now, set_settings))) {
        changed_settings = 0;
        bool entered = true;
        if ((now.c_lflag & key_mode_flags) != 0) {
            termios wanted = now;
            wanted.c_lflag &= static_cast<tcflag_t>(~key_mode_flags);
            entered = ::tcsetattr(input, TCSANOW, &wanted) == 0;
            if (entered && ::tcgetattr(input, &set_settings) != 0) set_settings = wanted;
            found_settings = now;
            changed_settings = entered ? 1 : 0;
        }
        if (entered) in_key_mode = 1;
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void leave_key_mode()
{
    if (!in_key_mode) return;
    in_key_mode = 0;
    if (!changed_settings) return;  // it changed nothing: nothing to put back
    changed_settings = 0;
    // On a stop, the shell may see another process of the job stopped
    // first and take the terminal back; its modes are then its own. So are
    // settings that another process has set since.
    termios now;
    if (!in_foreground() || ::tcgetattr(input, &now) != 0 || !same_settings(now, set_settings)) return;
    now.c_lflag = (now.c_lflag & static_cast<tcflag_t>(~key_mode_flags)) | (found_settings.c_lflag & key_mode_flags);
    ::tcflush(input, TCIFLUSH);  // keys not yet read would land in the shell's next command
    ::tcsetattr(input, TCSANOW, &now);
}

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
