// SPDX-License-Identifier: MIT
// Standard output and standard error on the host.
//
// The program writes its trace with puts and its status lines with
// fprintf, and rightly looks at no result: a failed write must not cut
// the drive's exercise short. Whether every byte arrived is the host's to
// tell, once, at exit. So both streams write through a cookie stream whose
// write restarts what a signal interrupts, finishes partial writes, waits
// out a non-blocking descriptor, and keeps the first error with its errno;
// glibc's own stream would drop its buffer on an EINTR and forget why a
// write failed.
#include "streams.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct output_stream {
    int fd;
    bool closed_at_start = false;
    int error = 0;  // this stream's first write error; 0 while there is none
};

output_stream standard_output{1};
output_stream standard_error{2};
int first_error = 0;  // the first of either stream
bool failed_at_exit = false;  // see fail_at_exit()

FILE* original_stdout = nullptr;
FILE* original_stderr = nullptr;

void record(output_stream& stream, int error)
{
    stream.error = error;
    if (first_error == 0) first_error = error;
}

// The cookie stream's write: all of `size` bytes, or 0 after an error. A
// stream that has failed once writes no more, so that what follows a lost
// piece of the trace never passes for a whole one.
ssize_t write_through(void* cookie, const char* data, size_t size)
{
    output_stream& stream = *static_cast<output_stream*>(cookie);
    if (stream.error == 0 && stream.closed_at_start) record(stream, EBADF);
    if (stream.error != 0) {
        errno = stream.error;
        return 0;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(stream.fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor left non-blocking by whoever started us: wait
            // until it takes more.
            pollfd ready{stream.fd, POLLOUT, 0};
            ::poll(&ready, 1, -1);
            continue;
        }
        record(stream, n < 0 ? errno : EIO);
        errno = stream.error;
        return 0;
    }
    return static_cast<ssize_t>(size);
}

FILE* stream_through(output_stream& stream, int buffering)
{
    cookie_io_functions_t io{};
    io.write = write_through;
    FILE* file = ::fopencookie(&stream, "w", io);
    if (file && std::setvbuf(file, nullptr, buffering, BUFSIZ) != 0) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

// Registered first, so that it runs last of the exit handlers: after the
// terminal's settings are back and before stdio's own flush, which then
// finds nothing left.
void report_write_error()
{
    std::fflush(stdout);
    std::fflush(stderr);
    int error = first_error;
    // A stream that could not be replaced at start-up still tells that it
    // failed, if not why.
    if (error == 0 && (std::ferror(stdout) || std::ferror(stderr))) error = EIO;
    // Back to the streams that stdio knows, so that nothing written after
    // this point reaches a closed one, and no block stays allocated.
    if (original_stdout && stdout != original_stdout) {
        FILE* replaced = stdout;
        stdout = original_stdout;
        std::fclose(replaced);
    }
    if (original_stderr && stderr != original_stderr) {
        FILE* replaced = stderr;
        stderr = original_stderr;
        std::fclose(replaced);
    }
    if (error == 0) {
        if (failed_at_exit) ::_exit(1);
        return;
    }
    // Straight to the descriptor: one write of the whole line. It is lost
    // when standard error is the stream that fails; the status still tells.
    char line[160];
    const int length = std::snprintf(line, sizeof line, "seekrig: write error: %s\n", std::strerror(error));
    if (length > 0) {
        const size_t bytes = static_cast<size_t>(length) < sizeof line ? static_cast<size_t>(length) : sizeof line - 1;
        ssize_t n;
        do {
            n = ::write(2, line, bytes);
        } while (n < 0 && errno == EINTR);
    }
    ::_exit(1);
}

// A run writes 5409 lines of 80 bytes, 423 KiB. Through a buffer of
// stdio's BUFSIZ (8 KiB) that is 53 writes; with 16 KiB it is 27, and a
// paced run into a pipe still reaches its reader some 200 lines at a time,
// a couple of seconds apart.
constexpr std::size_t redirected_output_buffer = 16 * 1024;

char output_buffer[redirected_output_buffer];

}  // namespace

void fail_at_exit() { failed_at_exit = true; }

void buffer_standard_output()
{
    if (::isatty(STDOUT_FILENO)) return;
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
}

void begin_standard_streams()
{
    static bool begun = false;
    if (begun) return;
    begun = true;

    // In order, so that each open takes the lowest free descriptor: the
    // closed one.
    output_stream* streams[] = {nullptr, &standard_output, &standard_error};
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
        if (streams[fd]) streams[fd]->closed_at_start = true;
    }

    original_stdout = stdout;
    original_stderr = stderr;
    // Without memory for a stream, the stdio stream stays, and a failure
    // on it is still reported, without its reason.
    if (FILE* out = stream_through(standard_output, ::isatty(1) ? _IOLBF : _IOFBF)) stdout = out;
    buffer_standard_output();
    if (FILE* err = stream_through(standard_error, _IONBF)) stderr = err;
    std::atexit(report_write_error);
}
