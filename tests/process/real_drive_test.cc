// SPDX-License-Identifier: MIT
// seekrig on real storage: loop devices, images watched with strace,
// failing reads on a terminal, and stores that are read-only or go away.
//
// Loop devices, device-mapper, ramfs and ptrace are the machine's to give:
// where one is missing, the tests that need it are skipped with the reason.
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "block_devices.h"
#include "ramfs_mount.h"
#include "sanitized.h"
#include "seekrig_process.h"
#include "strace_call.h"
#include "temporary_folder.h"

extern char** environ;

namespace {

constexpr int line_columns = 79;

uint64_t checksum(const std::string& path)
{
    uint64_t h = 14695981039346656037u;  // FNV-1a
    for (unsigned char c : slurp(path)) h = (h ^ c) * 1099511628211u;
    return h;
}

// Bytes that differ from sector to sector.
std::string random_image(std::size_t bytes)
{
    std::string text(bytes, '\0');
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (char& c : text) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        c = static_cast<char>(state >> 56);
    }
    return text;
}

std::string map_for(const std::string& store, const std::string& options = "")
{
    static int serial = 0;
    return write_temp_file("real-drive-" + std::to_string(++serial) + ".map", "(hd0) " + store + " " + options + "\n");
}

// The moves of a full run on a drive of `sectors` sectors, as the program
// must compute them: the position's line, and span × position in x87
// extended precision, truncated.
struct expected_run {
    std::vector<double> positions;
    std::vector<uint32_t> sectors;
    std::vector<std::string> lines;
};

expected_run expect_run(uint64_t sectors)
{
    const uint32_t total = sectors > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sectors);
    const uint32_t span = total - 1;
    expected_run run;
    run.positions = choreography_positions();
    for (double p : run.positions) {
        run.sectors.push_back(static_cast<uint32_t>(scaled(span, p)));
        std::string line(line_columns, ' ');
        const auto column = static_cast<std::size_t>(scaled(line_columns, p));
        if (column < line.size()) line[column] = '#';
        run.lines.push_back(line);
    }
    return run;
}

// ---- strace ---------------------------------------------------------------

// strace, when it is there and the machine lets it trace; else why not.
std::string usable_strace(std::string& why)
{
    if (sanitized) {
        why = "a sanitizer build is not traced";
        return "";
    }
    const std::string strace = find_tool("strace");
    if (strace.empty()) {
        why = "strace is not installed";
        return "";
    }
    process_run probe;
    probe.arguments = {"-o", "/dev/null", "/bin/true"};
    const process_result r = run_process(strace, probe);
    if (r.exit_status != 0) {
        why = "strace cannot trace here: " + r.err;
        return "";
    }
    return strace;
}

struct traced_read {
    uint64_t bytes;
    uint64_t offset;
};

struct store_trace {
    std::vector<std::string> open_flags;  // of every open of the store
    std::vector<traced_read> reads;       // preads of the store's file
    bool advised_random = false;
    long fd = -1;            // the descriptor of its last successful open
    std::size_t writes = 0;  // writes to that descriptor
};

// What a trace of `strace -e raw=pread64` shows of the store at `path`.
store_trace trace_of_store(const std::string& trace, const std::string& path)
{
    store_trace found;
    long store_fd = -1;
    std::stringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        strace_call call;
        if (!parse_strace_call(line, call)) continue;
        const std::string& name = call.name;
        const std::vector<std::string>& args = call.args;
        const std::string& result = call.result;
        if ((name == "openat" || name == "open") && line.find("\"" + path + "\"") != std::string::npos) {
            found.open_flags.push_back(args[name == "openat" ? 2 : 1]);
            if (result.find('-') != 0) store_fd = std::stol(result);
        } else if (name == "pread64" && args.size() == 4 && static_cast<long>(strace_number(args[0])) == store_fd) {
            found.reads.push_back({strace_number(args[2]), strace_number(args[3])});
        } else if (name == "fadvise64" && args.size() == 4 && std::stol(args[0]) == store_fd) {
            found.advised_random = found.advised_random || args[3] == "POSIX_FADV_RANDOM";
        } else if (name == "write" && !args.empty() && std::stol(args[0]) == store_fd) {
            ++found.writes;
        }
    }
    found.fd = store_fd;
    return found;
}

