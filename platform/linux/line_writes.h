// SPDX-License-Identifier: MIT
// Blocks of whole lines (the trace's position lines, the record's rows)
// written to a descriptor so that a signal that ends the run, whenever it
// comes, leaves only whole lines there, each once.
//
// A regular file, or a device such as /dev/null, takes a block in one
// write, which no signal cuts short. A pipe, a FIFO, a socket or a
// terminal may make a write wait on its reader; there a block goes out in
// pieces of at most PIPE_BUF bytes, each ending a line, since a pipe takes
// such a piece whole or not at all. A write is made between begin_guarded_write() and
// end_guarded_write() (signals.h): a signal that ends the run and comes
// meanwhile breaks off a write that waits, and acts once the writer knows
// what went out.
#ifndef SEEKRIG_LINUX_LINE_WRITES_H
#define SEEKRIG_LINUX_LINE_WRITES_H

#include <cstddef>

struct line_destination {
    int fd = -1;
    bool piecewise = false;  // written in pieces that each end a line
};

// The destination for an open descriptor, by its kind.
line_destination line_destination_for(int fd);

// Writes data[done, length) from the program's side, advancing `done`
// after each write: restarts an interrupted write and finishes a partial
// one, waits out a descriptor left non-blocking. 0 once all is written;
// EINTR when a signal that ends the run broke it off; else the errno of
// the failure. The caller guards it (begin_guarded_write()).
int write_lines(const line_destination& to, const char* data, std::size_t length, std::size_t& done);

// From a signal handler (async-signal-safe): the whole lines of
// data[0, length), as long as the destination takes them within a short
// wait; a reader that has stopped reading gets no more, so that the run
// still ends at once. The number of bytes written, at a line's end.
std::size_t write_lines_from_signal(const line_destination& to, const char* data, std::size_t length);

// The end of the last whole line in data[0, length): 0 when none ends there.
std::size_t whole_lines(const char* data, std::size_t length);

// A descriptor of the seekrig's own for the terminal that `fd` is, opened
// again with `access` (O_RDONLY, O_WRONLY) and O_NONBLOCK: its reads and
// writes never wait, whatever another process sharing the terminal does
// to its settings, and the flag touches no descriptor that the shell or a
// pager shares. -1 when the terminal has no name that opens it.
int own_terminal_descriptor(int fd, int access);

// Writes data[0, length) to the non-blocking descriptor `fd` (or, when
// `fd` may block, after a poll for room before each write) within the
// patience a signal handler has: a terminal whose output is stopped
// (Ctrl-S) or a reader that has stopped gets no more. Async-signal-safe.
// 0 when all of it was written, ETIMEDOUT when the patience ran out, else
// the errno of the failure.
int write_within_patience(int fd, const char* data, std::size_t length);

#endif
