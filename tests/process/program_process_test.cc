// SPDX-License-Identifier: MIT
// The built seekrig as a process: its command line, its output, its exit
// status, its keys through standard input and the device map that names
// the drives of the emulated BIOS.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "seekrig_process.h"
#include "temporary_folder.h"

namespace {

constexpr std::size_t line_columns = 79;

const std::string usage_line = "Please specify a drive number (0x80, 0x81, etc...)";
const std::string not_present = "Drive not present or INT 13 Extensions not supported";

// 79 columns of spaces with at most one '#'.
bool is_position_line(const std::string& line)
{
    return line.size() == line_columns && line.find_first_not_of(" #") == std::string::npos &&
           std::count(line.begin(), line.end(), '#') <= 1;
}

// Lines without a '#': the moves to position 1.0, the only ones that read
// the last sector that a move can reach.
std::size_t moves_to_the_end(const std::vector<std::string>& trace)
{
    return static_cast<std::size_t>(
        std::count_if(trace.begin(), trace.end(), [](const std::string& l) { return l.find('#') == std::string::npos; }));
}

std::size_t count_of(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

TEST(Usage, WithoutADriveNumberOnlyTheUsageLineAndStatusOne)
{
    // Without an argument no drive is used, so not even a broken map is read.
    const std::vector<std::vector<std::string>> environments = {
        {"SEEKRIG_DEVICE_MAP"},
        {"SEEKRIG_DEVICE_MAP=/nonexistent/seekrig.map"},
    };
    for (const auto& environment : environments) {
        SCOPED_TRACE(environment[0]);
        process_run run;
        run.environment = environment;
        const process_result r = run_process(seekrig, run);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, usage_line + "\n");
    }
}

const std::string usage_lines = "usage: seekrig [OPTION...] DRIVE\n       seekrig --help | --version\n";

// --help and --version, among the options before the drive, answer on
// standard output alone, with status 0, and read nothing, not even a
// broken map or a bad pass count; the first of them answers.
TEST(Options, HelpAndVersionAnswerAndReadNothing)
{
    const std::vector<std::string> broken = {"SEEKRIG_DEVICE_MAP=/nonexistent/seekrig.map", "SEEKRIG_PASSES=x",
                                             "SEEKRIG_RECORD=/nonexistent/record.csv"};
    const struct {
        std::vector<std::string> arguments;
        std::string out;  // its start
    } options[] = {
        {{"--help"}, usage_lines + "\n"},
        {{"--help", "0x80"}, usage_lines},
        {{"--map", "/nonexistent/other.map", "--help"}, usage_lines},
        {{"--passes=x", "--help"}, usage_lines},
        {{"--version"}, "seekrig " SEEKRIG_VERSION "\n"},
        {{"--version", "--help"}, "seekrig " SEEKRIG_VERSION "\n"},
    };
    for (const auto& c : options) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        process_run run;
        run.arguments = c.arguments;
        run.environment = broken;
        const process_result r = run_process(seekrig, run);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
        if (c.arguments[0] == "--version") {
            EXPECT_EQ(r.out, c.out);
        }
    }
    // The help names every option and every variable.
    process_run help;
    help.arguments = {"--help"};
    const std::string usage = run_process(seekrig, help).out;
    for (const char* named : {"SEEKRIG_DEVICE_MAP", "SEEKRIG_RECORD", "SEEKRIG_PASSES", "--map FILE", "--record FILE",
                              "--passes N", "--help", "--version"})
        EXPECT_NE(usage.find(named), std::string::npos) << named << " missing from the usage:\n" << usage;
}