// Runs seekrig on the map under strace; its result, and the trace's text.
process_result run_traced(const std::string& strace, const std::string& map, const std::vector<std::string>& strace_options,
                          std::string& trace, const std::optional<std::string>& input = std::nullopt)
{
    const std::string trace_path = temp_folder() + "/strace.out";
    process_run run;
    run.arguments = {"-qq", "-o", trace_path};
    run.arguments.insert(run.arguments.end(), strace_options.begin(), strace_options.end());
    run.arguments.insert(run.arguments.end(), {seekrig, "0x80"});
    run.environment = {"SEEKRIG_DEVICE_MAP=" + map};
    run.input = input;
    const process_result result = run_process(strace, run);
    trace = slurp(trace_path);
    ::unlink(trace_path.c_str());
    return result;
}

bool carries_write_flag(const std::string& flags)
{
    for (const char* flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_APPEND"}) {
        if (flags.find(flag) != std::string::npos) return true;
    }
    return false;
}

// ---- processes ------------------------------------------------------------

struct spawn_options {
    std::string map;
    std::string out_path = "/dev/null";
    std::string err_path = "/dev/null";
    uid_t uid = 0;  // when not 0, the child drops to this user and group
};

// Starts seekrig 0x80 on the map, standard input at end of input.
pid_t spawn_seekrig(const std::string& program, const spawn_options& options)
{
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(options.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = ::open(options.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (options.uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(options.uid) != 0 || ::setuid(options.uid) != 0)) {
        ::_exit(125);
    }
    ::setenv("SEEKRIG_DEVICE_MAP", options.map.c_str(), 1);
    ::execl(program.c_str(), program.c_str(), "0x80", static_cast<char*>(nullptr));
    ::_exit(127);
}

int wait_for(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// seekrig 0x80 with a terminal as standard input, output and error: all
// that the terminal showed, carriage returns dropped, and the exit status.
// `watch` sees what has been shown so far after each piece of output.
std::string run_on_terminal(const std::string& map, int& exit_status,
                            const std::function<void(const std::string&)>& watch = nullptr)
{
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::setenv("SEEKRIG_DEVICE_MAP", map.c_str(), 1);
        ::execl(seekrig.c_str(), seekrig.c_str(), "0x80", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string shown;
    if (pid > 0) {
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(master, chunk, sizeof chunk);
            if (got > 0) {
                for (ssize_t i = 0; i < got; ++i) {
                    if (chunk[i] != '\r') shown += chunk[i];
                }
                if (watch) watch(shown);
            } else if (!(got < 0 && errno == EINTR)) {
                break;  // EIO: the program has gone and closed its side
            }
        }
        ::close(master);
        exit_status = wait_for(pid);
    }
    return shown;
}

// Every move shows its line; a move whose sector lies in [first, last]
// shows `status_line` right after it, and no other line is there.
void expect_failed_moves_on_terminal(const std::string& shown, const expected_run& run, uint64_t first, uint64_t last,
                                     const std::string& status_line)
{
    const std::vector<std::string> lines = lines_of(shown);
    std::size_t at = 0;
    int failures = 0;
    for (std::size_t move = 0; move < run.lines.size(); ++move) {
        ASSERT_LT(at, lines.size()) << "the terminal ends before move " << move;
        ASSERT_EQ(lines[at++], run.lines[move]) << "move " << move;
        if (run.sectors[move] >= first && run.sectors[move] <= last) {
            ASSERT_LT(at, lines.size());
            ASSERT_EQ(lines[at++], status_line) << "after move " << move << " at sector " << run.sectors[move];
            ++failures;
        }
    }
    EXPECT_EQ(at, lines.size()) << "lines after the last move";
    EXPECT_GT(failures, 0) << "the failing range lies where no move goes";
}

// ---- the tests ------------------------------------------------------------

TEST(RealDrive, AFullRunIsOneLogicalSectorReadPerMoveAtTheDevice)
{
    for (int sector_size : {512, 4096}) {
        SCOPED_TRACE("logical sector size " + std::to_string(sector_size));
        const std::string image = write_temp_file("loop-" + std::to_string(sector_size) + ".img", random_image(1 << 20));
        const uint64_t before_sum = checksum(image);
        std::string why;
        auto device = loop_device::attach(image, sector_size, why);
        if (!device) GTEST_SKIP() << why;

        // No sector-size= in the map: the device's own logical size must be used.
        const std::string out = temp_folder() + "/loop.out";
        const std::string err = temp_folder() + "/loop.err";
        const auto before = device->settled_read_counts();
        const int status = wait_for(spawn_seekrig(seekrig, {map_for(device->path), out, err}));
        const auto after = device->read_counts();

        EXPECT_EQ(status, 0);
        EXPECT_EQ(slurp(err), "");
        EXPECT_EQ(lines_of(slurp(out)), expect_run((1 << 20) / sector_size).lines);
        EXPECT_EQ(after.first - before.first, uint64_t{moves_per_run}) << "reads at the device";
        EXPECT_EQ(after.second - before.second, uint64_t{moves_per_run} * (sector_size / 512)) << "512-byte sectors read";
        device.reset();
        EXPECT_EQ(checksum(image), before_sum);
    }
}

// The device shrinks to nothing under a running program, as removed media
// does: from the first failure on every read fails with a status line
// after its position line, and the run goes on to its end.
TEST(RealDrive, AStoreThatGoesAwayFailsEachFurtherReadAndTheRunEnds)
{
    const std::string image = write_temp_file("vanishing.img", random_image(1 << 20));
    std::string why;
    auto device = loop_device::attach(image, 512, why);
    if (!device) GTEST_SKIP() << why;

    constexpr std::size_t moves_before = 1000;
    bool gone = false;
    int status = -1;
    const std::string shown = run_on_terminal(map_for(device->path, "delay=200"), status, [&](const std::string& so_far) {
        if (gone || so_far.size() < moves_before * (line_columns + 1)) return;
        gone = true;
        EXPECT_EQ(::truncate(image.c_str(), 0), 0);
        EXPECT_TRUE(device->refresh_capacity());
    });
    ASSERT_TRUE(gone);
    EXPECT_EQ(status, 0);

    const std::vector<std::string> lines = lines_of(shown);
    const expected_run expected = expect_run((1 << 20) / 512);
    std::size_t at = 0;
    std::size_t first_failure = SIZE_MAX;
    for (std::size_t move = 0; move < expected.lines.size(); ++move) {
        ASSERT_LT(at, lines.size());
        ASSERT_EQ(lines[at++], expected.lines[move]) << "move " << move;
        const bool failed = at < lines.size() && lines[at].size() != line_columns;
        if (failed) {
            // A read caught while the device changes size fails as a medium error.
            EXPECT_TRUE(lines[at] == "04 Sector not found" || lines[at] == "10 Uncorrectable CRC or ECC error on read")
                << lines[at];
            ++at;
            if (first_failure == SIZE_MAX) first_failure = move;
        } else {
            ASSERT_EQ(first_failure, SIZE_MAX) << "move " << move << " read after the device had gone";
        }
    }
    EXPECT_EQ(at, lines.size());
    EXPECT_GE(first_failure, moves_before - 1);
    EXPECT_LT(first_failure, expected.lines.size());
    EXPECT_EQ(lines.back(), "04 Sector not found");
}

TEST(RealDrive, ReadOffsetsAreTheProgramsSectorAddressesMoveForMove)
{
    std::string why;
    const std::string strace = usable_strace(why);
    if (strace.empty()) GTEST_SKIP() << why;

    struct drive_case {
        uint64_t sectors;
        bool sparse;
    };
    // 1000 sectors: the extended products matter (999 × 1/3 is 332, not
    // 333 as a double multiply rounds it). The largest 32-bit count: a
    // sparse image of almost 2 TiB.
    for (const drive_case& c : {drive_case{1000, false}, drive_case{4294967295u, true}}) {
        SCOPED_TRACE(std::to_string(c.sectors) + " sectors");
        const std::string image = temp_folder() + "/offsets-" + std::to_string(c.sectors) + ".img";
        if (c.sparse) {
            ::unlink(image.c_str());
            const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            const bool sized = ::ftruncate(fd, static_cast<off_t>(c.sectors * 512)) == 0;
            ::close(fd);
            if (!sized) GTEST_SKIP() << "the temporary folder's file system holds no sparse file of 2 TiB";
        } else {
            write_temp_file(image.substr(image.rfind('/') + 1), random_image(c.sectors * 512));
        }
        std::string trace;
        const process_result r = run_traced(strace, map_for(image), {"-e", "trace=openat,pread64", "-e", "raw=pread64"}, trace);
        ::unlink(image.c_str());
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, "");

        const expected_run expected = expect_run(c.sectors);
        const store_trace seen = trace_of_store(trace, image);
        ASSERT_EQ(seen.reads.size(), expected.sectors.size());
        for (std::size_t move = 0; move < seen.reads.size(); ++move) {
            ASSERT_EQ(seen.reads[move].offset, uint64_t{expected.sectors[move]} * 512) << "move " << move;
            ASSERT_EQ(seen.reads[move].bytes, 512u) << "move " << move;
        }
        if (c.sectors == 1000) {
            // The oracle itself: a 1/3 chord lands on 332.
            std::size_t third = 0;
            while (expected.positions[third] != 1.0 / 3.0) ++third;
            EXPECT_EQ(expected.sectors[third], 332u);
        } else {
            EXPECT_EQ(expected.sectors.front(), 0u);
            EXPECT_EQ(*std::max_element(expected.sectors.begin(), expected.sectors.end()), 4294967294u);
        }
    }
}

TEST(RealDrive, NoOpenOfAStoreCarriesAWriteFlag)
{
    std::string why;
    const std::string strace = usable_strace(why);
    if (strace.empty()) GTEST_SKIP() << why;
    const std::string image = write_temp_file("flags.img", random_image(1000 * 512));
    std::string trace;
    const process_result r = run_traced(strace, map_for(image), {"-e", "trace=open,openat,openat2"}, trace);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const store_trace seen = trace_of_store(trace, image);
    ASSERT_FALSE(seen.open_flags.empty()) << trace;
    for (const std::string& flags : seen.open_flags) {
        EXPECT_NE(flags.find("O_RDONLY"), std::string::npos) << flags;
        EXPECT_FALSE(carries_write_flag(flags)) << flags;
    }
}

// The image and a copy of the program lie in a folder that any user may
// enter; as root the run drops to nobody, for whom the image is read-only
// (root may write any file).
TEST(RealDrive, ARunOnAnImageReadOnlyToTheUserSucceeds)
{
    const temporary_folder folder("seekrig-readonly");
    const std::string& dir = folder.path();
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const std::string image = dir + "/image.img";
    const std::string program = dir + "/seekrig";
    const std::string map = dir + "/drives.map";
    { std::ofstream(image, std::ios::binary) << random_image(1000 * 512); }
    { std::ofstream(program, std::ios::binary) << slurp(seekrig); }
    { std::ofstream(map) << "(hd0) " << image << "\n"; }
    ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(map.c_str(), 0444), 0);
    const uint64_t before_sum = checksum(image);

    // The output files are opened before the child drops to nobody.
    spawn_options options{map, dir + "/out", dir + "/err"};
    if (::geteuid() == 0) options.uid = 65534;  // nobody
    const int status = wait_for(spawn_seekrig(program, options));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(slurp(dir + "/err"), "");
    EXPECT_EQ(lines_of(slurp(dir + "/out")).size(), std::size_t{moves_per_run});
    EXPECT_EQ(checksum(image), before_sum);
}

