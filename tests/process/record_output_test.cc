// SPDX-License-Identifier: MIT
// Where seekrig's record may go and how its rows get there: the places it
// refuses (devices, the files the run reads, the standard streams, files
// behind the map's block devices by any name, files behind the file
// systems that hold what the run reads), the pipes, sockets and FIFOs it takes,
// a full file system and the file size limit, and a symbolic link swapped
// under it. The built program as a process, and the look through sysfs on
// a tree made for the test.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "block_devices.h"
#include "printable.h"
#include "ramfs_mount.h"
#include "record_output.h"
#include "record_format.h"
#include "seekrig_process.h"
#include "socket_file.h"

namespace {

const std::string header(record_format::header);

// A fresh path in the temporary folder, nothing there.
std::string fresh_path(const std::string& name)
{
    const std::string path = temp_folder() + "/" + name;
    ::unlink(path.c_str());
    return path;
}

std::string sim_map() { return write_temp_file("record-output-sim.map", "(hd0) sim sectors=1000\n"); }

process_result run_recorded(const std::string& map, const std::string& record, process_run run = {})
{
    run.arguments = {"0x80"};
    run.environment = {"SEEKRIG_DEVICE_MAP=" + map, "SEEKRIG_RECORD=" + record};
    return run_process(seekrig, run);
}

// The number of rows in a record that holds only whole rows in order after
// its header; fails the test on anything else (a row cut short above all).
std::size_t whole_rows(const std::string& text)
{
    EXPECT_TRUE(!text.empty() && text.back() == '\n') << "the record ends inside a row: ..." << text.substr(text.size() - std::min<std::size_t>(text.size(), 40));
    const std::vector<std::string> lines = lines_of(text);
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return 0;
    EXPECT_EQ(lines[0], header);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& row = lines[i];
        const bool in_order = row.rfind(std::to_string(i) + ",", 0) == 0;
        // Eight fields, then the eight of the origin (filled in the first
        // row, which these stores' paths leave without a quote).
        const bool sixteen_fields = std::count(row.begin(), row.end(), ',') == 15 &&
                                    (i == 1 ? row.back() == 'Z' : row.size() > 8 && row.compare(row.size() - 8, 8, ",,,,,,,,") == 0);
        if (!in_order || !sixteen_fields) {
            ADD_FAILURE() << "line " << i + 1 << " is not row " << i << ": " << row;
            return i - 1;
        }
    }
    return lines.size() - 1;
}

// Whether a file has been opened for writing since the watch began: inotify
// tells of every close of a descriptor that was open for writing.
class write_opens {
public:
    explicit write_opens(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        watching_ = fd_ >= 0 && ::inotify_add_watch(fd_, path.c_str(), IN_CLOSE_WRITE) >= 0;
    }
    ~write_opens()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    write_opens(const write_opens&) = delete;
    write_opens& operator=(const write_opens&) = delete;

    bool watching() const { return watching_; }
    bool seen() const
    {
        char events[4096];
        return ::read(fd_, events, sizeof events) > 0;
    }

private:
    int fd_;
    bool watching_ = false;
};