// A word that begins with "--" before the drive is an option: one that is
// not one of seekrig's, or wants a value it lacks, or has one it takes
// none, is one line and the usage on standard error, status 1, and no run
// (nothing read, nothing on standard output).
TEST(Options, AWrongOptionIsRefusedWithTheUsageAndNoRun)
{
    const struct {
        std::vector<std::string> arguments;
        std::string line;
    } wrong[] = {
        {{"--no-such-option", "0x80"}, "seekrig: unknown option '--no-such-option'"},
        {{"--helpme"}, "seekrig: unknown option '--helpme'"},
        {{"--HELP"}, "seekrig: unknown option '--HELP'"},
        {{"--help "}, "seekrig: unknown option '--help '"},
        {{"--map=x.map", "--\x1b[2J", "0x80"}, "seekrig: unknown option '--\\x1b[2J'"},
        {{"--version=1"}, "seekrig: option '--version' takes no value"},
        {{"--map"}, "seekrig: option '--map' needs a value"},
        {{"--record"}, "seekrig: option '--record' needs a value"},
    };
    for (const auto& c : wrong) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const process_result r = run_with_map("(hd0) sim\n", c.arguments);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.line + "\n" + usage_lines);
    }
}

// Only words that begin with "--" are options, so every other word is the
// drive in the seed's conversion: a leading '-' gives drive 0, which is
// not mapped; "--" ends the options, and the word after it is the drive
// whatever it holds. After the drive every word is ignored.
TEST(Options, EveryOtherWordIsTheDriveAsBefore)
{
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-128"}, {"-x"}, {"-"}, {"-help"}, {" --help"}, {"--", "--help"}, {"--", "-1"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        expect_refusal_lines(run_with_map("(hd0) sim\n", arguments), {not_present});
    }
    const process_result none = run_with_map("(hd0) sim\n", {"--"});
    EXPECT_EQ(none.exit_status, 1);
    EXPECT_EQ(none.err, usage_line + "\n");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"0x80", "--help"}, {"0x80", "--no-such-option"}, {"--", "0x80", "--map"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const process_result run = run_with_map("(hd0) sim\n", arguments);
        expect_complete_run(run);
        EXPECT_EQ(run.err, "");
    }
}

// --map, --record and --passes, as --opt VALUE or --opt=VALUE, win over
// the variable beside them: each variable here would refuse the run.
TEST(Options, AnOptionWinsOverItsVariable)
{
    temporary_folder folder("seekrig-options");
    const std::string map = write_temp_file("options.map", "(hd0) sim sectors=1000\n(hd1) sim\n");
    const std::string record = folder.path() + "/run.csv";
    const std::vector<std::string> broken = {"SEEKRIG_DEVICE_MAP=/nonexistent/seekrig.map", "SEEKRIG_PASSES=x",
                                             "SEEKRIG_RECORD=/nonexistent/record.csv"};
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--map", map, "--record", record, "--passes", "1", "0x80"},
          {"--map=" + map, "--record=" + record, "--passes=1", "0x80"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        ::unlink(record.c_str());
        process_run run;
        run.arguments = arguments;
        run.environment = broken;
        const process_result r = run_process(seekrig, run);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, full_trace());
        EXPECT_EQ(r.err.rfind("seekrig: pass 1 of 1: " + std::to_string(moves_per_run) + " reads, 0 failed, ", 0), 0u) << r.err;
        // The record is --record's, of --map's drive of 1000 sectors, in
        // a run of passes: each row's sector (after pass, move, phase,
        // position) below 1000, the last move's at 999.
        std::vector<std::string> rows = lines_of(slurp(record));
        rows.erase(std::remove_if(rows.begin(), rows.end(), [](const std::string& row) { return row.rfind("pass,", 0) == 0 || row[0] == '#'; }),
                   rows.end());
        ASSERT_EQ(rows.size(), moves_per_run);
        uint64_t highest = 0;
        for (const std::string& row : rows) {
            std::size_t at = 0;
            for (int field = 0; field < 4; ++field) at = row.find(',', at) + 1;
            highest = std::max<uint64_t>(highest, std::stoull(row.substr(at)));
        }
        EXPECT_EQ(highest, 999u);
    }
    // A wrong value of an option is refused as the variable's would be.
    process_run wrong;
    wrong.arguments = {"--passes", "1.5", "0x80"};
    const process_result r = run_process(seekrig, wrong);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "seekrig: --passes=1.5: not a whole number of passes from 0 to 4294967295\n");
}

