// SPDX-License-Identifier: MIT
#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "printable.h"

namespace {

// The temporary being written, for the signal handler to remove: one at
// a time, since the report writes its files one after another.
char temporary_path[PATH_MAX + 32];
volatile sig_atomic_t temporary_made = 0;
// The gnuplot that draws, for the handler to end with the report.
volatile pid_t drawing = 0;

extern "C" void remove_and_end(int signal_number)
{
    if (drawing > 0) ::kill(drawing, SIGKILL);
    if (temporary_made) ::unlink(temporary_path);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);  // delivered, as it would have been, once the handler returns
}

// Every signal whose default action ends a process, the real-time ones
// but for those (added in a loop), and SIGXFSZ, which is ignored.
constexpr int ending_signals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                  SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,  SIGSYS};

// The folder that a path's last component lies in.
std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool same_file(const struct stat& st, const std::vector<record_identity>& records)
{
    for (const record_identity& r : records) {
        if (r.device == st.st_dev && r.inode == st.st_ino) return true;
    }
    return false;
}

}  // namespace

void remove_temporaries_on_signals()
{
    // A write past the file size limit (ulimit -f) fails with EFBIG and is
    // told like any other, the temporary removed, instead of SIGXFSZ ending
    // the report with it left behind.
    ::signal(SIGXFSZ, SIG_IGN);
    auto handle = [](int s) {
        struct sigaction before {};
        sigaction(s, nullptr, &before);
        if (before.sa_handler == SIG_IGN) return;  // nohup's HUP, a background job's INT and QUIT
        struct sigaction handler {};
        handler.sa_handler = remove_and_end;
        sigfillset(&handler.sa_mask);  // one handler at a time
        sigaction(s, &handler, nullptr);
    };
    for (int s : ending_signals) handle(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) handle(s);
}

void end_with_the_report(pid_t child) { drawing = child; }

namespace {

// Why an existing regular file may not be replaced: not writable, as a
// shell's `>` would find (a read-only file, a read-only file system).
// Empty when it may.
std::string not_writable(const std::string& path)
{
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return "";
    return std::strerror(errno);
}

// A symbolic link that names nothing: a file is made new only under its
// own name, never where a link points.
bool link_to_nothing(const std::string& path)
{
    struct stat link;
    return ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
}

const char* const dangling = "a symbolic link to nothing; a file is made new only under its own name";

}  // namespace

bool check_output(const std::string& path, const std::vector<record_identity>& records, std::string& error)
{
    const std::string name = shown(path);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (same_file(st, records)) {
            error = name + ": a record that the report reads, not written over";
            return false;
        }
        if (S_ISREG(st.st_mode)) {
            const std::string why = not_writable(path);
            if (!why.empty()) error = name + ": " + why;
            return why.empty();
        }
        if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return true;
        if (S_ISDIR(st.st_mode)) error = name + ": " + std::strerror(EISDIR);
        else error = name + ": not a regular file or a pipe (" + kind_of(st.st_mode) + ")";
        return false;
    }
    if (errno != ENOENT) {
        error = name + ": " + std::strerror(errno);
        return false;
    }
    if (link_to_nothing(path)) {
        error = name + ": " + dangling;
        return false;
    }
    struct stat folder;
    if (::stat(folder_of(path).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        error = name + ": " + std::strerror(ENOENT);
        return false;
    }
    return true;
}

output_file::~output_file()
{
    abandon();
}

void output_file::abandon()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (temporary_ && temporary_made) {
        ::unlink(temporary_path);
        temporary_made = 0;
    }
    temporary_ = false;
}

bool output_file::fail(int number, std::string& error)
{
    error = name_ + ": " + std::strerror(number);
    abandon();
    return false;
}

bool output_file::open(const std::string& path, std::string& error)
{
    abandon();
    name_ = shown(path);
    struct stat st;
    const bool there = ::stat(path.c_str(), &st) == 0;
    if (!there && errno != ENOENT) return fail(errno, error);
    auto refuse_kind = [&](mode_t mode) {
        if (S_ISDIR(mode)) return fail(EISDIR, error);
        error = name_ + ": not a regular file or a pipe (" + kind_of(mode) + ")";
        abandon();
        return false;
    };
    if (there && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        // Opened as it is, never made: no O_CREAT, O_NOCTTY, and what was
        // opened must still be a pipe.
        fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) return fail(errno, error);
        if (::fstat(fd_, &st) != 0) return fail(errno, error);
        if (!S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) return refuse_kind(st.st_mode);
        return true;
    }
    if (there && !S_ISREG(st.st_mode)) return refuse_kind(st.st_mode);
    if (!there && link_to_nothing(path)) {
        error = name_ + ": " + dangling;
        return false;
    }
    if (there) {
        const std::string why = not_writable(path);
        if (!why.empty()) {
            error = name_ + ": " + why;
            return false;
        }
    }
    struct stat output;
    if (there && ::fstat(STDOUT_FILENO, &output) == 0 && output.st_dev == st.st_dev && output.st_ino == st.st_ino) {
        // The report's own standard output (/dev/stdout, or the file's name,
        // of `> out.txt`): written there after the summary, which a file
        // renamed over it would lose.
        std::fflush(stdout);
        fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd_ < 0) return fail(errno, error);
        return true;
    }
    if (there) {
        // A file that is there is replaced where it lies, through any
        // symbolic link to it, with its permissions.
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
        if (!resolved) return fail(errno, error);
        target_ = resolved.get();
        mode_ = st.st_mode & 0777;
        group_ = st.st_gid;
        keeps_group_ = true;
    } else {
        target_ = path;
        keeps_group_ = false;
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode_ = 0666 & ~mask;
    }
    const std::string pattern = folder_of(target_) + "/.seekrig-report-XXXXXX";
    if (pattern.size() >= sizeof temporary_path) return fail(ENAMETOOLONG, error);
    std::memcpy(temporary_path, pattern.c_str(), pattern.size() + 1);
    fd_ = ::mkostemp(temporary_path, O_CLOEXEC);
    if (fd_ < 0) return fail(errno, error);
    temporary_made = 1;
    temporary_ = true;
    return true;
}

bool output_file::write(std::string_view bytes, std::string& error)
{
    // A reader that has gone away is an error of this file, not a signal
    // that ends the report.
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);
    int failure = 0;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    sigaction(SIGPIPE, &before, nullptr);
    return failure == 0 || fail(failure, error);
}

bool output_file::commit(std::string& error)
{
    if (temporary_) {
        // fsync: a file system that finds no room only when it writes the
        // file back says so here, and not after the rename.
        // A file replaced keeps its group, as one written in place would.
        if (keeps_group_ && ::fchown(fd_, static_cast<uid_t>(-1), group_) != 0) {
            error = name_ + ": its group cannot be kept: " + std::strerror(errno);
            abandon();
            return false;
        }
        if (::fchmod(fd_, mode_) != 0 || ::fsync(fd_) != 0) return fail(errno, error);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(errno, error);
    if (temporary_) {
        if (::rename(temporary_path, target_.c_str()) != 0) return fail(errno, error);
        temporary_made = 0;
        temporary_ = false;
    }
    return true;
}