// With standard output in a file and standard input at its end, a move
// costs its read and now and then the write of a full output buffer.
TEST(RealDrive, AMoveCostsAtMostOnePointOneSystemCallsWithRedirectedStreams)
{
    std::string why;
    const std::string strace = usable_strace(why);
    if (strace.empty()) GTEST_SKIP() << why;
    const std::string image = write_temp_file("syscalls.img", random_image(1000 * 512));
    const std::string map = map_for(image);
    struct input_case {
        const char* name;
        std::optional<std::string> input;
    };
    for (const input_case& c : {input_case{"/dev/null", std::nullopt}, input_case{"an empty file", std::string()}}) {
        SCOPED_TRACE(std::string("standard input ") + c.name);
        std::string trace;
        const process_result r = run_traced(strace, map, {}, trace, c.input);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        const std::size_t calls = lines_of(trace).size();
        EXPECT_LE(static_cast<double>(calls) / moves_per_run, 1.1) << calls << " system calls in all";
    }
}

TEST(RealDrive, FailingReadsShowTheirStatusLineAfterTheirPositionLineOnATerminal)
{
    const std::string image = write_temp_file("bad.img", random_image(1000 * 512));
    const expected_run expected = expect_run(1000);
    int status = -1;
    const std::string shown = run_on_terminal(map_for(image, "bad=100-199:0x10"), status);
    EXPECT_EQ(status, 0);
    expect_failed_moves_on_terminal(shown, expected, 100, 199, "10 Uncorrectable CRC or ECC error on read");
}