// A drive that holds a '/' is a path, played as drive 0x80 of a map of
// that one line: the same trace, messages and refusals; a path that does
// not open is its one line, status 1, and no trace. The map that the
// variable or --map names is not read.
TEST(PathAsDrive, PlaysThePathAsAOneLineMapWould)
{
    temporary_folder folder("seekrig-path");
    const std::string image = folder.path() + "/disk one.img";
    {
        const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 1000 * 512), 0);
        ::close(fd);
    }
    const process_result mapped = run_with_map("(hd0) \"" + image + "\"\n", {"0x80"});
    expect_complete_run(mapped);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{image}, {"--map", "/nonexistent/seekrig.map", image}, {"--", image, "0x81"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const process_result r = run_with_map_file("/nonexistent/seekrig.map", arguments);
        EXPECT_EQ(r.exit_status, mapped.exit_status);
        EXPECT_EQ(r.out, mapped.out);
        EXPECT_EQ(r.err, mapped.err);
    }

    const struct {
        std::string path;
        std::string line;
    } refused[] = {
        {folder.path() + "/missing.img", "seekrig: " + folder.path() + "/missing.img: No such file or directory"},
        {"./missing/disk.img", "seekrig: ./missing/disk.img: No such file or directory"},
        {"/dev/null", "seekrig: /dev/null: not an image file or a block device (a character device)"},
        {folder.path() + "/", "seekrig: " + folder.path() + "/: Is a directory"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        expect_refusal_lines(run_with_map("(hd0) sim\n", {c.path}), {c.line});
    }
    // The record is refused where it would overwrite the path, as a map's
    // store.
    process_run overwrite;
    overwrite.arguments = {"--record", image, image};
    const process_result r = run_process(seekrig, overwrite);
    expect_refusal_lines(r, {"seekrig: " + image + ": a store of the device map; a record would overwrite it"});
    EXPECT_EQ(::access(image.c_str(), F_OK), 0);
}

TEST(CompleteRun, WritesEveryMoveAsOnePositionLineAndEndsWithStatusZero)
{
    const process_result r = run_with_map("(hd0) sim\n", {"0x80"});
    expect_complete_run(r);
    EXPECT_EQ(r.err, "");
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n');
    const std::vector<std::string> trace = lines_of(r.out);
    EXPECT_TRUE(std::all_of(trace.begin(), trace.end(), is_position_line));
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front(), "#" + std::string(78, ' '));  // position 0.0 comes first
    EXPECT_GT(moves_to_the_end(trace), 0u);
}

// Reads that stay on the drive, whatever its size, never fail: the last
// position reads the last sector and no further.
struct drive_shape {
    const char* name;
    const char* map;
};

void PrintTo(const drive_shape& c, std::ostream* os) { *os << c.name; }

class DriveShape : public testing::TestWithParam<drive_shape> {};

TEST_P(DriveShape, RunsToTheEndWithoutAFailedRead)
{
    const process_result r = run_with_map(GetParam().map, {"0x80"});
    expect_complete_run(r);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, full_trace());  // the trace does not depend on the drive
}

INSTANTIATE_TEST_SUITE_P(
    ProcessRun, DriveShape,
    testing::Values(drive_shape{"OneSector", "(hd0) sim sectors=1\n"},
                    drive_shape{"TwoSectors", "(hd0) sim sectors=2\n"},
                    drive_shape{"ThousandSectors", "(hd0) sim sectors=1000\n"},
                    drive_shape{"LargestThirtyTwoBitCount", "(hd0) sim sectors=4294967295\n"},
                    drive_shape{"SectorSizeOne", "(hd0) sim sectors=1000 sector-size=1\n"},
                    drive_shape{"SectorSize4096", "(hd0) sim sector-size=4096\n"},
                    drive_shape{"SectorSize65535", "(hd0) sim sectors=3 sector-size=65535\n"}),
    [](const testing::TestParamInfo<drive_shape>& info) { return std::string(info.param.name); });

