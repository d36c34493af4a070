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
//
// Standard output that is not a terminal is held in a buffer of the
// host's own and goes out in whole lines only: the end of a line that the
// buffer cuts off waits for the next write (`carry`). So a signal that
// ends the run can write out every whole line held, from its handler,
// and the descriptor never holds part of a line.
#include "streams.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "line_writes.h"
#include "messages.h"
#include "signals.h"

namespace {

struct output_stream {
    line_destination to;
    bool closed_at_start = false;
    int error = 0;  // this stream's first write error; 0 while there is none
};

output_stream standard_output{{1, false}};
output_stream standard_error{{2, false}};
int first_error = 0;  // the first of either stream
unsigned long long output_written = 0;  // the bytes that standard output's descriptor took

void (*clear_before_error)() = nullptr;  // see before_standard_error_writes()

FILE* original_stdout = nullptr;
FILE* original_stderr = nullptr;

// A run writes 5409 lines of 80 bytes, 423 KiB. Through a buffer of
// stdio's BUFSIZ (8 KiB) that is 53 writes; with 16 KiB it is 27, and a
// paced run into a pipe still reaches its reader some 200 lines at a time,
// a couple of seconds apart.
constexpr std::size_t redirected_output_buffer = 16 * 1024;

// Standard output's buffer, when it is not a terminal, with room before it
// for the start of a line that a write of the buffer cut off: that start
// and the rest of its line, which stdio puts at the buffer's start next,
// then lie together. A line longer than the room goes out as it comes.
constexpr std::size_t carry_room = 4096;
char output_area[carry_room + redirected_output_buffer];
char* const output_buffer = output_area + carry_room;
bool output_buffered = false;  // stdout holds its lines in output_buffer

// Shared with the signal handlers. The carried start: the carry_length
// bytes before output_buffer. While the program's side writes standard
// output, output_writing is set and a crash's handler leaves it alone. A
// write of the buffer that a signal broke off leaves what it did not
// write from unwritten_from to unwritten_to.
volatile sig_atomic_t carry_length = 0;
volatile sig_atomic_t output_writing = 0;
const char* volatile unwritten_from = nullptr;
const char* volatile unwritten_to = nullptr;

void record(output_stream& stream, int error)
{
    stream.error = error;
    if (first_error == 0) first_error = error;
}

// Writes data[0, size) whole, guarded until end_write(); the errno of a
// failure, recorded, or EINTR when a signal that ends the run broke it
// off, with the bytes written in `done`.
int write_guarded(output_stream& stream, const char* data, size_t size, std::size_t& done)
{
    begin_guarded_write();
    output_writing = 1;
    const std::size_t before = done;
    const int error = write_lines(stream.to, data, size, done);
    if (&stream == &standard_output) output_written += done - before;
    if (error != 0 && error != EINTR) record(stream, error);
    return error;
}

void end_write()
{
    output_writing = 0;
    end_guarded_write();  // acts on an ending signal that broke the write off
}

// Standard output's buffer, as stdio hands it over: the carried start and
// the buffer's whole lines go out together; the start of a line cut off at
// its end is carried.
int write_buffer(output_stream& stream, size_t size)
{
    const char* const start = output_buffer - carry_length;
    const char* const end = output_buffer + size;
    const char* whole = start + whole_lines(start, static_cast<std::size_t>(end - start));
    if (static_cast<std::size_t>(end - whole) > carry_room) whole = end;
    std::size_t done = 0;
    const int error = write_guarded(stream, start, static_cast<std::size_t>(whole - start), done);
    if (error == EINTR) {
        unwritten_from = start + done;
        unwritten_to = whole;
        end_write();  // ends the process
    }
    const std::size_t tail = static_cast<std::size_t>(end - whole);
    std::memmove(output_buffer - tail, whole, tail);
    carry_length = static_cast<sig_atomic_t>(tail);
    // Handed over: stdio empties the buffer next, and until then a handler
    // must not take what the buffer holds for lines not yet written. No
    // line holds a NUL, and stdio's next line overwrites it.
    output_buffer[0] = '\0';
    end_write();
    return error;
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
    if (size == 0) return 0;
    if (&stream == &standard_error && clear_before_error != nullptr) clear_before_error();
    int error = 0;
    if (&stream == &standard_output && output_buffered && data == output_buffer) {
        error = write_buffer(stream, size);
    } else {
        std::size_t done = 0;
        // What stdio writes past its buffer follows the carried start.
        if (&stream == &standard_output && carry_length > 0) {
            error = write_guarded(stream, output_buffer - carry_length, static_cast<std::size_t>(carry_length), done);
            carry_length = 0;
            end_write();
            done = 0;
        }
        if (error == 0) {
            error = write_guarded(stream, data, size, done);
            end_write();
        }
    }
    if (error != 0) {
        errno = error;
        return 0;
    }
    return static_cast<ssize_t>(size);
}

FILE* stream_through(output_stream& stream, int buffering)
{
    cookie_io_functions_t io{};
    io.write = write_through;
    FILE* file = ::fopencookie(&stream, "w", io);
    // Only the program's one thread writes these streams (the signal
    // handlers write the descriptors, never a stream), so stdio need not
    // take a lock around every line.
    if (file) __fsetlocking(file, FSETLOCKING_BYCALLER);
    if (file && std::setvbuf(file, nullptr, buffering, BUFSIZ) != 0) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

}  // namespace

void begin_standard_streams()
{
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
    standard_output.to = line_destination_for(1);
    standard_error.to = line_destination_for(2);

    original_stdout = stdout;
    original_stderr = stderr;
    // Without memory for a stream, the stdio stream stays, and a failure
    // on it is still reported, without its reason.
    // A terminal keeps its line buffering, so that each position line
    // shows before its read; anything else gets the buffer above.
    if (FILE* out = stream_through(standard_output, ::isatty(1) ? _IOLBF : _IOFBF)) {
        stdout = out;
        if (!::isatty(1)) output_buffered = std::setvbuf(out, output_buffer, _IOFBF, redirected_output_buffer) == 0;
    }
    if (FILE* err = stream_through(standard_error, _IONBF)) stderr = err;
}

void before_standard_error_writes(void (*clear)()) { clear_before_error = clear; }

unsigned long long standard_output_written() { return output_written; }

void end_standard_streams()
{
    std::fflush(stdout);
    std::fflush(stderr);
    // A last line without its end, which only a program that ends one so
    // would leave.
    if (carry_length > 0 && standard_output.error == 0) {
        std::size_t done = 0;
        write_guarded(standard_output, output_buffer - carry_length, static_cast<std::size_t>(carry_length), done);
        carry_length = 0;
        end_write();
    }
    int error = first_error;
    // A stream that could not be replaced at start-up still tells that it
    // failed, if not why.
    if (error == 0 && (std::ferror(stdout) || std::ferror(stderr))) error = EIO;
    // It is lost when standard error is the stream that fails; the status
    // still tells.
    if (error != 0) say(std::string("write error: ") + std::strerror(error));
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
    if (error != 0) ::_exit(1);
}

void write_out_standard_output()
{
    if (!output_buffered || output_writing || standard_output.error != 0) return;
    if (unwritten_from != nullptr) {
        write_lines_from_signal(standard_output.to, unwritten_from, static_cast<std::size_t>(unwritten_to - unwritten_from));
    } else {
        std::size_t held = output_buffer[0] == '\0' ? 0 : __fpending(stdout);
        if (held > redirected_output_buffer) held = 0;
        const char* const start = output_buffer - carry_length;
        write_lines_from_signal(standard_output.to, start, static_cast<std::size_t>(output_buffer + held - start));
    }
    // Nothing more goes out: what was held has gone, and stdio's copy of
    // it must not follow.
    standard_output.error = EPIPE;
}
