// SPDX-License-Identifier: MIT
// Signals that end a run, sent to the built seekrig as a process while
// its trace or its record goes to a file or a pipe: every line and row
// made goes out, whole and once, whatever the signal, a crash signal sent
// from outside too, and even while a write waits on a slow reader; a
// fault of seekrig's own ends it at once, never writing a line twice or
// in part.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "record_format.h"
#include "seekrig_process.h"

extern char** environ;

namespace {

const std::string header(record_format::header);

// A complete run's record's rows without their times (the read's start
// and latency, when the record was opened).

std::string untimed(const std::string& row)
{
    std::vector<std::string> f;
    std::size_t from = 0;
    for (std::size_t comma; (comma = row.find(',', from)) != std::string::npos; from = comma + 1) f.push_back(row.substr(from, comma - from));
    f.push_back(row.substr(from));
    if (f.size() != record_format::move_column_count + record_format::origin_column_count) return "not a row: " + row;
    for (std::size_t timed : {record_format::column("start_us"), record_format::column("latency_us"), record_format::column("started")})
        f[timed].clear();
    std::string untimed_row = f[0];
    for (std::size_t i = 1; i < f.size(); ++i) untimed_row += "," + f[i];
    return untimed_row;
}

const std::vector<std::string>& full_rows()
{
    static const std::vector<std::string> rows = [] {
        const std::string record = temp_folder() + "/signal-full.csv";
        process_run run;
        run.arguments = {"0x80"};
        run.environment = {"SEEKRIG_DEVICE_MAP=" + write_temp_file("signal-full.map", "(hd0) sim\n"), "SEEKRIG_RECORD=" + record};
        run_process(seekrig, run);
        std::vector<std::string> untimed_rows;
        for (const std::string& row : lines_of(slurp(record))) untimed_rows.push_back(untimed(row));
        return untimed_rows;
    }();
    return rows;
}

// The number of whole lines of a trace, which must be the first lines of
// a complete run's, each once; fails the test on anything else.
std::size_t trace_lines(const std::string& trace)
{
    EXPECT_TRUE(trace.empty() || trace.back() == '\n') << "the trace ends inside a line";
    const std::string& full = full_trace();
    const std::size_t differs = static_cast<std::size_t>(
        std::mismatch(trace.begin(), trace.end(), full.begin(), full.begin() + static_cast<std::ptrdiff_t>(std::min(full.size(), trace.size()))).first -
        trace.begin());
    EXPECT_TRUE(trace.size() <= full.size() && differs == trace.size())
        << "the trace is not the start of a complete run's: it differs at byte " << differs << " of " << trace.size();
    return lines_of(trace).size();
}

// The number of rows of a record, which must be its header and the first
// rows of a complete run's, whole, each once; fails the test on anything
// else.
std::size_t record_rows(const std::string& record)
{
    EXPECT_TRUE(!record.empty() && record.back() == '\n') << "the record ends inside a row";
    const std::vector<std::string> lines = lines_of(record);
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return 0;
    EXPECT_EQ(lines[0], header);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (i >= full_rows().size() || untimed(lines[i]) != full_rows()[i]) {
            ADD_FAILURE() << "line " << i + 1 << " is not row " << i << " of a complete run: " << lines[i];
            return i - 1;
        }
    }
    return lines.size() - 1;
}

// A run of seekrig on 0x80 of `map`: standard input /dev/null, standard
// output `out` and the record, when one is asked for, the descriptor
// `record` (as /dev/fd/3) or the file `record_path`; no core dump.
// `in_child` runs in the child just before it starts seekrig.
struct run_setup {
    std::string map;
    int out = -1;
    int record = -1;
    std::string record_path;
    std::function<void()> in_child;
};

pid_t start_seekrig(const run_setup& setup)
{
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("SEEKRIG_", 0) != 0) environment.push_back(entry);
    }
    environment.push_back("SEEKRIG_DEVICE_MAP=" + write_temp_file("signal-run.map", setup.map));
    if (setup.record >= 0) environment.push_back("SEEKRIG_RECORD=/dev/fd/3");
    if (!setup.record_path.empty()) environment.push_back("SEEKRIG_RECORD=" + setup.record_path);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = seekrig, drive = "0x80";
    char* argv[] = {program.data(), drive.data(), nullptr};

    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int null = ::open("/dev/null", O_RDONLY);
    const int out = ::fcntl(setup.out, F_DUPFD, 10);
    const int record = setup.record >= 0 ? ::fcntl(setup.record, F_DUPFD, 10) : -1;
    ::dup2(null, 0);
    ::dup2(out, 1);
    if (record >= 0) ::dup2(record, 3);
    for (int fd = 4; fd < 1024; ++fd) ::close(fd);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (setup.in_child) setup.in_child();
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
}