// The drive argument: each map offers only the drive that the argument
// should name, so a whole run shows that drive was opened.
struct drive_argument {
    const char* name;
    std::vector<std::string> arguments;
    const char* drive;  // as the device map names it
};

void PrintTo(const drive_argument& c, std::ostream* os) { *os << c.name; }

class DriveArgument : public testing::TestWithParam<drive_argument> {};

TEST_P(DriveArgument, OpensTheDriveItNames)
{
    const drive_argument& c = GetParam();
    const process_result r = run_with_map(std::string(c.drive) + " sim\n", c.arguments);
    expect_complete_run(r);
    EXPECT_EQ(r.err, "");
}

TEST_P(DriveArgument, FindsNoOtherDrive)
{
    // The same argument against a map of every drive but the one it names.
    const drive_argument& c = GetParam();
    std::string map;
    for (const char* other : {"0x00", "0x50", "0x80", "0x81", "0xab", "0xff"}) {
        if (std::strcmp(other, c.drive) != 0) map += std::string(other) + " sim\n";
    }
    const process_result r = run_with_map(map, c.arguments);
    expect_refusal_lines(r, {not_present});
}

INSTANTIATE_TEST_SUITE_P(
    ProcessRun, DriveArgument,
    testing::Values(drive_argument{"Hex", {"0x80"}, "0x80"},
                    drive_argument{"HexCapitalX", {"0X80"}, "0x80"},
                    drive_argument{"Decimal", {"128"}, "0x80"},
                    drive_argument{"Octal", {"0200"}, "0x80"},
                    drive_argument{"PlusSign", {"+0x80"}, "0x80"},
                    drive_argument{"LeadingWhiteSpace", {" \t0x80"}, "0x80"},
                    drive_argument{"SecondFixedDisk", {"0x81"}, "0x81"},
                    drive_argument{"EightyIsDecimal", {"80"}, "0x50"},
                    drive_argument{"LowEightBitsOf0x180", {"0x180"}, "0x80"},
                    drive_argument{"EveryHexDigitTaken", {"0x1ab"}, "0xab"},
                    drive_argument{"TrailingTextIgnored", {"0x80zz"}, "0x80"},
                    drive_argument{"MinusSignGivesZero", {"-128"}, "0x00"},
                    drive_argument{"NoDigitsGiveZero", {"abc"}, "0x00"},
                    drive_argument{"BarePrefixGivesZero", {"0x"}, "0x00"},
                    drive_argument{"EightIsNoOctalDigit", {"08"}, "0x00"},
                    drive_argument{"DecimalPast32BitsSaturates", {"4294967424"}, "0xff"},
                    drive_argument{"HexPast32BitsSaturates", {"0x100000080"}, "0xff"},
                    drive_argument{"OnlyTheFirstArgumentCounts", {"0x81", "0x80", "0x82"}, "0x81"}),
    [](const testing::TestParamInfo<drive_argument>& info) { return std::string(info.param.name); });

// Drives that open_drive refuses: its lines, in order, and status 1.
struct refusal {
    const char* name;
    std::string map;
    std::vector<std::string> errors;
};

void PrintTo(const refusal& c, std::ostream* os) { *os << c.name; }

class Refusal : public testing::TestWithParam<refusal> {};

TEST_P(Refusal, WritesItsLinesAndEndsWithStatusOne)
{
    expect_refusal_lines(run_with_map(GetParam().map, {"0x80"}), GetParam().errors);
}

