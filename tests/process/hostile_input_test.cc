// SPDX-License-Identifier: MIT
// The built seekrig on odd and hostile input: arguments no user means,
// device maps and images that are not what they should be, standard
// streams that are closed. Each ends with a clear line and a sound status,
// or with the run that the input asks for.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "sanitized.h"
#include "seekrig_process.h"
#include "socket_file.h"

namespace {

const std::string not_present = "Drive not present or INT 13 Extensions not supported\n";
const std::string no_capacity = "Failed to query drive capacity\n";

// An image file of `bytes` bytes in the tests' temporary folder, sparse
// beyond `data`; removed when the test ends.
class image_file {
public:
    image_file(const std::string& name, off_t bytes, const std::string& data = "")
        : path_(write_temp_file(name, data))
    {
        if (truncate(path_.c_str(), bytes) != 0) ADD_FAILURE() << "cannot size " << path_;
    }
    ~image_file() { unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

    std::string contents() const { return slurp(path_); }

private:
    std::string path_;
};

// A map token for a path: quoted, with " and \ escaped.
std::string quoted(const std::string& path)
{
    std::string token = "\"";
    for (char c : path) {
        if (c == '"' || c == '\\') token += '\\';
        token += c;
    }
    return token + "\"";
}

// Four drives whose parameter queries fail with four statuses, so that the
// status line names the drive an argument opened.
const std::string marked_drives =
    "0x00 sim params=0x01\n"
    "0x80 sim params=0x07\n"
    "0x81 sim params=0x10\n"
    "0xff sim params=0x20\n";

std::string opened(int drive)
{
    switch (drive) {
    case 0x00: return "01 Invalid function\n" + no_capacity;
    case 0x80: return "07 Drive parameter activity failed\n" + no_capacity;
    case 0x81: return "10 Uncorrectable CRC or ECC error on read\n" + no_capacity;
    default: return "20 Failure on INT 13\n" + no_capacity;
    }
}

struct argument_case {
    const char* name;
    std::string argument;
    int drive;
};

TEST(HostileArgument, OpensTheDriveThatTheConversionRulesGive)
{
    const std::vector<argument_case> cases = {
        {"empty", "", 0x00},
        {"white space only", " \t\n\v\f\r", 0x00},
        {"10,000 decimal digits saturate", std::string(10000, '9'), 0xff},
        {"10,000 characters of white space, then 0x80", std::string(9996, ' ') + "0x80", 0x80},
        {"10,000 characters of zeros after 0x", "0x" + std::string(9996, '0') + "81", 0x81},
        {"UTF-8 letter", "\xc3\xa9", 0x00},
        {"bytes above 0x7f after the number", "0x80\xff\xfe", 0x80},
        {"Latin-1 no-break space is not white space", "\xa0" "128", 0x00},
        {"full-width digits are not digits", "\xef\xbc\x91\xef\xbc\x92\xef\xbc\x98", 0x00},
    };
    for (const argument_case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refusal(run_with_map(marked_drives, {c.argument}), opened(c.drive));
    }
}

TEST(HostileDeviceMap, ThatIsEmptyMapsNoDrive)
{
    expect_refusal(run_with_map("", {"0x80"}), not_present);
}

TEST(HostileDeviceMap, PathWithSpacesQuotesAndBackslashesReachesItsImage)
{
    const std::string folder = temp_folder() + "/a folder with spaces";
    mkdir(folder.c_str(), 0700);
    const image_file image("a folder with spaces/disk \"one\" \\ two.img", 1000 * 512);
    expect_quiet_complete_run(run_with_map("(hd0) " + quoted(image.path()) + "\n", {"0x80"}));
}

struct image_case {
    const char* name;
    off_t bytes;
    std::string err;  // empty: a complete run
};

TEST(HostileImage, OfOddSizeGivesAClearLineOrTheWholeRun)
{
    constexpr off_t sector = 512;
    constexpr off_t sectors_32_bits = off_t{1} << 32;
    const std::vector<image_case> cases = {
        {"0 bytes", 0, "Drive reports a capacity of 0 sectors\n"},
        {"1 byte", 1, "Drive reports a capacity of 0 sectors\n"},
        // More sectors than a 32-bit sector address reaches: the run goes
        // up to the last one it can address.
        {"exactly 2^32 sectors", sectors_32_bits * sector, ""},
        {"2^32 sectors and one more", (sectors_32_bits + 1) * sector, ""},
        {"2^33 sectors and a partial one", 2 * sectors_32_bits * sector + 1, ""},
    };
    for (const image_case& c : cases) {
        SCOPED_TRACE(c.name);
        const image_file image(std::string("hostile-") + c.name + ".img", c.bytes);
        const process_result r = run_with_map("(hd0) " + quoted(image.path()) + "\n", {"0x80"});
        if (c.err.empty()) expect_quiet_complete_run(r);
        else expect_refusal(r, c.err);
    }
}

TEST(ClosedStream, StandardInputClosedRunsToTheEnd)
{
    const image_file image("hostile-stdin-closed.img", 1000 * 512);
    process_run run;
    run.arguments = {"0x80"};
    run.environment = {"SEEKRIG_DEVICE_MAP=" + write_temp_file("hostile-stdin-closed.map", "(hd0) " + quoted(image.path()) + "\n")};
    run.input_closed = true;
    expect_quiet_complete_run(run_process(seekrig, run));
}

// With standard output closed, the image might be opened as descriptor 1:
// the position lines must go nowhere, least of all into the image, and the
// run must make the same reads as with standard output open, then say at
// exit that its output was lost.
TEST(ClosedStream, StandardOutputClosedMakesEveryReadAndWritesNothing)
{
    std::string data(1000 * 512, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13);
    const image_file image("hostile-stdout-closed.img", static_cast<off_t>(data.size()), data);
    // Reads of the first sector fail, so standard error shows which moves read.
    const std::string map = write_temp_file("hostile-stdout-closed.map", "(hd0) " + quoted(image.path()) + " bad=0-0:0x10\n");

    process_run run;
    run.arguments = {"0x80"};
    run.environment = {"SEEKRIG_DEVICE_MAP=" + map};
    const process_result open_output = run_process(seekrig, run);
    run.output_closed = true;
    const process_result closed_output = run_process(seekrig, run);

    EXPECT_EQ(open_output.exit_status, 0);
    EXPECT_EQ(closed_output.exit_status, 1) << closed_output.err;
    EXPECT_EQ(closed_output.signal, 0);
    EXPECT_EQ(closed_output.out, "");
    EXPECT_NE(open_output.err, "");
    EXPECT_EQ(closed_output.err, open_output.err + "seekrig: write error: Bad file descriptor\n");
    EXPECT_EQ(image.contents(), data);
}

// A write error on standard output or standard error does not cut the
// run short: every move still reads, and at exit the first error is said
// once, on standard error when that still works, with status 1. Every read
// of the map fails, so standard error shows that every move read.
struct write_error_case {
    const char* name;
    int stream;          // 1 or 2
    bool closed;         // closed at start-up, else on /dev/full
    const char* reason;  // in the line at exit
};

void PrintTo(const write_error_case& c, std::ostream* os) { *os << c.name; }

class WriteError : public testing::TestWithParam<write_error_case> {};

TEST_P(WriteError, TheRunGoesOnAndItsEndSaysSoOnceWithStatusOne)
{
    const write_error_case& c = GetParam();
    process_run run;
    run.arguments = {"0x80"};
    run.environment = {"SEEKRIG_DEVICE_MAP=" + write_temp_file("write-error.map", "(hd0) sim sectors=1000 bad=0-999:0x10\n")};
    if (c.stream == 1) {
        run.output_closed = c.closed;
        if (!c.closed) run.output_path = "/dev/full";
    } else {
        run.error_closed = c.closed;
        if (!c.closed) run.error_path = "/dev/full";
    }
    const process_result r = run_process(seekrig, run);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.signal, 0);
    const std::vector<std::string> out = lines_of(r.out);
    const std::vector<std::string> err = lines_of(r.err);
    if (c.stream == 1) {
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(err.size(), moves_per_run + 1) << r.err.substr(0, 200);
        EXPECT_EQ(std::count(err.begin(), err.end(), "10 Uncorrectable CRC or ECC error on read"), std::ptrdiff_t{moves_per_run});
        EXPECT_EQ(err.back(), std::string("seekrig: write error: ") + c.reason);
    } else {
        EXPECT_EQ(out.size(), moves_per_run);  // the trace is whole
        EXPECT_EQ(r.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    ClosedStream, WriteError,
    testing::Values(write_error_case{"StandardOutputOnDevFull", 1, false, "No space left on device"},
                    write_error_case{"StandardOutputClosed", 1, true, "Bad file descriptor"},
                    write_error_case{"StandardErrorOnDevFull", 2, false, "No space left on device"},
                    write_error_case{"StandardErrorClosed", 2, true, "Bad file descriptor"}),
    [](const testing::TestParamInfo<write_error_case>& info) { return std::string(info.param.name); });

// A terminal that hangs up while SIGHUP is ignored (nohup): the writes
// that follow fail, and the run, which goes on to its end, says so.
TEST(ClosedStream, HungUpTerminalWithSighupIgnoredIsAWriteError)
{
    const std::string err_path = write_temp_file("hung-up.err", "");
    const std::string map = write_temp_file("hung-up.map", "(hd0) sim sectors=1000 delay=200\n");
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
        ::signal(SIGHUP, SIG_IGN);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_TRUNC);
        if (err < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        ::setenv("SEEKRIG_DEVICE_MAP", map.c_str(), 1);
        ::execl(seekrig.c_str(), seekrig.c_str(), "0x80", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // A hundred lines, then the terminal goes.
    std::size_t shown = 0;
    char chunk[4096];
    while (shown < 100 * 80) {
        const ssize_t got = ::read(master, chunk, sizeof chunk);
        if (got > 0) shown += static_cast<std::size_t>(got);
        else if (!(got < 0 && errno == EINTR)) break;
    }
    ::close(master);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_GE(shown, std::size_t{100 * 80});
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(slurp(err_path), "seekrig: write error: Input/output error\n");
}

// Paths from the map and the environment reach the terminal escaped, as
// the map's own refusals show its text.
TEST(HostilePath, WithControlCharactersIsShownEscaped)
{
    const std::string folder = temp_folder();
    const std::string image = folder + "/missing\x1b]0;owned\x07\x1b[2J.img";
    expect_refusal(run_with_map("(hd0) " + quoted(image) + "\n", {"0x80"}),
                   "seekrig: " + folder + "/missing\\x1b]0;owned\\x07\\x1b[2J.img: No such file or directory\n" +
                       not_present);
    const std::string map = folder + "/missing\r\x1b[1A.map";
    expect_refusal(run_with_map_file(map, {"0x80"}),
                   "seekrig: " + folder + "/missing\\x0d\\x1b[1A.map: No such file or directory\n");
}

// Stores that are no image and no block device are refused by what they
// are, a socket as a socket.
TEST(HostileImage, SocketIsRefusedAsASocket)
{
    const socket_file socket(temp_folder() + "/store.socket");
    ASSERT_TRUE(socket.bound()) << socket.failure();
    const std::string& path = socket.path();
    expect_refusal(run_with_map("(hd0) " + quoted(path) + "\n", {"0x80"}),
                   "seekrig: " + path + ": not an image file or a block device (a socket)\n" + not_present);
}

// seekrig on the map with ARGUMENTS, its address space limited to KIB KiB.
process_result run_with_address_limit(int kib, const std::string& map, const std::vector<std::string>& arguments)
{
    process_run run;
    run.arguments = {"-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"", seekrig};
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    run.environment = {"SEEKRIG_DEVICE_MAP=" + map};
    return run_process("/bin/sh", run);
}

// Out of memory while the map is read: one line and status 1, at every
// limit of the address space from the one that lets the program start up
// to one that leaves room for the whole map; no abort.
TEST(HostileDeviceMap, ThatDoesNotFitInMemoryIsOneLineAndStatusOne)
{
    if (sanitized) GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here leaves";
    // Drive 0x81 with a path of almost 1 MiB, which is never opened: the
    // run asks for 0x80, which the map lacks.
    const std::string map = write_temp_file("hostile-large.map", "(hd1) " + std::string(1000000, 'p') + "\n");
    auto run_limited = [&](int kib, const std::vector<std::string>& arguments) {
        return run_with_address_limit(kib, map, arguments);
    };
    // The least that the usage line needs: the program's start-up.
    int floor = 0;
    for (int kib = 2048; kib <= 262144; kib += 512) {
        const process_result r = run_limited(kib, {});
        if (r.exit_status == 1 && r.err == "Please specify a drive number (0x80, 0x81, etc...)\n") {
            floor = kib;
            break;
        }
    }
    ASSERT_GT(floor, 0) << "the program does not start under any limit up to 256 MiB";
    int out_of_memory = 0;
    bool fitted = false;
    for (int kib = floor; kib <= floor + 65536 && !fitted; kib += 256) {
        SCOPED_TRACE("ulimit -v " + std::to_string(kib));
        const process_result r = run_limited(kib, {"0x80"});
        ASSERT_EQ(r.signal, 0);
        ASSERT_EQ(r.exit_status, 1) << r.err;
        ASSERT_EQ(r.out, "");
        if (r.err == "seekrig: out of memory\n") ++out_of_memory;
        else if (r.err == not_present) fitted = true;
        else FAIL() << r.err;
    }
    EXPECT_GT(out_of_memory, 0);
    EXPECT_TRUE(fitted);
}

// Out of memory for the sector buffer, once the drive is open: the
// program's own line, never the host's out-of-memory line, whose handler
// is in force all along but must not answer the program's nothrow
// allocation. Every limit from the one that lets the program start up to
// one that lets the whole run through gives one of the three outcomes.
TEST(HostileDeviceMap, ASectorBufferThatDoesNotFitIsTheProgramsOwnLine)
{
    if (sanitized) GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here leaves";
    const std::string map = write_temp_file("hostile-sim.map", "(hd0) sim\n");
    auto run_limited = [&](int kib, const std::vector<std::string>& arguments) {
        return run_with_address_limit(kib, map, arguments);
    };
    // The least limit that the usage line needs, to 4 KiB: the window
    // where the drive opens but its buffer does not fit is narrow.
    auto starts = [&](int kib) {
        const process_result r = run_limited(kib, {});
        return r.exit_status == 1 && r.err == "Please specify a drive number (0x80, 0x81, etc...)\n";
    };
    int floor = 0;
    for (int kib = 1024; kib <= 262144 && floor == 0; kib += 256)
        if (starts(kib)) floor = kib;
    ASSERT_GT(floor, 0) << "the program does not start under any limit up to 256 MiB";
    for (int kib = floor - 4; kib > floor - 256 && starts(kib); kib -= 4) floor = kib;
    int buffer_refused = 0;
    bool whole_run = false;
    for (int kib = floor; kib <= floor + 65536 && !whole_run; kib += 4) {
        SCOPED_TRACE("ulimit -v " + std::to_string(kib));
        const process_result r = run_limited(kib, {"0x80"});
        ASSERT_EQ(r.signal, 0);
        if (r.exit_status == 0) {
            EXPECT_EQ(r.err, "");
            whole_run = true;
        } else if (r.err == "Failed to allocate sector buffer.  DOS sucks.\n") {
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_EQ(r.out, "");
            ++buffer_refused;
        } else {
            ASSERT_EQ(r.err, "seekrig: out of memory\n");
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_EQ(r.out, "");
        }
    }
    EXPECT_GT(buffer_refused, 0);
    EXPECT_TRUE(whole_run);
}

}  // namespace