// seekrig started on `map`, its standard output the file at `path`.
pid_t start_writing_to(const std::string& map, const std::string& path)
{
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return -1;
    run_setup setup;
    setup.map = map;
    setup.out = out;
    const pid_t pid = start_seekrig(setup);
    ::close(out);
    return pid;
}

// Whether `done` comes true within about `seconds`, looked at every
// millisecond.
bool within(double seconds, const std::function<bool()>& done)
{
    for (int i = 0; i < seconds * 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// The system call that `pid` is in, by its number; -1 when it is in none.
long system_call_of(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    std::string first;
    if (!(file >> first) || first == "running") return -1;
    return std::strtol(first.c_str(), nullptr, 10);
}

#if defined(__x86_64__)
constexpr long write_call = SYS_write;
constexpr long sleep_call = SYS_clock_nanosleep;
#else
constexpr long write_call = -2;
constexpr long sleep_call = -2;
#endif

// A reader of a pipe's other end, on a thread: `held` until released, then
// `piece` bytes at a time with `pause` between them, to the end.
class pipe_reader {
public:
    pipe_reader(int fd, bool held, std::size_t piece = 65536, std::chrono::microseconds pause = {})
        : fd_(fd), held_(held), thread_([this, piece, pause] {
              while (held_) std::this_thread::sleep_for(std::chrono::microseconds(100));
              std::vector<char> chunk(piece);
              for (;;) {
                  const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
                  if (n < 0 && errno == EINTR) continue;
                  if (n <= 0) break;
                  got_.append(chunk.data(), static_cast<std::size_t>(n));
                  if (pause.count() > 0) std::this_thread::sleep_for(pause);
              }
          })
    {
    }
    ~pipe_reader()
    {
        held_ = false;
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    void release() { held_ = false; }
    // Everything, once the writers have gone.
    const std::string& all()
    {
        held_ = false;
        thread_.join();
        return got_;
    }

private:
    int fd_;
    std::atomic<bool> held_;
    std::string got_;
    std::thread thread_;
};

struct pipe_ends {
    int read = -1, write = -1;
    pipe_ends()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            read = ends[0];
            write = ends[1];
        }
    }
};

int wait_for_end(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The signal that ended a process, or -1 when it exited.
int ending_signal(int status) { return WIFSIGNALED(status) ? WTERMSIG(status) : -1; }

std::string signal_name(int number)
{
    if (number >= SIGRTMIN && number <= SIGRTMAX) return "SIGRTMIN+" + std::to_string(number - SIGRTMIN);
    return sigabbrev_np(number) ? std::string("SIG") + sigabbrev_np(number) : std::to_string(number);
}

// Every real-time signal ends a run as the others do: the lines held for
// a trace in a file go out first, and the run ends by the signal. A read's
// wait is where it comes, so at least one line has been made.
TEST(EndingSignal, EveryRealTimeSignalWritesOutTheLinesMade)
{
    for (const int number : {SIGRTMIN, SIGRTMIN + 1, SIGRTMAX - 1, SIGRTMAX}) {
        SCOPED_TRACE(signal_name(number));
        const std::string trace = temp_folder() + "/real-time.trace";
        const pid_t pid = start_writing_to("(hd0) sim sectors=100000 delay=10000\n", trace);
        ASSERT_GT(pid, 0);
        // In a read's wait, or where that cannot be seen, some way into the run.
        if (sleep_call >= 0) {
            EXPECT_TRUE(within(20, [&] { return system_call_of(pid) == sleep_call; })) << "seekrig never waits in a read";
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        ::kill(pid, number);
        EXPECT_EQ(ending_signal(wait_for_end(pid)), number);
        EXPECT_GT(trace_lines(slurp(trace)), 0u);
    }
}

// Where a run's lines go that a reader on a pipe takes: the trace
// (standard output) or the record.
enum class piped { trace, record };

// A run on a fast drive whose trace or record (`which`) goes to a pipe,
// the other to a file; `in_child` as run_setup's. pid is -1 when it could
// not start.
struct piped_run {
    piped which;
    pipe_ends pipe;
    const std::string trace_file = temp_folder() + "/piped.trace";
    const std::string record_file = temp_folder() + "/piped.csv";
    pid_t pid = -1;

    explicit piped_run(piped which_one, std::function<void()> in_child = {}) : which(which_one)
    {
        const int file = ::open(trace_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        run_setup setup;
        setup.map = "(hd0) sim\n";
        setup.out = which == piped::trace ? pipe.write : file;
        if (which == piped::record) setup.record = pipe.write;
        else setup.record_path = record_file;
        setup.in_child = std::move(in_child);
        if (pipe.read >= 0 && file >= 0) pid = start_seekrig(setup);
        ::close(pipe.write);
        if (file >= 0) ::close(file);
    }
    // The trace and the record, one of them what the pipe's reader got.
    std::string trace(const std::string& got) const { return which == piped::trace ? got : slurp(trace_file); }
    std::string record(const std::string& got) const { return which == piped::record ? got : slurp(record_file); }
};

// A piped_run; the pipe's reader takes `piece` bytes at a time with `pause`
// between, and holds off reading until the run waits in a write to it
// when `hold` is set. Once the run waits in that write (or, where that
// cannot be seen, half a second in), `number` is sent to it. What the
// reader got and what the file holds must be whole, each line and row
// once; and every move made has its line and its row: the trace holds as
// many lines as the record rows, or one more (the move whose line was
// made and whose row was not yet).
void expect_every_line_made(piped which, int number, bool hold, std::size_t piece = 65536,
                            std::chrono::microseconds pause = {})
{
    piped_run run(which);
    const pid_t pid = run.pid;
    ASSERT_GT(pid, 0);
    pipe_reader reader(run.pipe.read, hold, piece, pause);
    if (write_call >= 0) {
        EXPECT_TRUE(within(20, [&] { return system_call_of(pid) == write_call; })) << "seekrig never waits in a write";
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ::kill(pid, number);
    reader.release();
    EXPECT_EQ(ending_signal(wait_for_end(pid)), number);
    const std::string& got = reader.all();
    const std::size_t lines = trace_lines(run.trace(got));
    const std::size_t rows = record_rows(run.record(got));
    EXPECT_GT(rows, 0u);
    EXPECT_LT(rows, moves_per_run) << "the run ended before the signal";
    EXPECT_TRUE(lines == rows || lines == rows + 1) << lines << " lines, " << rows << " rows";
}

// A crash signal sent from outside while a write of the trace or the
// record waits on a reader that has stopped reading: the write is broken
// off, and every line and row made goes out once the reader reads again,
// as for any other ending signal (SIGTERM here beside them).
TEST(EndingSignal, ACrashSignalSentDuringAWaitingWriteWritesOutEveryLineMade)
{
    for (const piped which : {piped::trace, piped::record}) {
        for (const int number : {SIGTERM, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) {
            SCOPED_TRACE(std::string(which == piped::trace ? "trace" : "record") + " through a pipe, " + signal_name(number));
            expect_every_line_made(which, number, true);
        }
    }
}

// A reader that is slow but alive (1 KiB every 5 ms) gets every row
// and line made when SIGTERM ends the run while a write to it waits: the
// handler waits for it to take each piece.
TEST(EndingSignal, ASlowReaderStillGetsEveryLineMade)
{
    for (const piped which : {piped::trace, piped::record}) {
        SCOPED_TRACE(which == piped::trace ? "trace" : "record");
        expect_every_line_made(which, SIGTERM, false, 1024, std::chrono::milliseconds(5));
    }
}

// A seccomp filter in the child that makes a write(fd, ..., count) system
// call fail with SIGSYS (SECCOMP_RET_TRAP), a fault of seekrig's own as a
// crash is: the call is not made and the handler runs at once. It picks
// the writes to standard output, or else to any descriptor past 2, of
// `from` to `below` bytes. False when the filter cannot be set.
bool trap_writes(bool to_standard_output_only, uint32_t from, uint32_t below)
{
    // Loads of the system call's number, architecture and arguments
    // (their low 32 bits, which hold a descriptor and a count here).
    constexpr uint32_t nr = offsetof(seccomp_data, nr);
    constexpr uint32_t arch = offsetof(seccomp_data, arch);
    constexpr uint32_t fd = offsetof(seccomp_data, args[0]);
    constexpr uint32_t count = offsetof(seccomp_data, args[2]);
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arch),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, nr),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_write, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, fd),
    };
    if (to_standard_output_only) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 1, 1, 0));
    } else {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, 2, 1, 0));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, count));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, from, 1, 0));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, below, 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Whether this machine lets a process set a seccomp filter.
