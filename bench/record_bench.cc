// SPDX-License-Identifier: MIT
// What recording a run (SEEKRIG_RECORD) costs: seekrig on an image, with
// and without the record, side by side.
//
//   record_bench SEEKRIG [--runs N] [--size MIB] FOLDER...
//
// For each folder it writes an image into a new folder of its own there
// (removed at the end) and times N pairs of whole seekrig runs, one
// without a record and one writing its record into the same folder,
// standard input and output /dev/null; the pairs alternate which run goes
// first. It prints the medians, the spread (the middle half
// of the runs), and the median of the pairs' ratios; then the system calls
// per move of a recorded run with standard output in a file, counted with
// strace, and the writes of the record among them, whose bytes must add up
// to the record's size. Figures only: nothing here passes or fails.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_tools.h"
#include "strace_call.h"

extern char** environ;

namespace {

constexpr long tmpfs_magic = 0x01021994;
constexpr double moves = 5409;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "record_bench: %s\n", what.c_str());
    std::exit(1);
}

// Runs argv with `environment` added, standard input /dev/null and
// standard output `out`; its wall time in nanoseconds.
uint64_t run(const std::vector<std::string>& argv, const std::vector<std::string>& environment, const std::string& out)
{
    std::vector<std::string> env_text(environment);
    for (char** e = environ; *e; ++e) env_text.push_back(*e);
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> arg_text(argv);
    std::vector<char*> args;
    for (std::string& a : arg_text) args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const uint64_t start = now_ns();
    pid_t pid;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) fail(argv[0] + ": " + std::strerror(spawned));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const uint64_t took = now_ns() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(argv[0] + " failed");
    return took;
}

