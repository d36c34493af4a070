// SPDX-License-Identifier: MIT
// The cost of a seekrig run on real stores, beside the least that the same
// work can cost, and the paced drive's run beside its model.
//
//   seekrig_bench SEEKRIG FLOOR FOLDER [--tmpfs DIR] [--pairs N] [--no-paced]
//
// Stores: an image on tmpfs (DIR, by default /dev/shm) of 1953525168
// sectors, sparse, and one of 1000 sectors; a sparse image of 1953525168
// sectors in FOLDER (the build folder, read with O_DIRECT: no disk reads);
// a loop device with direct I/O over an image in FOLDER full of data (real
// reads), where loop devices can be set up. For each it traces one seekrig
// run with strace to learn the reads that it makes (their offsets, and
// whether the image was opened with O_DIRECT), then times N pairs of whole
// processes, the two of a pair one right after the other, in turn which
// goes first, standard input and output /dev/null:
//   floor    FLOOR (floor.c): the image opened the same way, the same
//            one-sector reads at the same offsets, and a line of 80 bytes a
//            read through a 4 KiB stdio buffer; nothing else;
//   seekrig  the full choreography.
// It prints the median of the pairs' ratios seekrig ÷ floor with their
// quartiles and extremes, and the system calls of a run. On the first
// store it also times what recording costs (SEEKRIG_RECORD, the record in
// DIR), beside the least that recording can cost: the floor with each read
// timed by two clock reads and the same number of bytes written as a
// record, a row a read, with no figures to make. Then it times one
// run of the built-in drive (pace=7200rpm, some 56 s) against the sum of
// the pace model's times over the same run's sector addresses. Figures
// only: nothing here passes or fails.
#include <fcntl.h>
#include <pty.h>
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
#include "pace.h"
#include "strace_call.h"

namespace {

constexpr long tmpfs_magic = 0x01021994;
constexpr uint64_t terabyte_sectors = 1953525168;  // the built-in drive's
constexpr uint64_t sector_bytes = 512;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "seekrig_bench: %s\n", what.c_str());
    std::exit(1);
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs argv with standard input from `in` and output to `out` and `err`;
// the exit status, and the wall time in nanoseconds.
int run(const std::vector<std::string>& argv, const std::string& in, const std::string& out, const std::string& err,
        uint64_t* took_ns = nullptr)
{
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const uint64_t start = now_ns();
    const pid_t pid = fork();
    if (pid < 0) fail(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        const int i = open(in.c_str(), O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (i < 0 || o < 0 || e < 0) _exit(126);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (took_ns) *took_ns = now_ns() - start;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs argv on a new terminal and drains what it shows; the exit status.
int run_on_terminal(const std::vector<std::string>& argv)
{
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) fail(std::string("forkpty: ") + std::strerror(errno));
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(master, chunk, sizeof chunk);
        if (got > 0 || (got < 0 && errno == EINTR)) continue;
        break;
    }
    close(master);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What a trace of `strace -e trace=openat,pread64 -e raw=pread64` shows of
// the store: the offsets of its reads, their length, and whether it was
// opened with O_DIRECT.
struct traced_reads {
    std::vector<uint64_t> offsets;
    uint64_t bytes = 0;
    bool direct = false;
};

traced_reads reads_of(const std::string& trace, const std::string& store)
{
    traced_reads t;
    long fd = -1;
    std::stringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        strace_call call;
        if (!parse_strace_call(line, call)) continue;
        if (call.name == "openat" && line.find("\"" + store + "\"") != std::string::npos) {
            fd = std::strtol(call.result.c_str(), nullptr, 10);
            t.direct = line.find("O_DIRECT") != std::string::npos;
        } else if (call.name == "pread64" && fd >= 0 && call.args.size() == 4 &&
                   static_cast<long>(strace_number(call.args[0])) == fd) {
            t.offsets.push_back(strace_number(call.args[3]));
            t.bytes = strace_number(call.args[2]);
        }
    }
    return t;
}

// System calls in a trace of `strace -f`, in all and from the first to the
// last read of the moves (the last `moves` preads), scaled to whole moves.
struct call_count {
    std::size_t all = 0;
    std::size_t during_moves = 0;
};

call_count count_calls(const std::string& trace, std::size_t moves)
{
    std::vector<std::size_t> preads;
    call_count c;
    std::stringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.find('(') == std::string::npos) continue;
        if (line.find("pread64(") != std::string::npos) preads.push_back(c.all);
        ++c.all;
    }
    if (preads.size() >= moves && moves > 1) {
        c.during_moves = (preads.back() - preads[preads.size() - moves]) * moves / (moves - 1);
    }
    return c;
}