// A device-mapper error target inside a loop device: the kernel's own EIO.
TEST(RealDrive, ADeviceErrorRangeGivesUncorrectableOnATerminal)
{
    const std::string image = write_temp_file("dm.img", random_image(1000 * 512));
    std::string why;
    auto device = loop_device::attach(image, 512, why);
    if (!device) GTEST_SKIP() << why;
    const auto mapped = mapped_device::create(
        "seekrig-test-" + std::to_string(::getpid()),
        "0 100 linear " + device->path + " 0\n100 100 error\n200 800 linear " + device->path + " 200", why);
    if (!mapped) GTEST_SKIP() << why;

    int status = -1;
    const std::string shown = run_on_terminal(map_for(mapped->path), status);
    EXPECT_EQ(status, 0);
    expect_failed_moves_on_terminal(shown, expect_run(1000), 100, 199, "10 Uncorrectable CRC or ECC error on read");
}

// ramfs refuses O_DIRECT: the program says so once, advises random access
// and still reads every move at its address.
TEST(RealDrive, WithoutDirectReadsTheRunAdvisesRandomAccessAndSaysSoOnce)
{
    std::string why;
    const std::string strace = usable_strace(why);
    if (strace.empty()) GTEST_SKIP() << why;
    const ramfs_mount ramfs(temp_folder() + "/ramfs-run");
    if (!ramfs.mounted()) GTEST_SKIP() << "cannot mount a ramfs here (" << ramfs.failure() << ")";
    const std::string& mount_point = ramfs.path();
    const std::string image = mount_point + "/image.img";
    { std::ofstream(image, std::ios::binary) << random_image(1000 * 512); }

    std::string trace;
    const process_result r =
        run_traced(strace, map_for(image), {"-e", "trace=openat,pread64,fadvise64", "-e", "raw=pread64"}, trace);
    ASSERT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "seekrig: " + image + ": no direct reads (Invalid argument); reading through the page cache\n");
    const store_trace seen = trace_of_store(trace, image);
    EXPECT_TRUE(seen.advised_random) << trace.substr(0, 2000);
    const expected_run expected = expect_run(1000);
    ASSERT_EQ(seen.reads.size(), expected.sectors.size());
    for (std::size_t move = 0; move < seen.reads.size(); ++move) {
        ASSERT_EQ(seen.reads[move].offset, uint64_t{expected.sectors[move]} * 512) << "move " << move;
    }
}

