// SPDX-License-Identifier: MIT
#include "signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "keyboard.h"

namespace {

// Every signal whose default action ends the process, but for the real-
// time ones (added in a loop) and SIGXFSZ, which is ignored.
constexpr int ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                                  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                                  SIGVTALRM, SIGPROF, SIGIO, SIGPWR,  SIGSYS};

// Those that a fault of the program itself raises.
bool is_crash(int number)
{
    return number == SIGSEGV || number == SIGBUS || number == SIGFPE || number == SIGILL || number == SIGTRAP ||
           number == SIGABRT || number == SIGSYS;
}

// A crash signal that the program brought on itself, by a fault (the
// kernel's, si_code > 0) or by a call of its own (abort, raise): never
// held, since the faulting instruction would only fault again and abort
// would go on to end the process unhandled. One sent from outside
// (kill -SEGV) is held like any other ending signal, so that a write
// that waits is broken off and every line made still goes out.
bool own_crash(int number, const siginfo_t* info)
{
    return is_crash(number) && (info->si_code > 0 || info->si_pid == ::getpid());
}

constexpr int most_write_outs = 4;
void (*write_outs[most_write_outs])() = {};
int write_out_count = 0;
void (*stop_clear)() = nullptr;

volatile sig_atomic_t guard_depth = 0;
volatile sig_atomic_t held_signal = 0;
// Set while a write takes a reader that has gone as an error (EPIPE), not
// as SIGPIPE: the record's, not standard output's.
volatile sig_atomic_t pipe_is_an_error = 0;

// Every signal with a handler here, and SIGTTOU: blocked while a handler
// runs, so that one handler never interrupts another, and so that a
// handler which loses the terminal to the shell between its check and its
// tcsetattr is not stopped inside the handler.
sigset_t handled;

// Async-signal-safe calls only, from here to the handlers' end.

// The handler for `number`, or one that is told of the signal's origin
// (`informed`); the action it replaces in `before`, when asked. False
// when the signal cannot be handled.
bool set_action(int number, void (*handler)(int), bool restart, struct sigaction* before = nullptr,
                void (*informed)(int, siginfo_t*, void*) = nullptr)
{
    struct sigaction action {};
    if (informed != nullptr) action.sa_sigaction = informed;
    else action.sa_handler = handler;
    action.sa_mask = handled;
    // On a stack of its own, so that a crash of a stack that has run out
    // still restores the terminal. A stop and a continue restart what they
    // interrupt (a blocked write carries on, losing nothing); an ending
    // signal's handler returns only while a write is guarded, whose
    // system call it breaks off.
    action.sa_flags = SA_ONSTACK | (restart ? SA_RESTART : 0) | (informed != nullptr ? SA_SIGINFO : 0);
    return ::sigaction(number, &action, before) == 0;
}

// Delivers `number` again with its default action, unblocked, so that it
// acts at once: ends the process, or stops it until it is continued.
void act_by_default(int number)
{
    set_action(number, SIG_DFL, true);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, number);
    ::sigprocmask(SIG_UNBLOCK, &just, nullptr);
    ::raise(number);
}

// Writes out, puts the terminal back and ends the process by `number`.
// With every handled signal blocked, so that nothing is written twice;
// called from a handler or from end_guarded_write().
void end_by(int number)
{
    ::sigprocmask(SIG_BLOCK, &handled, nullptr);
    for (int i = 0; i < write_out_count; ++i) write_outs[i]();
    leave_key_mode();
    act_by_default(number);
    // A crash signal sent with kill ended the process above; one raised by
    // a fault comes back here, and the faulting instruction, run again,
    // ends the process with the default action now in place.
}

void on_ending_signal(int number, siginfo_t* info, void*)
{
    if (guard_depth > 0 && !own_crash(number, info)) {
        held_signal = number;
        return;
    }
    end_by(number);
}

// SIGPIPE: that of a write of this process's own to a reader that has
// gone comes from the kernel with the process's own pid; while a write
// takes that as an error, it is let go, and the write fails with EPIPE.
// One that another process sends ends the run as any ending signal.
void on_pipe_signal(int number, siginfo_t* info, void* context)
{
    if (pipe_is_an_error && info != nullptr && info->si_code == SI_USER && info->si_pid == ::getpid()) return;
    on_ending_signal(number, info, context);
}

void on_stop(int number)
{
    const int saved_errno = errno;
    if (stop_clear != nullptr) stop_clear();
    leave_key_mode();
    act_by_default(number);  // stopped here until continued
    set_action(number, on_stop, true);
    // The kernel discards the stop of an orphaned process group (no shell
    // left to continue it): then no SIGCONT brings key mode back.
    enter_key_mode();
    errno = saved_errno;
}

// Whatever stopped the process, SIGSTOP included, and whatever the shell did
// with the terminal meanwhile.
void on_continue(int)
{
    const int saved_errno = errno;
    enter_key_mode();
    errno = saved_errno;
}

// One system call a signal: the handler goes in, and one that came in
// ignored is put back (the signals are blocked meanwhile, and a signal
// that is ignored while it waits is discarded).
void install(int number, void (*handler)(int), bool restart, void (*informed)(int, siginfo_t*, void*) = nullptr)
{
    struct sigaction before;
    if (!set_action(number, handler, restart, &before, informed)) return;
    if (before.sa_handler == SIG_IGN && handler != on_continue) ::sigaction(number, &before, nullptr);
}

// The handlers' stack (see set_action).
alignas(16) char signal_stack[64 * 1024];

}  // namespace

void begin_signal_policy()
{
    stack_t alternate{};
    alternate.ss_sp = signal_stack;
    alternate.ss_size = sizeof signal_stack;
    ::sigaltstack(&alternate, nullptr);

    sigemptyset(&handled);
    for (int number : ending_signals) sigaddset(&handled, number);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) sigaddset(&handled, number);
    sigaddset(&handled, SIGTSTP);
    sigaddset(&handled, SIGCONT);
    sigaddset(&handled, SIGTTOU);

    // A reader of standard output that has gone ends the run quietly, as
    // it ends other tools, even when SIGPIPE came in ignored.
    ::signal(SIGPIPE, SIG_DFL);
    // A write past the file size limit (ulimit -f) fails with EFBIG and is
    // reported as any other write error, instead of the signal killing the
    // run without a word in the middle of a row.
    ::signal(SIGXFSZ, SIG_IGN);

    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &handled, &before);
    // SIGPIPE is told what sent it: the record's own write to a reader
    // that has gone, or another process.
    for (int number : ending_signals) install(number, nullptr, false, number == SIGPIPE ? on_pipe_signal : on_ending_signal);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) install(number, nullptr, false, on_ending_signal);
    install(SIGTSTP, on_stop, true);
    install(SIGCONT, on_continue, true);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void write_out_on_ending_signal(void (*write_out)())
{
    if (write_out_count == most_write_outs) std::abort();  // the start-up's wiring keeps within it
    write_outs[write_out_count++] = write_out;
}

void clear_on_stop(void (*clear)()) { stop_clear = clear; }

void begin_guarded_write() { guard_depth = guard_depth + 1; }

void end_guarded_write()
{
    guard_depth = guard_depth - 1;
    if (guard_depth == 0 && held_signal != 0) end_by(held_signal);
}

bool ending_signal_waits() { return held_signal != 0; }

void begin_write_taking_pipe_as_error() { pipe_is_an_error = 1; }

void end_write_taking_pipe_as_error() { pipe_is_an_error = 0; }