void write_image(const std::string& path, uint64_t bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    uint64_t state = 88172645463325252u;
    for (uint64_t written = 0; written < bytes; written += block.size()) {
        for (char& c : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            c = static_cast<char>(state);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    if (!out) fail(path + ": cannot be written");
}

struct RecordWrites {
    std::size_t calls = 0;   // every system call of the run
    std::size_t writes = 0;  // those that wrote to the record
    uint64_t bytes = 0;      // what they wrote, by their results
};

// Counts the system calls in a trace of `strace -f -y`, and the writes to
// the file `record` among them: a write, pwrite64, writev or pwritev whose
// first argument is a descriptor shown as N<record>.
RecordWrites count_calls(const std::string& trace, const std::string& record)
{
    std::ifstream in(trace);
    if (!in) fail(trace + ": cannot be read");
    const std::string named = "<" + record + ">";
    RecordWrites counted;
    for (std::string line; std::getline(in, line);) {
        if (line.find('(') == std::string::npos) continue;
        ++counted.calls;
        strace_call call;
        if (!parse_strace_call(line, call)) continue;
        const std::string& name = call.name;
        if (name != "write" && name != "pwrite64" && name != "writev" && name != "pwritev") continue;
        const std::string& first = call.args.empty() ? "" : call.args[0];
        if (first.size() < named.size() || first.compare(first.size() - named.size(), named.size(), named) != 0) continue;
        const long long n = std::atoll(call.result.c_str());
        ++counted.writes;
        if (n > 0) counted.bytes += static_cast<uint64_t>(n);
    }
    return counted;
}

void bench_folder(const std::string& seekrig, const std::string& given, int runs, uint64_t size_mib, const std::string& strace)
{
    char resolved[PATH_MAX];
    if (!realpath(given.c_str(), resolved)) fail(given + ": " + std::strerror(errno));
    const std::string folder = resolved;
    struct statfs fs;
    if (statfs(folder.c_str(), &fs) != 0) fail(folder + ": " + std::strerror(errno));
    const bool tmpfs = static_cast<long>(fs.f_type) == tmpfs_magic;
    const std::string own = own_folder(folder, "record_bench");
    const std::string image = own + "/disk.img";
    const std::string map = own + "/drives.map";
    const std::string record = own + "/record.csv";
    const std::string trace = own + "/strace.txt";
    const std::string out = own + "/trace.txt";
    write_image(image, size_mib << 20);
    { std::ofstream(map) << "(hd0) " << image << "\n"; }
    const std::vector<std::string> plain_env = {"SEEKRIG_DEVICE_MAP=" + map};
    const std::vector<std::string> recorded_env = {"SEEKRIG_DEVICE_MAP=" + map, "SEEKRIG_RECORD=" + record};

    // A run of each to warm the cache and the image's pages.
    run({seekrig, "0x80"}, plain_env, "/dev/null");
    run({seekrig, "0x80"}, recorded_env, "/dev/null");
    std::vector<double> plain, recorded, ratio;
    for (int i = 0; i < runs; ++i) {
        double p, r;
        if (i % 2 == 0) {
            p = static_cast<double>(run({seekrig, "0x80"}, plain_env, "/dev/null"));
            r = static_cast<double>(run({seekrig, "0x80"}, recorded_env, "/dev/null"));
        } else {
            r = static_cast<double>(run({seekrig, "0x80"}, recorded_env, "/dev/null"));
            p = static_cast<double>(run({seekrig, "0x80"}, plain_env, "/dev/null"));
        }
        plain.push_back(p);
        recorded.push_back(r);
        ratio.push_back(r / p);
    }

    std::printf("\n%s: %s image of %llu MiB, %d pairs of runs, standard output /dev/null\n", folder.c_str(),
                tmpfs ? "tmpfs" : "file system", static_cast<unsigned long long>(size_mib), runs);
    std::printf("  %-22s %10s %22s %14s\n", "", "median ms", "middle half ms", "per move us");
    auto row = [](const char* name, const std::vector<double>& ns) {
        std::printf("  %-22s %10.3f %10.3f to %8.3f %14.3f\n", name, quantile(ns, 0.5) / 1e6, quantile(ns, 0.25) / 1e6,
                    quantile(ns, 0.75) / 1e6, quantile(ns, 0.5) / 1e3 / moves);
    };
    row("without a record", plain);
    row("with SEEKRIG_RECORD", recorded);
    std::printf("  recorded/plain: median of the pairs %.3f (middle half %.3f to %.3f); %.0f ns per move\n", quantile(ratio, 0.5),
                quantile(ratio, 0.25), quantile(ratio, 0.75), (quantile(recorded, 0.5) - quantile(plain, 0.5)) / moves);

    if (!strace.empty()) {
        // With -y strace shows every descriptor as N<path>, so the record's
        // writes are found by the file that their descriptor names, however
        // the record was opened (made new, or reopened from an O_PATH
        // descriptor through /proc/self/fd).
        run({strace, "-f", "-qq", "-y", "-o", trace, seekrig, "0x80"}, recorded_env, out);
        struct stat made;
        if (stat(record.c_str(), &made) != 0) fail(record + ": " + std::strerror(errno));
        const RecordWrites counted = count_calls(trace, record);
        if (counted.bytes != static_cast<uint64_t>(made.st_size)) {
            fail(trace + " shows " + std::to_string(counted.bytes) + " bytes written to " + record + " in " +
                 std::to_string(counted.writes) + " writes, but the record holds " + std::to_string(made.st_size) +
                 " (both left there)");
        }
        std::printf("  system calls per move, recorded, standard output to a file: %.3f (%zu in all, %zu writes of the record, "
                    "%llu bytes: its size)\n",
                    static_cast<double>(counted.calls) / moves, counted.calls, counted.writes,
                    static_cast<unsigned long long>(counted.bytes));
    }
    for (const std::string& f : {image, map, record, trace, out}) unlink(f.c_str());
    rmdir(own.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    std::string seekrig;
    std::vector<std::string> folders;
    int runs = 21;
    uint64_t size_mib = 256;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--size" && i + 1 < argc) size_mib = std::max(1ull, std::strtoull(argv[++i], nullptr, 10));
        else if (seekrig.empty()) seekrig = a;
        else folders.push_back(a);
    }
    if (seekrig.empty() || folders.empty()) fail("usage: record_bench SEEKRIG [--runs N] [--size MIB] FOLDER...");
    char path[PATH_MAX];
    if (!realpath(seekrig.c_str(), path)) fail(seekrig + ": " + std::strerror(errno));
    const std::string strace = find_tool("strace");
    if (strace.empty()) std::printf("record_bench: no strace: system calls are not counted\n");
    for (const std::string& folder : folders) bench_folder(path, folder, runs, size_mib, strace);
    return 0;
}