INSTANTIATE_TEST_SUITE_P(
    ProcessRun, Refusal,
    testing::Values(
        refusal{"DriveNotMapped", "(hd1) sim\n", {not_present}},
        refusal{"ExtensionsAbsent", "(hd0) sim ext=absent\n", {not_present}},
        refusal{"NoSignature", "(hd0) sim ext=no-signature\n", {not_present}},
        refusal{"NoPacketFunctions", "(hd0) sim ext=no-packet-functions\n", {not_present}},
        refusal{"ParametersNotReady", "(hd0) sim params=0x80\n", {"80 Drive not ready", "Failed to query drive capacity"}},
        refusal{"ParametersOtherNotReady", "(hd0) sim params=0xaa\n", {"aa Drive not ready", "Failed to query drive capacity"}},
        refusal{"ParametersUnknownStatus", "(hd0) sim params=0x05\n", {"05 Failure on INT 13", "Failed to query drive capacity"}},
        refusal{"SectorSizeZero", "(hd0) sim sector-size=0\n", {"Drive reports a sector size of 0 bytes"}},
        refusal{"NoSectors", "(hd0) sim sectors=0\n", {"Drive reports a capacity of 0 sectors"}},
        refusal{"ImageMissing",
                "(hd0) /nonexistent/seekrig-disk.img\n",
                {"seekrig: /nonexistent/seekrig-disk.img: No such file or directory", not_present}},
        refusal{"ImageIsAFolder", "(hd0) /\n", {"seekrig: /: Is a directory", not_present}},
        // Only the drives that the program asks for are opened.
        refusal{"MissingImageOfAnotherDriveIsNotOpened", "(hd1) /nonexistent/seekrig-disk.img\n(hd0) sim params=0x80\n",
                {"80 Drive not ready", "Failed to query drive capacity"}}),
    [](const testing::TestParamInfo<refusal>& info) { return std::string(info.param.name); });

// ESC through redirected standard input: one key code per move, ESC ends
// the run after its move with status 0 and every line written so far.
struct keys_case {
    const char* name;
    std::string keys;
    std::size_t lines;
};

void PrintTo(const keys_case& c, std::ostream* os) { *os << c.name; }

class Keys : public testing::TestWithParam<keys_case> {};

TEST_P(Keys, EndTheRunAtTheMoveThatTakesEscape)
{
    const process_result r = run_with_map("(hd0) sim\n", {"0x80"}, GetParam().keys);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> trace = lines_of(r.out);
    const std::vector<std::string> full = lines_of(full_trace());
    ASSERT_EQ(trace.size(), GetParam().lines);
    EXPECT_TRUE(std::equal(trace.begin(), trace.end(), full.begin()));
}

INSTANTIATE_TEST_SUITE_P(ProcessRun, Keys,
                         testing::Values(keys_case{"TwoKeysThenEscape", "ab\x1b", 3},
                                         keys_case{"EscapeFirst", "\x1b", 1},
                                         keys_case{"OnlyTheFirstEscapeCounts", "x\x1b\x1b", 2},
                                         keys_case{"KeysAfterEscapeUnread", "\x1bzzzz", 1},
                                         keys_case{"OtherKeysIgnored", "q\r\n\x03\x7f ", moves_per_run},
                                         keys_case{"NoKeys", "", moves_per_run}),
                         [](const testing::TestParamInfo<keys_case>& info) { return std::string(info.param.name); });

