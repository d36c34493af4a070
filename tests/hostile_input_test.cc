// SPDX-License-Identifier: MIT
// The built seekrig on odd and hostile input: arguments no user means,
// device maps and images that are not what they should be, standard
// streams that are closed. Each ends with a clear line and a sound status,
// or with the run that the input asks for.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "process_runner.h"

namespace {

const std::string seekrig = SEEKRIG_BINARY;

constexpr std::size_t moves = 5409;  // the choreography's length

const std::string not_present = "Drive not present or INT 13 Extensions not supported\n";
const std::string no_capacity = "Failed to query drive capacity\n";

process_result run_with_map_file(const std::string& map_path, const std::vector<std::string>& arguments)
{
    process_run run;
    run.arguments = arguments;
    run.environment = {"SEEKRIG_DEVICE_MAP=" + map_path};
    return run_process(seekrig, run);
}

process_result run_with_map(const std::string& map, const std::vector<std::string>& arguments)
{
    static int serial = 0;
    return run_with_map_file(write_temp_file("hostile-map-" + std::to_string(++serial), map), arguments);
}

std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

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

    std::string contents() const
    {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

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

void expect_complete_run(const process_result& r)
{
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(lines_of(r.out).size(), moves);
    EXPECT_EQ(r.err, "");
}

void expect_refusal(const process_result& r, const std::string& err)
{
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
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

struct map_case {
    const char* name;
    std::string map;
    std::string error;  // after "seekrig: PATH"
};

TEST(HostileDeviceMap, IsRefusedWithOneClearLineBeforeAnyDriveIsUsed)
{
    const std::vector<map_case> cases = {
        {"binary with NUL bytes", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\n", 11), ":1: the line holds a NUL byte"},
        {"binary that would drive a terminal", "\x1b[2J\x1b]0;x\x07\x9b\xff sim\n",
         ":1: drive '\\x1b[2J\\x1b]0;x\\x07\\x9b\\xff' is not (hdN), (fdN) or a BIOS number from 0 to 0xff"},
        {"duplicate drive", "(hd0) sim\n# the same drive again\n0x80 sim\n",
         ":3: drive 0x80 is already mapped on line 1"},
        {"sector size out of range", "(hd0) sim sector-size=70000\n",
         ":1: option sector-size=70000: not a number from 0 to 65535"},
    };
    for (const map_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_temp_file(std::string("hostile-") + c.name, c.map);
        expect_refusal(run_with_map_file(path, {"0x80"}), "seekrig: " + path + c.error + "\n");
    }
}

TEST(HostileDeviceMap, ThatIsADirectoryIsRefused)
{
    const std::string folder = folder_of(write_temp_file("hostile-beside-folder", ""));
    expect_refusal(run_with_map_file(folder, {"0x80"}), "seekrig: " + folder + ": Is a directory\n");
}

TEST(HostileDeviceMap, ThatIsEmptyMapsNoDrive)
{
    expect_refusal(run_with_map("", {"0x80"}), not_present);
}

TEST(HostileDeviceMap, PathWithSpacesQuotesAndBackslashesReachesItsImage)
{
    const std::string folder = folder_of(write_temp_file("hostile-anchor", "")) + "/a folder with spaces";
    mkdir(folder.c_str(), 0700);
    const image_file image("a folder with spaces/disk \"one\" \\ two.img", 1000 * 512);
    expect_complete_run(run_with_map("(hd0) " + quoted(image.path()) + "\n", {"0x80"}));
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
        if (c.err.empty()) expect_complete_run(r);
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
    expect_complete_run(run_process(seekrig, run));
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

}  // namespace
