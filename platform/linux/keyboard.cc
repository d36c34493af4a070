// SPDX-License-Identifier: MIT
// The keyboard on the host.
//
// On a terminal, the terminal is put in non-canonical mode without echo
// while the run has it in the foreground ("key mode"), so that keys arrive
// as they are pressed. Its settings come back, and keys typed but not yet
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
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "console.h"
#include "keyboard.h"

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

termios saved_settings;  // the terminal's settings as the run found them
termios key_settings;
volatile sig_atomic_t in_key_mode = 0;

// Key codes read but not yet taken.
unsigned char pending[128];
int pending_count = 0;
int pending_next = 0;

pid_t own_group = 0;  // the process group, which no other process can change once we run

// Async-signal-safe.
bool in_foreground() { return ::tcgetpgrp(input) == own_group; }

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
    const ssize_t got = read(input, bytes, first_read);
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
            const ssize_t more = read(input, bytes + count, sizeof bytes - static_cast<std::size_t>(count));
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
    if (!isatty(input) || tcgetattr(input, &saved_settings) != 0) return;
    own_group = getpgrp();
    key_settings = saved_settings;
    key_settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    key_settings.c_cc[VMIN] = 0;  // a read returns at once, with or without a key
    key_settings.c_cc[VTIME] = 0;
    input_kind = source::terminal;
}

void end_console() { leave_key_mode(); }

// Key mode only while the terminal is ours: a background process that set
// the terminal's modes would be stopped by SIGTTOU, and the modes are the
// shell's.
void enter_key_mode()
{
    if (input_kind != source::terminal) return;
    if (!in_foreground()) {
        in_key_mode = 0;
        return;
    }
    if (::tcsetattr(input, TCSANOW, &key_settings) == 0) in_key_mode = 1;
}

void leave_key_mode()
{
    if (!in_key_mode) return;
    in_key_mode = 0;
    // On a stop, the shell may see another process of the job stopped
    // first and take the terminal back; its modes are then its own.
    if (!in_foreground()) return;
    ::tcflush(input, TCIFLUSH);  // keys not yet read would land in the shell's next command
    ::tcsetattr(input, TCSANOW, &saved_settings);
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