// A standard stream closed at start-up: the store must not be opened in
// its place, so that no write meant for the stream ever reaches the store;
// the run makes its reads, and a stream that was written says so at exit.
TEST(RealDrive, NoStoreDescriptorReceivesAWriteWithAStandardStreamClosed)
{
    std::string why;
    const std::string strace = usable_strace(why);
    if (strace.empty()) GTEST_SKIP() << why;
    const std::string image = write_temp_file("closed-stream.img", random_image(1000 * 512));
    // Reads of sector 0 fail, so standard error is written too.
    const std::string map = map_for(image, "bad=0-0:0x10");
    struct closed_case {
        const char* redirection;
        int status;
    };
    for (const closed_case& c : {closed_case{"<&-", 0}, closed_case{">&-", 1}, closed_case{"2>&-", 1}}) {
        SCOPED_TRACE(c.redirection);
        const std::string trace_path = temp_folder() + "/closed-stream.strace";
        process_run run;
        // The shell closes the stream and becomes seekrig, still traced.
        run.arguments = {"-qq", "-o", trace_path, "-e", "trace=open,openat,write", "/bin/sh", "-c",
                         std::string("exec \"$0\" 0x80 ") + c.redirection, seekrig};
        run.environment = {"SEEKRIG_DEVICE_MAP=" + map};
        const process_result r = run_process(strace, run);
        const std::string trace = slurp(trace_path);
        ::unlink(trace_path.c_str());
        EXPECT_EQ(r.exit_status, c.status) << r.err.substr(0, 300);
        const store_trace seen = trace_of_store(trace, image);
        ASSERT_EQ(seen.open_flags.size(), 1u) << trace.substr(0, 3000);
        EXPECT_GT(seen.fd, 2) << "the store was opened as a standard stream";
        EXPECT_EQ(seen.writes, 0u);
    }
}