// A pipe that stays open: the key test must not wait for it.
class PipeKeys : public testing::Test {
protected:
    void SetUp() override
    {
        path_ = write_temp_file("keys-fifo", "");
        unlink(path_.c_str());
        ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0) << std::strerror(errno);
        // Held open for reading and writing, so the child's open does not
        // wait for a writer and its reads never see the end of input.
        fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd_, 0) << std::strerror(errno);
    }
    void TearDown() override
    {
        if (fd_ >= 0) close(fd_);
        unlink(path_.c_str());
    }
    process_result run(const std::string& keys)
    {
        EXPECT_EQ(write(fd_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        process_run run;
        run.arguments = {"0x80"};
        run.environment = {"SEEKRIG_DEVICE_MAP=" + write_temp_file("pipe-map", "(hd0) sim\n")};
        run.input_path = path_;
        return run_process(seekrig, run);
    }
    std::string path_;
    int fd_ = -1;
};

TEST_F(PipeKeys, SilentOpenPipeDoesNotHoldTheRunUp)
{
    const process_result r = run("");
    expect_complete_run(r);
    EXPECT_EQ(r.out, full_trace());
}

TEST_F(PipeKeys, EscapeInThePipeEndsTheRun)
{
    const process_result r = run("ab\x1b");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(lines_of(r.out).size(), 3u);
}

TEST(BuiltInMap, OffersThePacedFirstFixedDiskOnly)
{
    // An empty SEEKRIG_DEVICE_MAP counts as unset, not as a file named "".
    for (const std::string environment : {"SEEKRIG_DEVICE_MAP", "SEEKRIG_DEVICE_MAP="}) {
        SCOPED_TRACE(environment);
        process_run run;
        run.arguments = {"0x80"};
        run.environment = {environment};
        run.input = "\x1b";  // one paced read is enough
        const process_result first = run_process(seekrig, run);
        EXPECT_EQ(first.exit_status, 0);
        EXPECT_EQ(first.err, "");
        EXPECT_EQ(lines_of(first.out), std::vector<std::string>{"#" + std::string(78, ' ')});

        run.arguments = {"0x81"};
        expect_refusal_lines(run_process(seekrig, run), {not_present});
    }
}

TEST(FailedReads, LeaveOneStatusLineEachAndTheRunGoesOn)
{
    // On two sectors position 1.0 reads sector 1 and every other position
    // sector 0: every read fails, one way or the other.
    const process_result r = run_with_map("(hd0) sim sectors=2 bad=0-0:0x10 bad=1-1:0xbb\n", {"0x80"});
    expect_complete_run(r);
    EXPECT_EQ(r.out, full_trace());
    const std::vector<std::string> trace = lines_of(r.out);
    const std::vector<std::string> errors = lines_of(r.err);
    const std::size_t to_the_end = moves_to_the_end(trace);
    EXPECT_EQ(count_of(errors, "10 Uncorrectable CRC or ECC error on read"), moves_per_run - to_the_end);
    EXPECT_EQ(count_of(errors, "bb Failure on INT 13"), to_the_end);
    EXPECT_EQ(errors.size(), moves_per_run);
}

TEST(FailedReads, OnlyReadsTouchingTheRangeFail)
{
    // A thousand sectors: span 999, so position 1.0 alone reads sector 999.
    const process_result r = run_with_map("(hd0) sim sectors=1000 bad=999-5000:0x0c\n", {"0x80"});
    expect_complete_run(r);
    const std::vector<std::string> errors = lines_of(r.err);
    EXPECT_EQ(count_of(errors, "0c Unsupported track or invalid media"), moves_to_the_end(lines_of(r.out)));
    EXPECT_EQ(errors.size(), moves_to_the_end(lines_of(r.out)));
}

// A drive of 2^32 sectors or more is taken as 4294967295 sectors, the most
// that a 32-bit sector address reaches: position 1.0 reads sector
// 4294967294, which the bad range makes visible.
class LargeDrive : public testing::TestWithParam<const char*> {};

TEST_P(LargeDrive, ReadsUpToTheLast32BitSectorAddress)
{
    const process_result r =
        run_with_map(std::string("(hd0) sim sectors=") + GetParam() + " bad=4294967294-4294967294:0x10\n", {"0x80"});
    expect_complete_run(r);
    const std::vector<std::string> errors = lines_of(r.err);
    const std::size_t to_the_end = moves_to_the_end(lines_of(r.out));
    EXPECT_GT(to_the_end, 0u);
    EXPECT_EQ(errors, std::vector<std::string>(to_the_end, "10 Uncorrectable CRC or ECC error on read"));
}

INSTANTIATE_TEST_SUITE_P(ProcessRun, LargeDrive,
                         testing::Values("4294967295", "4294967296", "4294968296", "8589934592"));

// Image stores: files that the test makes, read-only, sized in whole sectors.
std::string write_image(const std::string& name, std::size_t bytes)
{
    std::string data(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>(i * 7 + 1);
    return write_temp_file(name, data);
}

struct image_case {
    const char* name;
    std::size_t bytes;
    const char* options;  // after the path
    const char* last_sector;  // the last whole sector, which position 1.0 reads
};

void PrintTo(const image_case& c, std::ostream* os) { *os << c.name; }

class ImageStore : public testing::TestWithParam<image_case> {};

TEST_P(ImageStore, ReadsWholeSectorsOfTheImageAndLeavesItAsItWas)
{
    const image_case& c = GetParam();
    const std::string image = write_image(std::string(c.name) + ".img", c.bytes);
    const std::string before = slurp(image);
    const std::string map = "(hd0) " + image + " " + c.options + " bad=" + c.last_sector + "-" + c.last_sector + ":0x10\n";
    const process_result r = run_with_map(map, {"0x80"});
    expect_complete_run(r);
    // A partial sector at the end does not count: no read runs past the
    // image ("04 Sector not found"), and position 1.0 meets the bad range.
    EXPECT_EQ(lines_of(r.err),
              std::vector<std::string>(moves_to_the_end(lines_of(r.out)), "10 Uncorrectable CRC or ECC error on read"));
    EXPECT_EQ(slurp(image), before);
}

INSTANTIATE_TEST_SUITE_P(ProcessRun, ImageStore,
                         testing::Values(image_case{"ThreeSectorsAndABit", 3 * 512 + 64, "", "2"},
                                         image_case{"ExactSectors", 64 * 512, "", "63"},
                                         image_case{"LargeSectors", 5 * 4096 + 4095, "sector-size=4096", "4"}),
                         [](const testing::TestParamInfo<image_case>& info) { return std::string(info.param.name); });

TEST(ImageStoreFile, PathMayHoldSpacesAndAHashWhenQuoted)
{
    const std::string image = write_image("disk with space #1.img", 8 * 512);
    const process_result r = run_with_map("(hd0) \"" + image + "\"  # the test's image\n", {"0x80"});
    expect_complete_run(r);
    EXPECT_EQ(r.err, "");
}

TEST(ImageStoreFile, ImageSmallerThanASectorHasNoSectors)
{
    const std::string image = write_image("short.img", 511);
    expect_refusal_lines(run_with_map("(hd0) " + image + "\n", {"0x80"}), {"Drive reports a capacity of 0 sectors"});
}

// A device map that cannot be used ends the program before any drive is
// used: one line naming the file (and the line), status 1.
TEST(BadDeviceMap, UnreadableFileIsNamedWithTheReason)
{
    struct unreadable {
        std::string path;
        std::string reason;
    };
    const std::vector<unreadable> cases = {
        {"/nonexistent/seekrig.map", std::strerror(ENOENT)},
        {temp_folder(), std::strerror(EISDIR)},
    };
    for (const unreadable& c : cases) {
        SCOPED_TRACE(c.path);
        expect_refusal_lines(run_with_map_file(c.path, {"0x80"}), {"seekrig: " + c.path + ": " + c.reason});
    }
}

struct bad_map {
    const char* name;
    std::string text;
    std::string error;  // after "seekrig: PATH"
};

void PrintTo(const bad_map& c, std::ostream* os) { *os << c.name; }

class BadDeviceMap : public testing::TestWithParam<bad_map> {};

TEST_P(BadDeviceMap, LineThatDoesNotParseIsNamedBeforeAnyDriveIsUsed)
{
    static int serial = 0;
    const std::string path = write_temp_file("bad-map-" + std::to_string(++serial), GetParam().text);
    expect_refusal_lines(run_with_map_file(path, {"0x80"}), {"seekrig: " + path + GetParam().error});
}

const std::string not_a_drive = " is not (hdN), (fdN) or a BIOS number from 0 to 0xff";

INSTANTIATE_TEST_SUITE_P(
    ProcessRun, BadDeviceMap,
    testing::Values(bad_map{"NoStore", "(hd0)\n", ":1: a drive needs a store: sim or the path of an image"},
                    bad_map{"CommentsAndBlankLinesCount", "# drives\n\n   \n(hd0) sim speed=fast\n", ":4: unknown option 'speed'"},
                    bad_map{"DriveMappedTwice", "(hd0) sim\n# the same drive again\n0x80 sim\n",
                            ":3: drive 0x80 is already mapped on line 1"},
                    bad_map{"UnknownDriveName", "(cd0) sim\n", ":1: drive '(cd0)'" + not_a_drive},
                    bad_map{"OptionValueOutOfRange", "(hd0) sim sector-size=65536\n",
                            ":1: option sector-size=65536: not a number from 0 to 65535"},
                    // The image of line 1 is not even opened: nothing is used
                    // until the whole map parses.
                    bad_map{"AfterAGoodLineAndAMissingImage",
                            "(hd1) /nonexistent/seekrig-disk.img\n(hd0) sim\n(hd2) sim bad=9-1:0x10\n",
                            ":3: option bad=9-1:0x10: FIRST is past LAST"},
                    bad_map{"UnterminatedQuote", "(hd0) \"disk.img\n", ":1: unterminated quoted text"},
                    bad_map{"LastLineWithoutNewline", "(hd0) sim\n(hd1) sim pace=5400rpm",
                            ":2: option pace=5400rpm: the only pace is 7200rpm"},
                    bad_map{"BinaryWithNulBytes", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\n", 11),
                            ":1: the line holds a NUL byte"},
                    // Shown escaped, so that the terminal is not driven.
                    bad_map{"BinaryThatWouldDriveATerminal", "\x1b[2J\x1b]0;x\x07\x9b\xff sim\n",
                            ":1: drive '\\x1b[2J\\x1b]0;x\\x07\\x9b\\xff'" + not_a_drive}),
    [](const testing::TestParamInfo<bad_map>& info) { return std::string(info.param.name); });

// The example device map (doc/drives.map) that the package installs
// runs as it stands: each drive answers as its comment says, and no line
// names a store that is not there.
TEST(ExampleMap, EachDriveAnswersAsItsCommentSays)
{
    struct example_drive {
        std::string drive;
        int exit_status;
        std::size_t lines;
        std::vector<std::string> errors;
    };
    const std::vector<example_drive> drives = {
        {"0x80", 0, 1, {}},
        {"0x81", 0, 1, {}},
        {"0x82", 0, 1, {"10 Uncorrectable CRC or ECC error on read"}},
        {"0x83", 1, 0, {"80 Drive not ready", "Failed to query drive capacity"}},
        {"0x84", 1, 0, {not_present}},
        {"0x85", 1, 0, {not_present}},  // its line is a comment
    };
    for (const example_drive& d : drives) {
        SCOPED_TRACE(d.drive);
        process_run run;
        run.arguments = {d.drive};
        run.environment = {std::string("SEEKRIG_DEVICE_MAP=") + SEEKRIG_EXAMPLE_MAP};
        run.input = "\x1b";  // one move each
        const process_result r = run_process(seekrig, run);
        EXPECT_EQ(r.exit_status, d.exit_status);
        EXPECT_EQ(lines_of(r.out).size(), d.lines);
        EXPECT_EQ(lines_of(r.err), d.errors);
    }
}

}  // namespace
