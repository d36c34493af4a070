// SPDX-License-Identifier: MIT
// The cost of a seekrig run on real stores, beside the least that the same
// reads can cost and beside fio replaying them.
//
//   seekrig_bench SEEKRIG [--runs N] [--size MIB] FOLDER...
//
// For each folder it writes an image there, traces one seekrig run with
// strace to learn the reads it makes (offsets and open flags), then times,
// interleaved and N times each (the median counts):
//   floor    a process that opens the image with the same flags and issues
//            the same reads, and nothing else;
//   seekrig  the full choreography, standard input and output /dev/null;
//   fio      one psync job replaying the same reads from an iolog.
// It also counts the system calls of a run with standard output in a file
// (standard input at its end) and on a terminal. Figures only: nothing here
// passes or fails.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr long tmpfs_magic = 0x01021994;

struct traced_read {
    uint64_t offset;
    uint64_t bytes;
};

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "seekrig_bench: %s\n", what.c_str());
    std::exit(1);
}

uint64_t now_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(t.tv_nsec);
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string find_tool(const std::string& name)
{
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/usr/bin";
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    }
    return "";
}

// Runs argv with standard input from `in` and output to `out` and `err`;
// the exit status and the wall time in nanoseconds.
int run(const std::vector<std::string>& argv, const std::string& in, const std::string& out, const std::string& err,
        uint64_t* took_ns = nullptr)
{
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
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (took_ns) *took_ns = now_ns() - start;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs argv on a new terminal (standard input, output and error) and
// drains what it shows; the exit status.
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
        if (got > 0) continue;
        if (got < 0 && errno == EINTR) continue;
        break;
    }
    close(master);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The floor: the reads of the trace, with nothing around them. Run as
// `seekrig_bench --floor IMAGE DIRECT READS`; prints the loop's time in ns.
int floor_main(int argc, char** argv)
{
    if (argc != 5) fail("usage: seekrig_bench --floor IMAGE DIRECT READS");
    // The reads as raw (offset, bytes) pairs, taken in with one read, so
    // that the floor's start-up is little more than its exec.
    std::vector<traced_read> reads(1 << 16);
    const int list = open(argv[4], O_RDONLY | O_CLOEXEC);
    const ssize_t got = list < 0 ? -1 : read(list, reads.data(), reads.size() * sizeof(traced_read));
    if (got < 0) fail(std::string(argv[4]) + ": " + std::strerror(errno));
    close(list);
    reads.resize(static_cast<std::size_t>(got) / sizeof(traced_read));
    uint64_t largest = 0;
    for (const traced_read& r : reads) largest = std::max(largest, r.bytes);
    void* buffer = std::aligned_alloc(4096, (largest + 4095) / 4096 * 4096);
    const int fd = open(argv[2], O_RDONLY | O_CLOEXEC | (std::strcmp(argv[3], "1") == 0 ? O_DIRECT : 0));
    if (fd < 0 || !buffer) fail(std::string(argv[2]) + ": " + std::strerror(errno));
    if (std::strcmp(argv[3], "1") != 0) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    const uint64_t start = now_ns();
    for (const traced_read& r : reads) {
        if (pread(fd, buffer, r.bytes, static_cast<off_t>(r.offset)) != static_cast<ssize_t>(r.bytes)) {
            fail(std::string("floor read: ") + std::strerror(errno));
        }
    }
    std::printf("%llu\n", static_cast<unsigned long long>(now_ns() - start));
    return 0;
}

// What the trace of `strace -e trace=openat,pread64 -e raw=pread64` shows
// of the image: its reads, and whether it was opened with O_DIRECT.
std::vector<traced_read> reads_of(const std::string& trace, const std::string& image, bool& direct)
{
    std::vector<traced_read> reads;
    long fd = -1;
    std::stringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.rfind(" = ");
        if (equals == std::string::npos) continue;
        if (line.rfind("openat(", 0) == 0 && line.find("\"" + image + "\"") != std::string::npos) {
            fd = std::strtol(line.c_str() + equals + 3, nullptr, 10);
            direct = line.find("O_DIRECT") != std::string::npos;
        } else if (line.rfind("pread64(", 0) == 0 && fd >= 0) {
            unsigned long long call_fd, address, bytes, offset;
            if (std::sscanf(line.c_str(), "pread64(%llx, %llx, %llx, %llx)", &call_fd, &address, &bytes, &offset) == 4 &&
                static_cast<long>(call_fd) == fd) {
                reads.push_back({offset, bytes});
            }
        }
    }
    return reads;
}

