// SPDX-License-Identifier: MIT
// The host's one policy for signals, the same on a terminal and off one.
//
// Every signal whose default action ends the process (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, ..., the real-time
// signals, and the crash signals SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// SIGTRAP, SIGSYS) first writes out what the run has made and not yet
// written (the whole position lines held for standard output, the
// record's whole rows), then puts the terminal's settings back where
// seekrig changed them, then ends the process with the signal's default
// action: its usual status and, for a crash, its core dump. SIGTSTP puts
// the settings back and stops; whatever continues the process, key mode
// comes back when seekrig has the terminal in the foreground. A signal
// that came in ignored stays ignored, but for SIGPIPE, set to its default
// first: a reader of standard output that has gone ends the run quietly.
// SIGXFSZ is ignored, so that a write past the file size limit is a write
// error like any other.
// The handlers run on a stack of their own, so that a crash of a stack
// that has run out is handled too.
#ifndef SEEKRIG_LINUX_SIGNALS_H
#define SEEKRIG_LINUX_SIGNALS_H

// Installs the handlers. Called once at start-up, after the terminal's
// settings are known (begin_console()).
void begin_signal_policy();

// Adds what an ending signal writes out, in the order added: functions
// that make only async-signal-safe calls and write nothing twice. At most
// four.
void write_out_on_ending_signal(void (*write_out)());

// What a stop (SIGTSTP) takes off the terminal before the process stops,
// so that the shell's "Stopped" line stands alone: an async-signal-safe
// function; one at most.
void clear_on_stop(void (*clear)());

// A write of lines or rows that a signal must not leave half-known (see
// line_writes.h). Between the two calls, a signal that ends the run, but
// for a crash that the program brought on itself (a fault, abort()), is
// held: it breaks off a system call that waits (EINTR), and
// end_guarded_write() then acts on it, writing out and ending the process;
// so a writer learns what its write did before a handler writes the rest.
// A crash signal sent from outside (kill -SEGV) is held the same way.
void begin_guarded_write();
void end_guarded_write();

// Whether an ending signal is held for end_guarded_write(): a writer stops
// retrying an interrupted write and ends its guard.
bool ending_signal_waits();

// Between the two calls, a reader that has gone makes a write of the
// process's own fail with EPIPE, an error for the writer to tell, and the
// SIGPIPE the kernel raises for it does not end the run (the record's
// writes; standard output's reader that goes still ends it quietly). A
// SIGPIPE that another process sends ends the run as before.
void begin_write_taking_pipe_as_error();
void end_write_taking_pipe_as_error();

#endif