// What is no image file and no block device is refused before any open:
// the open of a character device may act (modem lines, a tape's rewind).
// And of the drives in a map, only the one asked for is opened.
TEST(RealDrive, OnlyTheStoreOfTheDriveAskedForIsOpenedAndOnlyWhenItIsAStore)
{
    std::string why;
    const std::string strace = usable_strace(why);
    if (strace.empty()) GTEST_SKIP() << why;
    const std::string fifo = temp_folder() + "/not-a-store.fifo";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct store_case {
        std::string path;
        std::string kind;
    };
    for (const store_case& c : {store_case{"/dev/zero", "a character device"}, store_case{fifo, "a FIFO"}}) {
        SCOPED_TRACE(c.path);
        std::string trace;
        const process_result r = run_traced(strace, map_for(c.path), {"-e", "trace=open,openat"}, trace);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, "seekrig: " + c.path + ": not an image file or a block device (" + c.kind +
                             ")\nDrive not present or INT 13 Extensions not supported\n");
        EXPECT_TRUE(trace_of_store(trace, c.path).open_flags.empty()) << trace.substr(0, 3000);
    }
    ::unlink(fifo.c_str());

    const std::string used = write_temp_file("used.img", random_image(1000 * 512));
    const std::string unused = write_temp_file("unused.img", random_image(1000 * 512));
    const std::string map = write_temp_file("two-images.map", "(hd0) " + used + "\n(hd1) " + unused + "\n");
    std::string trace;
    const process_result r = run_traced(strace, map, {"-e", "trace=open,openat"}, trace);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(trace_of_store(trace, used).open_flags.size(), 1u);
    EXPECT_TRUE(trace_of_store(trace, unused).open_flags.empty()) << trace.substr(0, 3000);
}

}  // namespace