void sparse_image(const std::string& path, uint64_t sectors)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(sectors * sector_bytes)) != 0) fail(path + ": " + std::strerror(errno));
    close(fd);
}

// An image full of data, on the disk and out of the page cache.
void full_image(const std::string& path, uint64_t bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail(path + ": " + std::strerror(errno));
    std::vector<unsigned char> block(1 << 20);
    uint64_t state = 88172645463325252u;
    for (uint64_t written = 0; written < bytes; written += block.size()) {
        for (unsigned char& c : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            c = static_cast<unsigned char>(state);
        }
        if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
            fail(path + ": " + std::strerror(errno));
        }
    }
    fsync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

struct options {
    std::string seekrig;
    std::string floor;
    std::string folder;
    std::string tmpfs = "/dev/shm";
    int pairs = 101;
    bool paced = true;
};

std::string resolved(const std::string& path)
{
    char full[PATH_MAX];
    if (!realpath(path.c_str(), full)) fail(path + ": " + std::strerror(errno));
    return full;
}

// The median of a run of ratios, their quartiles and extremes, as a line
// says them.
std::string ratio_line(std::vector<double> ratios)
{
    char text[160];
    std::snprintf(text, sizeof text, "median %.3f, quartiles %.3f to %.3f, extremes %.3f to %.3f", quantile(ratios, 0.5),
                  quantile(ratios, 0.25), quantile(ratios, 0.75), quantile(ratios, 0.0), quantile(ratios, 1.0));
    return text;
}

// Rounds of four runs, the floor and seekrig each without and with a
// record, in an order that turns with the round; the ratios of each with
// a record to itself without, round by round.
void bench_recording(const std::vector<std::string>& floor_argv, const std::vector<std::string>& seekrig_argv, const std::string& work,
                     const std::string& scratch, int pairs)
{
    const std::string record = work + "/seekrig-bench.csv";
    setenv("SEEKRIG_RECORD", record.c_str(), 1);
    const int status = run(seekrig_argv, "/dev/null", "/dev/null", scratch);
    unsetenv("SEEKRIG_RECORD");
    struct stat made;
    if (status != 0 || stat(record.c_str(), &made) != 0) fail("seekrig failed to record: " + slurp(scratch));
    std::vector<std::string> floor_recording = floor_argv;
    floor_recording.push_back(record);
    floor_recording.push_back(std::to_string(made.st_size));

    std::vector<double> ms[4], seekrig_ratios, floor_ratios;
    for (int i = 0; i < pairs; ++i) {
        uint64_t took[4] = {};
        for (int turn = 0; turn < 4; ++turn) {
            const int which = (turn + i) % 4;  // 0 floor, 1 recording floor, 2 seekrig, 3 recording seekrig
            if (which == 3) setenv("SEEKRIG_RECORD", record.c_str(), 1);
            const std::vector<std::string>& argv = which == 0 ? floor_argv : which == 1 ? floor_recording : seekrig_argv;
            const int ended = run(argv, "/dev/null", "/dev/null", scratch, &took[which]);
            unsetenv("SEEKRIG_RECORD");
            if (ended != 0) fail((which < 2 ? "the floor failed: " : "seekrig failed: ") + slurp(scratch));
        }
        for (int k = 0; k < 4; ++k) ms[k].push_back(took[k] / 1e6);
        floor_ratios.push_back(static_cast<double>(took[1]) / static_cast<double>(took[0]));
        seekrig_ratios.push_back(static_cast<double>(took[3]) / static_cast<double>(took[2]));
    }
    unlink(record.c_str());
    std::printf(
        "  recording, %lld bytes of record in %s, %d rounds (medians): floor %.3f ms, recording %.3f ms;"
        " seekrig %.3f ms, recording %.3f ms\n",
        static_cast<long long>(made.st_size), work.c_str(), pairs, quantile(ms[0], 0.5), quantile(ms[1], 0.5), quantile(ms[2], 0.5),
        quantile(ms[3], 0.5));
    std::printf("  seekrig recording/not: %s\n", ratio_line(seekrig_ratios).c_str());
    std::printf("  floor recording/not:   %s\n", ratio_line(floor_ratios).c_str());
}