// System calls in a trace of `strace -f`, in all and between the first and
// the last read of the image's descriptor (the moves alone).
struct call_count {
    std::size_t all = 0;
    std::size_t during_moves = 0;
};

call_count count_calls(const std::string& trace, std::size_t moves)
{
    std::vector<std::string> calls;
    std::stringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.find('(') != std::string::npos) calls.push_back(line);
    }
    call_count c;
    c.all = calls.size();
    // The moves' reads are the last `moves` preads of the run.
    std::vector<std::size_t> preads;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].find("pread64(") != std::string::npos) preads.push_back(i);
    }
    if (preads.size() >= moves && moves > 0) {
        const std::size_t first = preads[preads.size() - moves];
        // The calls of the last move run on to its key test and line: count
        // moves - 1 whole moves from the first read to the last.
        c.during_moves = (preads.back() - first) * moves / (moves - 1);
    }
    return c;
}

uint64_t median(std::vector<uint64_t> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string json_number_after(const std::string& text, const std::string& key)
{
    const std::size_t at = text.find("\"" + key + "\"");
    if (at == std::string::npos) return "";
    const std::size_t colon = text.find(':', at);
    const std::size_t start = text.find_first_not_of(" ", colon + 1);
    const std::size_t end = text.find_first_of(",\n}", start);
    return text.substr(start, end - start);
}

void write_image(const std::string& path, uint64_t bytes)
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
    close(fd);
}

struct options {
    std::string seekrig;
    std::string self;
    int runs = 11;
    uint64_t size_mib = 256;
    std::vector<std::string> folders;
};