bool seccomp_filters_allowed()
{
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(trap_writes(true, 1, 2) ? 0 : 1);
    const int status = wait_for_end(pid);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A fault of seekrig's own in the middle of a write (here a SIGSYS from a
// seccomp filter that traps the write's system call) ends the run at
// once: it is never held for the write to go on, and the handler never
// writes again what the write had begun; whatever reached the reader is
// whole lines and rows, each once.
TEST(EndingSignal, AFaultOfItsOwnDuringAWriteEndsTheRunAtOnceWithWholeLines)
{
#if !defined(__x86_64__)
    GTEST_SKIP() << "the filter here is written for x86-64";
#endif
    if (!seccomp_filters_allowed()) GTEST_SKIP() << "this machine refuses seccomp filters";
    const struct {
        const char* what;
        piped which;
        std::function<bool()> filter;
    } cases[] = {
        // Every piece of a trace of whole lines to a pipe is 51 lines of
        // 80 bytes: its first write traps.
        {"the trace's first write", piped::trace, [] { return trap_writes(true, 51 * 80, 51 * 80 + 1); }},
        // The record's pieces to a pipe are whole rows of up to 4096
        // bytes: the header line and the full pieces pass, and the short
        // piece that ends a block traps, after the block's others have
        // gone out. (A sanitizer's own writes of 16 bytes pass too.)
        {"the record's short piece", piped::record,
         [] { return trap_writes(false, static_cast<uint32_t>(record_format::header.size()) + 2, 3500); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        piped_run run(c.which, [&c] {
            if (!c.filter()) ::_exit(126);
        });
        ASSERT_GT(run.pid, 0);
        pipe_reader reader(run.pipe.read, false);
        const int status = wait_for_end(run.pid);
        EXPECT_EQ(ending_signal(status), SIGSYS) << status;
        const std::string& got = reader.all();
        trace_lines(run.trace(got));
        if (c.which == piped::record) {
            EXPECT_GT(record_rows(run.record(got)), 0u);
        }
    }
}

// The CPU time that a process has used, in clock ticks (user and system,
// from /proc/PID/stat).
long cpu_ticks(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> f;
    for (std::string field; fields >> field;) f.push_back(field);
    // After the name: the state, the field third of all; utime and stime
    // are the fourteenth and fifteenth.
    return f.size() > 12 ? std::stol(f[11]) + std::stol(f[12]) : -1;
}

char state_of(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : '?';
}

// A paced run stopped from outside for over a second, twice, inside a
// read's wait, then continued: its reads go on sleeping through their
// wait, as before the stop, rather than watching the clock for it. The
// wake-up that the stop made late by a second is not taken as a lateness
// to wake early by. Over two seconds after it the run uses a small part
// of the processor time that a read watching the clock would (a bound
// of a quarter, against the few percent of a paced run, and the whole of
// it when every wait is watched).
TEST(PacedRun, AStopAndAContinueLeaveTheReadsSleeping)
{
    const pid_t pid = start_writing_to("(hd0) sim pace=7200rpm\n", "/dev/null");
    ASSERT_GT(pid, 0);
    // The first stop inside a read's wait (where that can be seen); the
    // second one there too when the reads still sleep.
    for (int stop = 0; stop < 2; ++stop) {
        if (sleep_call >= 0) {
            const bool waits = within(stop == 0 ? 20 : 1, [&] { return system_call_of(pid) == sleep_call; });
            if (stop == 0) {
                ASSERT_TRUE(waits) << "seekrig never waits in a read";
            }
        }
        ::kill(pid, SIGSTOP);
        ASSERT_TRUE(within(5, [&] { return state_of(pid) == 'T'; })) << "seekrig does not stop";
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        ::kill(pid, SIGCONT);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const long before = cpu_ticks(pid);
    const auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long after = cpu_ticks(pid);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    ::kill(pid, SIGTERM);
    EXPECT_EQ(ending_signal(wait_for_end(pid)), SIGTERM) << "the run ended before it was measured";
    ASSERT_GE(before, 0);
    const double ticks = seconds * static_cast<double>(::sysconf(_SC_CLK_TCK));
    EXPECT_LT(static_cast<double>(after - before), ticks / 4) << after - before << " ticks of processor time in " << ticks;
}

}  // namespace
