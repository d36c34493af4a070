// SPDX-License-Identifier: MIT
// The record's file on the host: its rows (record.cc) wait in a buffer and
// go out in blocks of whole rows, from the program's side and from the
// handler of a signal that ends the run.
#include "record_writer.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "line_writes.h"
#include "messages.h"
#include "record.h"
#include "record_output.h"
#include "signals.h"

namespace {

// Rows wait here and go out in blocks of about this size.
constexpr std::size_t buffer_size = 64 * 1024;
char buffer[buffer_size];

// Shared with the signal handlers: the bytes of whole rows in the buffer,
// and how many of those have been written. A row is formatted past
// `complete` first and counts once `complete` moves over it. While the
// program's side writes rows, `writing` is set and a handler leaves them
// to it (see signals.h).
volatile sig_atomic_t complete = 0;
volatile sig_atomic_t written = 0;
volatile sig_atomic_t writing = 0;
line_destination destination;  // fd -1 until the record is open
std::string record_path;

// Writes the buffered rows from the program's side. An ending signal that
// comes meanwhile breaks off a write that waits and acts once `written`
// tells what went out; so no row is written twice, or in part.
int write_rows()
{
    begin_guarded_write();
    writing = 1;
    const std::size_t from = static_cast<std::size_t>(written);
    std::size_t done = from;
    // A pipe, FIFO or socket whose reader has gone fails the write with
    // EPIPE, a record's write error like any other, rather than ending the
    // run by the SIGPIPE the write raises.
    begin_write_taking_pipe_as_error();
    const int error = write_lines(destination, buffer, static_cast<std::size_t>(complete), done);
    end_write_taking_pipe_as_error();
    if (error != 0 && error != EINTR) take_back_torn_row(destination.fd, buffer + from, done - from);
    written = static_cast<sig_atomic_t>(done);
    if (error == 0) {
        written = 0;
        complete = 0;
    }
    writing = 0;
    end_guarded_write();
    return error;
}

// A record that can no longer be written ends the run: one line, status 1.
void write_rows_or_end()
{
    const int error = write_rows();
    if (error == 0) return;
    destination.fd = -1;
    say_about(record_path, std::strerror(error));
    std::exit(1);
}

}  // namespace

bool record_open(const char* path, const record_guard& guard, bool passes)
{
    std::string reason;
    const int fd = open_record_output(path, guard, reason);
    if (fd < 0) {
        say_about(path, reason);
        return false;
    }
    record_path = path;
    destination = line_destination_for(fd);
    // The header goes out at once, so that a record that cannot be written
    // (a full file system, /dev/full) refuses the run before its first move.
    // When the record was opened, in UTC, for its first row.
    char started[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (::gmtime_r(&now, &utc) == nullptr || std::strftime(started, sizeof started, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) started[0] = '\0';
    complete = static_cast<sig_atomic_t>(record_begin(buffer, passes, started));
    const int error = write_rows();
    if (error != 0) {
        say_about(record_path, std::strerror(error));
        ::close(fd);
        destination.fd = -1;
        return false;
    }
    return true;
}

char* record_row_space(std::size_t longest)
{
    if (destination.fd < 0) return nullptr;
    if (static_cast<std::size_t>(complete) + longest > buffer_size) write_rows_or_end();
    return buffer + complete;
}

void record_row_done(const char* end) { complete = static_cast<sig_atomic_t>(end - buffer); }

bool record_close()
{
    const int fd = destination.fd;
    if (fd < 0) return true;
    int error = write_rows();
    destination.fd = -1;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) return true;
    say_about(record_path, std::strerror(error));
    return false;
}

void record_write_from_signal()
{
    if (destination.fd < 0 || writing) return;
    const int saved_errno = errno;
    const sig_atomic_t from = written;
    const sig_atomic_t to = complete;
    if (to > from) {
        const std::size_t done = write_lines_from_signal(destination, buffer + from, static_cast<std::size_t>(to - from));
        take_back_torn_row(destination.fd, buffer + from, done);
        written = static_cast<sig_atomic_t>(from + static_cast<sig_atomic_t>(done));
    }
    // Nothing more goes out: a handler ends the run.
    destination.fd = -1;
    errno = saved_errno;
}