// One store: the trace, the system calls, the pairs. The offsets of the
// run's reads are kept in `offsets` for the model of the paced run.
void bench_store(const options& o, const std::string& title, const std::string& store, const std::string& work, int pairs,
                 const std::string& strace, bool first_store, std::vector<uint64_t>* offsets = nullptr)
{
    const std::string map = work + "/seekrig-bench.map";
    const std::string scratch = work + "/seekrig-bench.tmp";
    const std::string trace_path = work + "/seekrig-bench.trace";
    const std::string offsets_path = work + "/seekrig-bench.offsets";
    { std::ofstream(map) << "(hd0) \"" << store << "\"\n"; }
    setenv("SEEKRIG_DEVICE_MAP", map.c_str(), 1);

    if (run({strace, "-qq", "-o", trace_path, "-e", "trace=openat,pread64", "-e", "raw=pread64", o.seekrig, "0x80"},
            "/dev/null", "/dev/null", scratch) != 0) {
        fail("seekrig under strace failed: " + slurp(scratch));
    }
    const std::string fallback = slurp(scratch);
    traced_reads reads = reads_of(slurp(trace_path), store);
    reads.direct = reads.direct && fallback.empty();
    const std::size_t moves = reads.offsets.size();
    if (moves == 0) fail("the trace shows no reads of " + store);
    if (offsets) *offsets = reads.offsets;
    {
        std::ofstream f(offsets_path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(reads.offsets.data()),
                static_cast<std::streamsize>(reads.offsets.size() * sizeof(uint64_t)));
    }

    std::printf("\n%s\n  %s, %s, %zu reads of %llu bytes, %d pairs\n", title.c_str(), store.c_str(),
                reads.direct ? "O_DIRECT" : "buffered (no O_DIRECT)", moves, static_cast<unsigned long long>(reads.bytes),
                pairs);
    if (first_store) {
        run({strace, "-f", "-qq", "-o", trace_path, o.seekrig, "0x80"}, "/dev/null", scratch, "/dev/null");
        const call_count to_file = count_calls(slurp(trace_path), moves);
        run_on_terminal({strace, "-f", "-qq", "-o", trace_path, o.seekrig, "0x80"});
        const call_count on_terminal = count_calls(slurp(trace_path), moves);
        const double per_move = 1.0 / static_cast<double>(moves);
        std::printf("  system calls a move: output to a file %.3f (%.3f during the moves), on a terminal %.3f (%.3f)\n",
                    to_file.all * per_move, to_file.during_moves * per_move, on_terminal.all * per_move,
                    on_terminal.during_moves * per_move);
    }

    const std::vector<std::string> floor_argv = {o.floor, store, reads.direct ? "1" : "0", std::to_string(reads.bytes),
                                                 offsets_path};
    const std::vector<std::string> seekrig_argv = {o.seekrig, "0x80"};
    std::vector<double> floor_ms, seekrig_ms, ratios;
    for (int i = 0; i < pairs; ++i) {
        uint64_t f = 0, s = 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == (i % 2 == 0)) {
                if (run(floor_argv, "/dev/null", "/dev/null", scratch, &f) != 0) fail("the floor failed: " + slurp(scratch));
            } else if (run(seekrig_argv, "/dev/null", "/dev/null", scratch, &s) != 0) {
                fail("seekrig failed: " + slurp(scratch));
            }
        }
        floor_ms.push_back(f / 1e6);
        seekrig_ms.push_back(s / 1e6);
        ratios.push_back(static_cast<double>(s) / static_cast<double>(f));
    }
    std::printf("  floor %.3f ms, seekrig %.3f ms (medians)\n", quantile(floor_ms, 0.5), quantile(seekrig_ms, 0.5));
    std::printf("  seekrig/floor: %s\n", ratio_line(ratios).c_str());
    if (first_store) bench_recording(floor_argv, seekrig_argv, work, scratch, pairs);
    for (const std::string& f : {map, scratch, trace_path, offsets_path}) unlink(f.c_str());
}

// The loop device of an image, with direct I/O so that its reads reach the
// disk; empty, after saying why, where none can be set up.
std::string attach_loop(const std::string& losetup, const std::string& image)
{
    if (losetup.empty()) {
        std::printf("\nloop device: skipped, no losetup\n");
        return "";
    }
    const std::string out = image + ".loop";
    const int status = run({losetup, "--find", "--show", "--read-only", "--direct-io=on", image}, "/dev/null", out, out);
    std::string device = slurp(out);
    unlink(out.c_str());
    while (!device.empty() && (device.back() == '\n' || device.back() == ' ')) device.pop_back();
    if (status != 0 || device.rfind("/dev/", 0) != 0) {
        std::printf("\nloop device: skipped, losetup failed: %s\n", device.c_str());
        return "";
    }
    return device;
}