// A record over a file that is there already replaces what it held: a
// longer file keeps none of its old bytes past the record's end, a
// shorter one none of its own.
TEST(RecordOutput, ARecordOverAFileThatIsThereReplacesAllItHeld)
{
    const struct {
        std::string tag;
        std::string old;
    } cases[] = {
        {"longer", std::string(1 << 20, '~') + "\n"},
        {"shorter", "old\n"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const std::string record = write_temp_file("over-" + c.tag + ".csv", c.old);
        const process_result r = run_recorded(sim_map(), record);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        const std::string text = slurp(record);
        EXPECT_EQ(whole_rows(text), moves_per_run);
        EXPECT_EQ(text.find('~'), std::string::npos);
        EXPECT_EQ(text.find("old"), std::string::npos);
    }
}

// Where a record goes that is not a named file: a pipe or a socket that
// seekrig inherits as /dev/fd/3, or a FIFO by its name.
enum class stream_kind { pipe, socket, fifo };

const char* name_of(stream_kind k) { return k == stream_kind::pipe ? "a pipe" : k == stream_kind::socket ? "a socket" : "a FIFO"; }

struct recording {
    pid_t pid = -1;
    int reader = -1;  // the end the test reads the record from
};

// seekrig on `map`, its record into a stream of kind `k` (the FIFO at
// `fifo`), standard input and output /dev/null, standard error `errors`
// (or the test's own when -1).
recording start_recording(stream_kind k, const std::string& fifo, const std::string& map, int errors = -1)
{
    int ends[2] = {-1, -1};
    if (k == stream_kind::pipe && ::pipe(ends) != 0) return {};
    if (k == stream_kind::socket && ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return {};
    recording r;
    r.pid = ::fork();
    if (r.pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        if (errors >= 0) ::dup2(errors, 2);
        if (k != stream_kind::fifo) {
            const int writer = ::fcntl(ends[1], F_DUPFD, 10);  // clear of 3, whatever the ends are
            ::close(ends[0]);
            ::dup2(writer, 3);
        }
        ::setenv("SEEKRIG_DEVICE_MAP", map.c_str(), 1);
        ::setenv("SEEKRIG_RECORD", k == stream_kind::fifo ? fifo.c_str() : "/dev/fd/3", 1);
        ::execl(seekrig.c_str(), seekrig.c_str(), "0x80", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (k == stream_kind::fifo) {
        r.reader = ::open(fifo.c_str(), O_RDONLY);
    } else {
        r.reader = ends[0];
        ::close(ends[1]);
    }
    return r;
}

// ---- refused destinations ---------------------------------------------------

// Each place a record may not go: refused with one line before anything is
// written, status 1, nothing on standard output, and whatever the path
// named left as it was, never even opened for writing.
TEST(RecordOutput, EachPlaceARecordMayNotGoIsRefusedBeforeAnythingIsWritten)
{
    const std::string dir = temp_folder();
    const std::string image_contents(512 * 8, 'i');
    const std::string image = write_temp_file("refused-image.img", image_contents);
    const std::string image_map_text = "(hd0) " + image + "\n";
    const std::string image_map = write_temp_file("refused-image.map", image_map_text);
    const std::string linked_image = fresh_path("refused-image.link");
    ASSERT_EQ(::symlink(image.c_str(), linked_image.c_str()), 0);
    const std::string hard_image = fresh_path("refused-image.hard");
    ASSERT_EQ(::link(image.c_str(), hard_image.c_str()), 0);
    const std::string null_link = fresh_path("refused-null.link");
    ASSERT_EQ(::symlink("/dev/null", null_link.c_str()), 0);
    const std::string dangling = fresh_path("refused-dangling.link");
    const std::string dangling_target = fresh_path("refused-dangling-target.csv");
    ASSERT_EQ(::symlink(dangling_target.c_str(), dangling.c_str()), 0);
    const std::string keys = write_temp_file("refused-keys.txt", "abc\033");
    const std::string trace = write_temp_file("refused-trace.txt", "");
    const std::string messages = write_temp_file("refused-messages.txt", "");

    const socket_file socket(fresh_path("refused.sock"));
    ASSERT_TRUE(socket.bound()) << socket.failure();
    const std::string& socket_path = socket.path();

    const std::string overwrite = "; a record would overwrite it";
    const std::string to_a_file = "; a record is written to a file";
    struct refused_case {
        std::string what;
        std::string record;
        std::string map;
        std::string reason;
        std::string kept;  // a file that must keep its contents
        std::function<void(process_run&)> streams;
    };
    const refused_case cases[] = {
        {"a character device", "/dev/zero", sim_map(), "a character device" + to_a_file, "", nullptr},
        {"a link to a character device", null_link, sim_map(), "a character device" + to_a_file, "", nullptr},
        {"a socket not inherited", socket_path, sim_map(), "a socket; a record is written to a file, or to a socket the run inherits (/dev/fd/N)", "", nullptr},
        {"a file of the kernel's", "/proc/self/comm", sim_map(), "a file of the kernel's (/proc, /sys)" + to_a_file, "", nullptr},
        {"a link to nothing", dangling, sim_map(), "a symbolic link to nothing; a record is made new only under its own name", "", nullptr},
        {"a link to an image of the map", linked_image, image_map, "a store of the device map" + overwrite, image, nullptr},
        {"a hard link to an image of the map", hard_image, image_map, "a store of the device map" + overwrite, image, nullptr},
        {"the device map, spelt otherwise", dir + "/./refused-image.map", image_map, "the device map" + overwrite, image_map, nullptr},
        {"standard input's file", keys, sim_map(), "the same file as standard input, the keys" + overwrite, keys,
         [&](process_run& run) { run.input_path = keys; }},
        {"standard output's file", "/dev/stdout", sim_map(),
         "the same file as standard output; the rows and the trace would overwrite each other", "", nullptr},
        {"standard output's file by its name", trace, sim_map(),
         "the same file as standard output; the rows and the trace would overwrite each other", trace,
         [&](process_run& run) { run.output_path = trace; }},
        {"standard error's file", "/dev/stderr", sim_map(),
         "the same file as standard error; the rows and the messages would overwrite each other", "",
         [&](process_run& run) { run.error_path = messages; }},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = c.kept.empty() ? "" : slurp(c.kept);
        process_run run;
        if (c.streams) c.streams(run);
        // Standard output's file is opened for writing, by the test.
        const std::optional<write_opens> watch =
            c.kept.empty() || run.output_path == c.kept ? std::nullopt : std::make_optional<write_opens>(c.kept);
        const process_result r = run_recorded(c.map, c.record, run);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_TRUE(r.out.empty()) << r.out.size() << " bytes on standard output";
        const std::string err = run.error_path ? slurp(*run.error_path) : r.err;
        EXPECT_EQ(err.substr(0, 300), "seekrig: " + c.record + ": " + c.reason + "\n");
        if (!c.kept.empty()) {
            EXPECT_TRUE(slurp(c.kept) == before) << c.kept << " was written";
        }
        if (watch) {
            ASSERT_TRUE(watch->watching());
            EXPECT_FALSE(watch->seen()) << c.kept << " was opened for writing";
        }
    }
    struct stat st;
    EXPECT_NE(::lstat(dangling_target.c_str(), &st), 0) << "a file was made through the link";
}

// The places a record may go besides a named file: a pipe and a socket
// that the run inherits as /dev/fd/3, and a FIFO by its name. Every row
// arrives.
TEST(RecordOutput, APipeOrASocketInheritedOrAFifoTakesEveryRow)
{
    const std::string fifo = fresh_path("record-output.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const stream_kind k : {stream_kind::pipe, stream_kind::socket, stream_kind::fifo}) {
        SCOPED_TRACE(name_of(k));
        const recording run = start_recording(k, fifo, sim_map());
        ASSERT_GE(run.pid, 0);
        ASSERT_GE(run.reader, 0);
        std::string rows;
        char chunk[65536];
        for (ssize_t n; (n = ::read(run.reader, chunk, sizeof chunk)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            ASSERT_GT(n, 0) << std::strerror(errno);
            rows.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(run.reader);
        int status = 0;
        ASSERT_EQ(::waitpid(run.pid, &status, 0), run.pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(whole_rows(rows), moves_per_run);
    }
    ::unlink(fifo.c_str());
}

// A pipe, a socket or a FIFO whose reader takes a little of the record
// and leaves: the run ends with the record's line and status 1, as for
// any record that can no longer be written, not by a silent SIGPIPE.
TEST(RecordOutput, ARecordWhoseReaderLeavesEndsTheRunWithItsLine)
{
    const std::string fifo = fresh_path("record-reader-leaves.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string map = write_temp_file("record-reader-leaves.map", "(hd0) sim sectors=1000 delay=100\n");
    for (const stream_kind k : {stream_kind::pipe, stream_kind::socket, stream_kind::fifo}) {
        SCOPED_TRACE(name_of(k));
        int errors[2];
        ASSERT_EQ(::pipe(errors), 0);
        const recording run = start_recording(k, fifo, map, errors[1]);
        ::close(errors[1]);
        ASSERT_GE(run.pid, 0);
        ASSERT_GE(run.reader, 0);
        char first[100];
        for (std::size_t got = 0; got < sizeof first;) {
            const ssize_t n = ::read(run.reader, first + got, sizeof first - got);
            ASSERT_GT(n, 0) << "the record ended before 100 bytes";
            got += static_cast<std::size_t>(n);
        }
        ::close(run.reader);
        std::string err;
        char chunk[4096];
        for (ssize_t n; (n = ::read(errors[0], chunk, sizeof chunk)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            ASSERT_GT(n, 0);
            err.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(errors[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(run.pid, &status, 0), run.pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
            << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) : "status " + std::to_string(WEXITSTATUS(status)));
        EXPECT_EQ(err, "seekrig: " + std::string(k == stream_kind::fifo ? fifo : "/dev/fd/3") + ": Broken pipe\n");
    }
    ::unlink(fifo.c_str());
}

// A file behind a store that is a block device, however deep (the image
// under a loop device, under a loop device over that one, under a
// device-mapper device, under a device-mapper device over that one), and
// by whatever name the record gives it: its own; a second hard link, once
// the name the loop device was set up with has gone (sysfs then names the
// file "... (deleted)"); a name that holds a newline, which a line of
// sysfs cuts.
TEST(RecordOutput, AFileBehindABlockDeviceOfTheMapIsRefusedAndKept)
{
    const std::string contents(512 * 1000, 'b');
    struct name_case {
        std::string what;
        std::string attached;  // the name the loop device is set up with
        std::string record;    // the name the record gives
    };
    const name_case names[] = {
        {"by its own name", fresh_path("behind.img"), temp_folder() + "/behind.img"},
        {"by a second link, the first gone", fresh_path("behind-first.img"), fresh_path("behind-second.img")},
        {"by a name that holds a newline", fresh_path("behind\nnewline.img"), temp_folder() + "/behind\nnewline.img"},
    };
    for (const name_case& n : names) {
        SCOPED_TRACE(n.what);
        {
            std::ofstream(n.attached, std::ios::binary) << contents;
        }
        if (n.record != n.attached) {
            ASSERT_EQ(::link(n.attached.c_str(), n.record.c_str()), 0);
        }
        std::string why;
        const auto loop = loop_device::attach(n.attached, 512, why);
        if (!loop) GTEST_SKIP() << why;
        if (n.record != n.attached) {
            ASSERT_EQ(::unlink(n.attached.c_str()), 0);
        }

        struct stack_case {
            std::string what;
            std::function<std::string(std::string&)> store;  // the store's path, or "" and why not
        };
        std::unique_ptr<loop_device> loop_over_loop;
        std::unique_ptr<mapped_device> mapped, mapped_over_mapped;
        const std::string name = "seekrig-record-" + std::to_string(::getpid());
        const stack_case cases[] = {
            {"a loop device", [&](std::string&) { return loop->path; }},
            {"a loop device over a loop device",
             [&](std::string& reason) {
                 loop_over_loop = loop_device::attach(loop->path, 512, reason);
                 return loop_over_loop ? loop_over_loop->path : "";
             }},
            {"a device-mapper device over a loop device",
             [&](std::string& reason) {
                 mapped = mapped_device::create(name, "0 1000 linear " + loop->path + " 0", reason);
                 return mapped ? mapped->path : "";
             }},
            {"a device-mapper device over that one",
             [&](std::string& reason) {
                 if (!mapped) return std::string();
                 mapped_over_mapped = mapped_device::create(name + "-2", "0 1000 linear " + mapped->path + " 0", reason);
                 return mapped_over_mapped ? mapped_over_mapped->path : "";
             }},
        };
        for (const stack_case& c : cases) {
            SCOPED_TRACE(c.what);
            std::string reason = "the device below it is missing";
            const std::string store = c.store(reason);
            if (store.empty()) {
                std::printf("skipped %s: %s\n", c.what.c_str(), reason.c_str());
                continue;
            }
            const std::string map = write_temp_file("behind.map", "(hd0) " + store + "\n");
            const process_result r = run_recorded(map, n.record);
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_TRUE(r.out.empty()) << r.out.size() << " bytes on standard output";
            EXPECT_EQ(r.err.substr(0, 300),
                      "seekrig: " + shown(n.record) + ": backs " + store + ", a store of the device map; a record would overwrite it\n");
            EXPECT_TRUE(slurp(n.record) == contents) << "the image was written";
        }
        // A file beside it on the same file system is not behind the store.
        const std::string beside = write_temp_file("behind-beside.csv", "an earlier record\n");
        const process_result recorded = run_recorded(write_temp_file("behind.map", "(hd0) " + loop->path + "\n"), beside);
        EXPECT_EQ(recorded.exit_status, 0) << recorded.err.substr(0, 300);
        EXPECT_EQ(lines_of(slurp(beside)).size(), moves_per_run + 1);
        mapped_over_mapped.reset();
        mapped.reset();
        loop_over_loop.reset();
    }
}

// The file behind the file system that holds what the run reads: an image
// store, a loop device's backing file, the device map, the keys of
// standard input, all on an ext4 file system mounted from a loop device
// over fs.img. A record named fs.img would write over all of them.
TEST(RecordOutput, TheFileBehindTheFileSystemOfWhatTheRunReadsIsRefusedAndKept)
{
    const std::string mke2fs = find_tool("mke2fs");
    if (mke2fs.empty()) GTEST_SKIP() << "this machine has no mke2fs";
    const std::string content = temp_folder() + "/fs-content";
    ASSERT_EQ(::mkdir(content.c_str(), 0700), 0);
    std::ofstream(content + "/disk.img", std::ios::binary) << std::string(512 * 100, 'd');
    std::ofstream(content + "/sim.map") << "(hd0) sim sectors=1000\n";
    std::ofstream(content + "/keys") << "\033";
    const std::string fs_image = fresh_path("fs.img");
    process_run make;
    make.arguments = {"-q", "-F", "-t", "ext4", "-d", content, fs_image, "4M"};
    const process_result made = run_process(mke2fs, make);
    ASSERT_EQ(made.exit_status, 0) << made.err;
    std::string why;
    const auto loop = loop_device::attach(fs_image, 512, why);
    if (!loop) GTEST_SKIP() << why;
    const scratch_mount fs(temp_folder() + "/fs-mount", "ext4", nullptr, loop->path.c_str(), MS_RDONLY);
    if (!fs.mounted()) GTEST_SKIP() << "cannot mount an ext4 file system here (" << fs.failure() << ")";
    const std::string store = fs.path() + "/disk.img";
    const auto loop_over_file = loop_device::attach(store, 512, why);
    ASSERT_TRUE(loop_over_file) << why;
    const std::string contents = slurp(fs_image);

    const std::string overwrite = "; a record would overwrite it";
    struct behind_case {
        std::string what;
        std::string map;
        std::optional<std::string> keys;
        std::string reason;
    };
    const behind_case cases[] = {
        {"an image store on it", write_temp_file("fs-store.map", "(hd0) " + store + "\n"), std::nullopt,
         "backs the file system of " + store + ", a store of the device map" + overwrite},
        {"a loop device over a file on it", write_temp_file("fs-loop.map", "(hd0) " + loop_over_file->path + "\n"), std::nullopt,
         "backs " + loop_over_file->path + ", a store of the device map" + overwrite},
        {"the device map on it", fs.path() + "/sim.map", std::nullopt, "backs the file system of the device map" + overwrite},
        {"standard input's file on it", sim_map(), fs.path() + "/keys", "backs the file system of standard input, the keys" + overwrite},
    };
    const write_opens watch(fs_image);
    ASSERT_TRUE(watch.watching());
    for (const behind_case& c : cases) {
        SCOPED_TRACE(c.what);
        process_run run;
        run.input_path = c.keys;
        const process_result r = run_recorded(c.map, fs_image, run);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_TRUE(r.out.empty()) << r.out.size() << " bytes on standard output";
        EXPECT_EQ(r.err.substr(0, 300), "seekrig: " + fs_image + ": " + c.reason + "\n");
    }
    EXPECT_FALSE(watch.seen()) << fs_image << " was opened for writing";
    EXPECT_TRUE(slurp(fs_image) == contents) << "the file system was written";
}

// What sysfs tells of stacked devices, on a tree made to look like it: a
// loop device's backing file (by the whole name sysfs gives, newline and
// all, since the tree has no node in /dev to ask), the members of mapped devices at any depth,
// a partition's whole disk; an unknown device and a loop of members hold
// nothing.
TEST(RecordOutput, SysfsNamesTheFilesBehindStackedDevices)
{
    const std::string root = temp_folder() + "/sysfs-" + std::to_string(::getpid());
    const std::string backing = write_temp_file("sysfs-backing.img", "image");
    const std::string other = write_temp_file("sysfs-other.img", "other");
    const std::string newline_name = write_temp_file("sysfs-new\nline.img", "image");
    auto make = [&](const std::string& path, const std::string& text) {
        std::string folder = path.substr(0, path.rfind('/'));
        for (std::size_t at = root.size(); (at = folder.find('/', at + 1)) != std::string::npos;) ::mkdir(folder.substr(0, at).c_str(), 0700);
        ::mkdir(folder.c_str(), 0700);
        if (!text.empty()) std::ofstream(path) << text << "\n";
    };
    ::mkdir(root.c_str(), 0700);
    make(root + "/devices/loop0/dev", "7:0");
    make(root + "/devices/loop0/loop/backing_file", backing);
    make(root + "/devices/loop1/loop/backing_file", newline_name);
    make(root + "/devices/loop0/loop0p1/dev", "259:0");
    make(root + "/devices/loop0/loop0p1/partition", "1");
    make(root + "/devices/dm-0/slaves/loop0/dev", "7:0");
    make(root + "/devices/dm-1/slaves/dm-0/dev", "253:0");
    make(root + "/devices/dm-1/slaves/loop9/dev", "7:9");
    make(root + "/devices/dm-2/slaves/dm-2/dev", "253:2");
    make(root + "/dev/block/x", "");
    for (const auto& [number, folder] : std::vector<std::pair<std::string, std::string>>{
             {"7:0", "loop0"}, {"7:1", "loop1"}, {"259:0", "loop0/loop0p1"}, {"253:0", "dm-0"}, {"253:1", "dm-1"}, {"253:2", "dm-2"}}) {
        ASSERT_EQ(::symlink(("../../devices/" + folder).c_str(), (root + "/dev/block/" + number).c_str()), 0);
    }
    struct stat file, unrelated, newline_file;
    ASSERT_EQ(::stat(backing.c_str(), &file), 0);
    ASSERT_EQ(::stat(newline_name.c_str(), &newline_file), 0);
    ASSERT_EQ(::stat(other.c_str(), &unrelated), 0);

    const struct {
        const char* what;
        dev_t device;
        bool holds;
    } cases[] = {
        {"the loop device", makedev(7, 0), true},
        {"its partition", makedev(259, 0), true},
        {"a mapped device over it", makedev(253, 0), true},
        {"a mapped device over that one, beside a member unknown", makedev(253, 1), true},
        {"a mapped device that is its own member", makedev(253, 2), false},
        {"a device sysfs does not know", makedev(8, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(holds_block_device(file, c.device, root), c.holds);
        EXPECT_FALSE(holds_block_device(unrelated, c.device, root));
    }
    // A loop device named by its backing file's whole name, a newline in it.
    EXPECT_TRUE(holds_block_device(newline_file, makedev(7, 1), root));
    EXPECT_FALSE(holds_block_device(file, makedev(7, 1), root));
}

// ---- writes that fail -------------------------------------------------------

// A record that fills its file system ends at its last whole row, and the
// run ends with the line of the failure and status 1: during the run, and
// at its exit after ESC, where the rows not yet written go out. On a file
// system that has no room for the header the run is refused before its
// first move.
TEST(RecordOutput, ARecordOnAFullFileSystemEndsAtItsLastWholeRow)
{
    const scratch_mount tiny(temp_folder() + "/tiny-tmpfs", "tmpfs", "size=64k");
    if (!tiny.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (" << tiny.failure() << ")";
    const std::string record = tiny.path() + "/full.csv";
    const process_result r = run_recorded(sim_map(), record);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "seekrig: " + record + ": No space left on device\n");
    const std::size_t rows = whole_rows(slurp(record));
    EXPECT_GT(rows, 0u);
    EXPECT_LT(rows, moves_per_run);

    // One page: the header fits, the 200 rows written at exit do not.
    {
        const scratch_mount page(temp_folder() + "/page-tmpfs", "tmpfs", "size=4k");
        ASSERT_TRUE(page.mounted()) << page.failure();
        const std::string at_exit = page.path() + "/at-exit.csv";
        process_run run;
        run.input = std::string(200, 'k') + "\033";
        const process_result ended = run_recorded(sim_map(), at_exit, run);
        EXPECT_EQ(ended.exit_status, 1);
        EXPECT_EQ(lines_of(ended.out).size(), 201u);
        EXPECT_EQ(ended.err, "seekrig: " + at_exit + ": No space left on device\n");
        const std::size_t rows_at_exit = whole_rows(slurp(at_exit));
        EXPECT_GT(rows_at_exit, 0u);
        EXPECT_LT(rows_at_exit, 201u);
    }

    // Filled to the last byte.
    ASSERT_EQ(::unlink(record.c_str()), 0);
    const int filler = ::open((tiny.path() + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(filler, 0);
    const std::string page(4096, 'f');
    while (::write(filler, page.data(), page.size()) > 0) {
    }
    ::close(filler);
    const process_result refused = run_recorded(sim_map(), record);
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_TRUE(refused.out.empty()) << refused.out.size() << " bytes on standard output";
    EXPECT_EQ(refused.err, "seekrig: " + record + ": No space left on device\n");
    EXPECT_EQ(slurp(record), "");
}

// Past the file size limit (ulimit -f) the record's write and standard
// output's fail with EFBIG: one line and status 1, no SIGXFSZ; the record
// ends at its last whole row.
TEST(RecordOutput, AWritePastTheFileSizeLimitIsAWriteError)
{
    const std::string record = fresh_path("limited.csv");
    struct limit_case {
        const char* what;
        std::string record;
        std::optional<std::string> output_path;
        std::string line;
    };
    const limit_case cases[] = {
        {"the record", record, "/dev/null", "seekrig: " + record + ": File too large\n"},
        {"standard output", "", std::nullopt, "seekrig: write error: File too large\n"},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.what);
        process_run run;
        run.arguments = {"-c", "ulimit -f 100 && exec \"$0\" 0x80", seekrig};
        run.environment = {"SEEKRIG_DEVICE_MAP=" + sim_map(), "SEEKRIG_RECORD=" + c.record};
        run.output_path = c.output_path;
        const process_result r = run_process("/bin/sh", run);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, c.line);
        if (!c.record.empty()) {
            const std::size_t rows = whole_rows(slurp(c.record));
            EXPECT_GT(rows, 0u);
            EXPECT_LT(rows, moves_per_run);
        }
    }
}

// ---- a path that changes ----------------------------------------------------

// The record's path is a symbolic link that another thread swaps between a
// file and a block device as fast as it can while runs start: no run ever
// opens the device for writing (inotify sees every close of a write open of
// it), and each run either records into the file or refuses the device.
TEST(RecordOutput, ALinkSwappedBetweenAFileAndABlockDeviceNeverOpensTheDeviceForWriting)
{
    const std::string image = write_temp_file("swapped.img", std::string(512 * 100, 's'));
    std::string why;
    const auto device = loop_device::attach(image, 512, why);
    if (!device) GTEST_SKIP() << why;

    const write_opens watch(device->path);
    ASSERT_TRUE(watch.watching());

    const std::string file = write_temp_file("swapped.csv", "");
    const std::string link = fresh_path("swapped.link");
    const std::string next = fresh_path("swapped.next");
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        for (bool to_device = true; !stop; to_device = !to_device) {
            ::unlink(next.c_str());
            if (::symlink(to_device ? device->path.c_str() : file.c_str(), next.c_str()) == 0) ::rename(next.c_str(), link.c_str());
        }
    });

    const std::string map = sim_map();
    const std::string refused = "seekrig: " + link + ": a block device; a record is written to a file\n";
    bool recorded = false;
    bool refused_once = false;
    for (int run_number = 0; run_number < 300; ++run_number) {
        process_run run;
        run.input = std::string("\033");  // ESC after the first move
        const process_result r = run_recorded(map, link, run);
        if (r.exit_status == 0 && r.err.empty()) {
            recorded = true;
        } else {
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_EQ(r.err, refused);
            refused_once = true;
        }
    }
    stop = true;
    swapper.join();

    EXPECT_FALSE(watch.seen()) << "the block device was opened for writing";
    EXPECT_TRUE(recorded && refused_once) << "the swaps never met a start; the race was not run";
}

}  // namespace