void bench_folder(const options& o, const std::string& folder_given, const std::string& strace, const std::string& fio)
{
    struct statfs fs;
    if (statfs(folder_given.c_str(), &fs) != 0) fail(folder_given + ": " + std::strerror(errno));
    const bool tmpfs = static_cast<long>(fs.f_type) == tmpfs_magic;
    char resolved[PATH_MAX];
    if (!realpath(folder_given.c_str(), resolved)) fail(folder_given + ": " + std::strerror(errno));
    const std::string folder = resolved;
    const std::string image = folder + "/seekrig-bench.img";
    const std::string map = folder + "/seekrig-bench.map";
    const std::string scratch = folder + "/seekrig-bench.tmp";
    write_image(image, o.size_mib << 20);
    { std::ofstream(map) << "(hd0) " << image << "\n"; }
    setenv("SEEKRIG_DEVICE_MAP", map.c_str(), 1);

    // The reads of one run, and its flags.
    const std::string trace_path = folder + "/seekrig-bench.trace";
    if (run({strace, "-qq", "-o", trace_path, "-e", "trace=openat,pread64", "-e", "raw=pread64", o.seekrig, "0x80"},
            "/dev/null", "/dev/null", scratch) != 0) {
        fail("seekrig under strace failed: " + slurp(scratch));
    }
    const std::string fallback = slurp(scratch);
    bool direct = false;
    const std::vector<traced_read> reads = reads_of(slurp(trace_path), image, direct);
    direct = direct && fallback.empty();
    const std::size_t moves = reads.size();
    if (moves == 0) fail("the trace shows no reads of " + image);

    // System calls: standard output in a file, then on a terminal.
    run({strace, "-f", "-qq", "-o", trace_path, o.seekrig, "0x80"}, "/dev/null", scratch, "/dev/null");
    const call_count to_file = count_calls(slurp(trace_path), moves);
    run_on_terminal({strace, "-f", "-qq", "-o", trace_path, o.seekrig, "0x80"});
    const call_count on_terminal = count_calls(slurp(trace_path), moves);

    // The same reads for the floor and for fio.
    const std::string reads_path = folder + "/seekrig-bench.reads";
    const std::string iolog = folder + "/seekrig-bench.iolog";
    {
        std::ofstream r(reads_path, std::ios::binary);
        std::ofstream log(iolog);
        log << "fio version 2 iolog\n" << image << " add\n" << image << " open\n";
        for (const traced_read& t : reads) {
            r.write(reinterpret_cast<const char*>(&t), sizeof t);
            log << image << " read " << t.offset << ' ' << t.bytes << '\n';
        }
        log << image << " close\n";
    }
    const std::string fio_json = folder + "/seekrig-bench.json";
    const std::vector<std::string> fio_argv = {fio, "--name=replay", "--ioengine=psync", "--numjobs=1",
                                               std::string("--direct=") + (direct ? "1" : "0"),
                                               "--read_iolog=" + iolog, "--output-format=json", "--output=" + fio_json};

    std::vector<uint64_t> floor_ns, floor_loop_ns, seekrig_ns, fio_ns, fio_lat_ns;
    for (int i = 0; i < o.runs; ++i) {
        uint64_t t;
        if (run({o.self, "--floor", image, direct ? "1" : "0", reads_path}, "/dev/null", scratch, "/dev/null", &t) != 0) {
            fail("the floor failed");
        }
        floor_ns.push_back(t);
        floor_loop_ns.push_back(std::strtoull(slurp(scratch).c_str(), nullptr, 10));
        if (run({o.seekrig, "0x80"}, "/dev/null", "/dev/null", "/dev/null", &t) != 0) fail("seekrig failed");
        seekrig_ns.push_back(t);
        if (run(fio_argv, "/dev/null", "/dev/null", scratch, &t) != 0) fail("fio failed: " + slurp(scratch));
        fio_ns.push_back(t);
        const std::string json = slurp(fio_json);
        fio_lat_ns.push_back(static_cast<uint64_t>(std::strtod(json_number_after(json.substr(json.find("\"lat_ns\"")), "mean").c_str(), nullptr)));
    }

    const double per_move = 1.0 / static_cast<double>(moves);
    const uint64_t floor = median(floor_ns), seekrig = median(seekrig_ns), fio_wall = median(fio_ns);
    std::printf("\n%s: %s image of %llu MiB, %s, %zu reads of %llu bytes, median of %d runs\n", folder.c_str(),
                tmpfs ? "tmpfs" : "file system", static_cast<unsigned long long>(o.size_mib),
                direct ? "O_DIRECT" : "buffered (no O_DIRECT)", moves, static_cast<unsigned long long>(reads[0].bytes),
                o.runs);
    std::printf("  %-28s %12s %14s\n", "", "wall ms", "per move us");
    auto row = [&](const char* name, uint64_t ns) {
        std::printf("  %-28s %12.3f %14.3f\n", name, ns / 1e6, ns / 1e3 * per_move);
    };
    row("floor (process)", floor);
    row("floor (read loop alone)", median(floor_loop_ns));
    row("seekrig (process)", seekrig);
    row("fio (process)", fio_wall);
    std::printf("  %-28s %12s %14.3f\n", "fio (mean latency per read)", "", median(fio_lat_ns) / 1e3);
    // Start-up (exec, libraries, the map) is what the floor's process costs
    // beyond its loop; taken off seekrig's time, a move compares with one
    // of fio's reads.
    const double startup = static_cast<double>(floor) - static_cast<double>(median(floor_loop_ns));
    const double seekrig_move = (static_cast<double>(seekrig) - startup) * per_move;
    std::printf("  %-28s %12s %14.3f\n", "seekrig (start-up taken off)", "", seekrig_move / 1e3);
    std::printf("  seekrig overhead over the floor: %.0f ns per move\n",
                (static_cast<double>(seekrig) - static_cast<double>(floor)) * per_move);
    std::printf("  seekrig/floor %.3f   seekrig/fio %.3f (processes), %.3f (per read, start-up taken off)\n",
                static_cast<double>(seekrig) / floor, static_cast<double>(seekrig) / fio_wall,
                seekrig_move / static_cast<double>(median(fio_lat_ns)));
    std::printf("  system calls per move: output to a file %.3f (%.3f during the moves), on a terminal %.3f (%.3f during the moves)\n",
                to_file.all * per_move, to_file.during_moves * per_move, on_terminal.all * per_move,
                on_terminal.during_moves * per_move);

    for (const std::string& f : {image, map, scratch, trace_path, reads_path, iolog, fio_json}) unlink(f.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--floor") == 0) return floor_main(argc, argv);
    options o;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) fail("cannot find this program's own path");
    o.self.assign(self, static_cast<std::size_t>(n));
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) o.runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--size" && i + 1 < argc) o.size_mib = std::max(1ull, std::strtoull(argv[++i], nullptr, 10));
        else if (o.seekrig.empty()) o.seekrig = a;
        else o.folders.push_back(a);
    }
    if (o.seekrig.empty() || o.folders.empty()) {
        fail("usage: seekrig_bench SEEKRIG [--runs N] [--size MIB] FOLDER...");
    }
    if (o.seekrig[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) o.seekrig = std::string(cwd) + "/" + o.seekrig;
    }
    const std::string strace = find_tool("strace");
    const std::string fio = find_tool("fio");
    if (strace.empty() || fio.empty()) fail("needs strace and fio: run tools/install-packages");
    for (const std::string& folder : o.folders) bench_folder(o, folder, strace, fio);
    return 0;
}