void bench_paced(const options& o, const std::vector<uint64_t>& offsets)
{
    // The model's time for each read of the run, the heads starting at 0.
    uint64_t model_us = 0, head = 0;
    for (uint64_t offset : offsets) {
        const uint64_t to = offset / sector_bytes;
        model_us += drive_pace::read_microseconds(head, to, terabyte_sectors, sector_bytes);
        head = to;
    }
    unsetenv("SEEKRIG_DEVICE_MAP");
    uint64_t took = 0;
    std::printf("\nthe built-in drive (sim pace=7200rpm), one whole run...\n");
    std::fflush(stdout);
    if (run({o.seekrig, "0x80"}, "/dev/null", "/dev/null", "/dev/null", &took) != 0) fail("the paced run failed");
    std::printf("  model %.3f s (summed over the run's %zu reads), measured %.3f s, %+.2f %%, %+.1f us a read\n",
                model_us / 1e6, offsets.size(), took / 1e9, (static_cast<double>(took) / 1e3 / model_us - 1.0) * 100.0,
                (static_cast<double>(took) / 1e3 - static_cast<double>(model_us)) / static_cast<double>(offsets.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pairs" && i + 1 < argc) o.pairs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--tmpfs" && i + 1 < argc) o.tmpfs = argv[++i];
        else if (a == "--no-paced") o.paced = false;
        else positional.push_back(a);
    }
    if (positional.size() != 3) fail("usage: seekrig_bench SEEKRIG FLOOR FOLDER [--tmpfs DIR] [--pairs N] [--no-paced]");
    o.seekrig = resolved(positional[0]);
    o.floor = resolved(positional[1]);
    o.folder = resolved(positional[2]);
    o.tmpfs = resolved(o.tmpfs);
    const std::string strace = find_tool("strace");
    if (strace.empty()) fail("needs strace: run tools/install-packages");

    struct statfs fs;
    if (statfs(o.tmpfs.c_str(), &fs) != 0 || static_cast<long>(fs.f_type) != tmpfs_magic) {
        fail(o.tmpfs + " is not a tmpfs");
    }
    std::printf("seekrig ÷ the plain C floor, whole processes, standard input and output /dev/null\n");
    const std::string tmpfs_work = own_folder(o.tmpfs, "seekrig_bench");
    const std::string folder_work = own_folder(o.folder, "seekrig_bench");

    std::vector<uint64_t> terabyte_offsets;
    const std::string big = tmpfs_work + "/1tb.img";
    sparse_image(big, terabyte_sectors);
    bench_store(o, "image on tmpfs, 1953525168 sectors (sparse)", big, tmpfs_work, o.pairs, strace, true,
                &terabyte_offsets);
    unlink(big.c_str());

    const std::string small = tmpfs_work + "/1000.img";
    sparse_image(small, 1000);
    bench_store(o, "image on tmpfs, 1000 sectors", small, tmpfs_work, o.pairs, strace, false);
    unlink(small.c_str());

    const std::string sparse = folder_work + "/1tb.img";
    sparse_image(sparse, terabyte_sectors);
    bench_store(o, "sparse image in " + o.folder + ", 1953525168 sectors (no disk reads)", sparse, folder_work, o.pairs,
                strace, false);
    unlink(sparse.c_str());

    // Real reads: 256 MiB of data through a loop device with direct I/O.
    const std::string full = folder_work + "/data.img";
    full_image(full, uint64_t{256} << 20);
    const std::string losetup = find_tool("losetup");
    const std::string loop = attach_loop(losetup, full);
    if (!loop.empty()) {
        bench_store(o, "loop device over 256 MiB of data in " + o.folder + " (real reads)", loop, folder_work,
                    std::max(1, o.pairs / 5), strace, false);
        run({losetup, "-d", loop}, "/dev/null", "/dev/null", "/dev/null");
    }
    unlink(full.c_str());
    rmdir(tmpfs_work.c_str());
    rmdir(folder_work.c_str());

    if (o.paced) bench_paced(o, terabyte_offsets);
    return 0;
}
