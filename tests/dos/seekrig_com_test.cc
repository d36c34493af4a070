// SPDX-License-Identifier: MIT
// SEEKRIG.COM in an x86 emulator that plays DOS, against the host program
// on the same emulated drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "dos_machine.h"
#include "little_endian.h"
#include "moves.h"
#include "process_runner.h"
#include "real_mode_pc.h"

namespace {

// Runs SEEKRIG.COM in the emulated DOS machine and holds what comes out against fixed expectations
// or against the host program on the same device map. run_com gives a dos_outcome; run_host starts
// the host binary and its recorded twin and gives their output and request trace. The two sides
// differ in form, so unix_text and trace_of turn the DOS side into the host's before they are
// compared. Other tests set keys, a processor or a refused allocation in dos_run and count lines,
// requests and instructions. The last suite skips run_com and feeds the machine small code
// fragments that have to end in an error.
constexpr char escape = 27;

// The file is read at the first call and kept for the whole test process. If read_file throws, the
// static stays uninitialised, so the calling test fails and the next call tries again.
const std::vector<unsigned char>& com()
{
    static const std::vector<unsigned char> bytes = read_file(SEEKRIG_COM_FILE);
    return bytes;
}

// The tail and the map given here replace those in the caller's run, which is a copy. An empty map
// still counts as a map, so the machine does not turn to SEEKRIG_DEVICE_MAP or its built-in one.
// An error is reported without ending the test, so callers go on with whatever outcome there is.
dos_outcome run_com(const std::string& tail, const std::string& map, dos_run run = {})
{
    run.command_tail = tail;
    run.device_map = map;
    dos_outcome outcome = run_dos_program(com(), run);
    EXPECT_EQ(outcome.error, "") << "the machine stopped";
    return outcome;
}

// DOS text as the host writes it: CR LF becomes LF.
std::string unix_text(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR goes only if an LF follows it directly: "a\r\nb\r" becomes "a\nb\r". A stray CR
        // therefore stays and shows up as a difference from the host's text.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

unsigned get(const std::array<unsigned char, 16>& packet, int at, int bytes)
{
    return static_cast<unsigned>(get_le(packet.data() + at, bytes));
}

// The DOS program's requests in the form of the host's read trace.
std::vector<std::string> trace_of(const dos_outcome& o)
{
    std::vector<std::string> lines;
    for (const disk_request& r : o.disk_requests) {
        std::string line = hex(r.in.ah(), 2) + " " + hex(r.in.dl(), 2);
        if (r.in.ah() == 0x42 || r.in.ah() == 0x43) {
            const auto& p = r.packet;
            // The starting block is stored low half first, at 8, and high half at 12, but is
            // written high half first with no blank between, as the recorder does. Block 1000
            // reads 00000000000003e8. The machine copies the packet before the BIOS services the
            // call, so the block count is the one asked for.
            line += " " + hex(p[0], 2) + " " + hex(p[1], 2) + " " + hex(get(p, 2, 2), 4) + " " + hex(get(p, 12, 4), 8) +
                    hex(get(p, 8, 4), 8);
        }
        lines.push_back(line);
    }
    return lines;
}

struct host_outcome {
    process_result result;
    std::vector<std::string> trace;
};

host_outcome run_host(const std::string& argument, const std::string& map, const std::string& name)
{
    const std::string map_path = write_temp_file(name + ".map", map);
    // Made empty beforehand to have a path to hand over; the recorder opens it for writing and so
    // starts it afresh.
    const std::string trace_path = write_temp_file(name + ".trace", "");
    process_run run;
    run.arguments = {argument};
    run.environment = {"SEEKRIG_DEVICE_MAP=" + map_path, "SEEKRIG_READ_TRACE=" + trace_path};
    host_outcome host;
    host.result = run_process(SEEKRIG_BINARY, run);
    // The result that tests compare comes from the plain binary, and the recorded one supplies the
    // trace. Equal output shows that the trace belongs to the same run of moves.
    const process_result traced = run_process(SEEKRIG_TRACED, run);
    EXPECT_EQ(traced.out, host.result.out) << "the recorded host program wrote otherwise";
    std::FILE* f = std::fopen(trace_path.c_str(), "r");
    // A recorded line with a packet is 33 characters and a newline, so one fgets takes a whole
    // line.
    char line[200];
    // If the file cannot be opened the trace stays empty, and the comparison of trace sizes then
    // fails.
    while (f && std::fgets(line, sizeof line, f)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        host.trace.push_back(text);
    }
    if (f) std::fclose(f);
    return host;
}

// A whole run against the host program on the same drive: the same
// position lines, status lines, requests and exit status.
struct complete_run_case {
    const char* name;
    const char* map;
    // Whether the run is expected to write to standard error.
    bool reads_fail;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type; without it a failure shows the case as raw bytes.
void PrintTo(const complete_run_case& c, std::ostream* os) { *os << c.name; }

class CompleteRun : public testing::TestWithParam<complete_run_case> {};

TEST_P(CompleteRun, MatchesTheHostProgramMoveForMove)
{
    const complete_run_case& c = GetParam();
    const dos_outcome dos = run_com(" 0x80", c.map);
    const host_outcome host = run_host("0x80", c.map, c.name);

    // An exit status that was never set compares unequal to 0, so a run that ended by Ctrl-C or by
    // an error stops the test here.
    ASSERT_EQ(dos.exit_status, 0);
    EXPECT_EQ(host.result.exit_status, 0);
    EXPECT_EQ(lines_of(unix_text(dos.out)).size(), moves_per_run);
    // Compared as a plain truth value, so that a failure does not print both outputs in full.
    EXPECT_TRUE(unix_text(dos.out) == host.result.out) << "standard output differs from the host program's";
    EXPECT_EQ(unix_text(dos.err), host.result.err);
    EXPECT_EQ(dos.err.empty(), !c.reads_fail);

    const std::vector<std::string> trace = trace_of(dos);
    // The loop below indexes both traces with one counter, so unequal sizes must end the test
    // first.
    ASSERT_EQ(trace.size(), host.trace.size());
    for (std::size_t i = 0; i < trace.size(); ++i) {
        ASSERT_EQ(trace[i], host.trace[i]) << "request " << i;
    }

    // One transfer buffer, 65024 bytes, from DOS; every read lands at its
    // start, and the destructor gives it back.
    ASSERT_EQ(dos.allocations.size(), 1u);
    const allocation buffer = dos.allocations[0];
    EXPECT_EQ(buffer.paragraphs, 65024 / 16);
    EXPECT_EQ(dos.released, std::vector<uint16_t>{buffer.segment});
    std::size_t reads = 0;
    std::string fault;
    for (std::size_t i = 0; i < dos.disk_requests.size() && fault.empty(); ++i) {
        const disk_request& r = dos.disk_requests[i];
        if (r.in.ah() == 0x43) fault = "a write";
        if (r.in.ah() != 0x42) continue;
        ++reads;
        // Offset at 4, segment at 6, joined to a linear address, so that different pairs for one
        // byte count as equal: 1234h:0010h and 1235h:0000h are both 12350h.
        const uint32_t at = get(r.packet, 6, 2) * 16 + get(r.packet, 4, 2);
        if (r.packet[0] != 0x10 || r.packet[1] != 0 || get(r.packet, 2, 2) != 1 || get(r.packet, 12, 4) != 0) {
            fault = "a packet other than size 10h, reserved 0, 1 block, high half 0";
        } else if (at != buffer.segment * 16u) {
            fault = "a transfer address other than the buffer's start";
        }
        if (!fault.empty()) fault += " in request " + std::to_string(i);
    }
    EXPECT_EQ(fault, "");
    EXPECT_EQ(reads, moves_per_run);
    RecordProperty("stack_depth", static_cast<int>(dos.stack_depth));
}

// 4294967295 sectors is the largest count that 32 bits hold. The case name also becomes part of
// the test's name and of the temporary files' names, so it must keep to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(SimulatedDrives, CompleteRun,
                         testing::Values(complete_run_case{"terabyte", "(hd0) sim\n", false},
                                         complete_run_case{"largest", "(hd0) sim sectors=4294967295\n", false},
                                         complete_run_case{"failing_half", "(hd0) sim sectors=1000 bad=0-499:10\n", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The ways the program ends early, with their lines and statuses.
struct early_end_case {
    const char* name;
    const char* tail;
    const char* map;
    bool refuse_allocation;
    const char* err;
    // Tells how far the program came: 0 when it ends on its arguments, 1 after the check for the
    // extensions, 2 once it has asked for the drive parameters too.
    std::size_t disk_requests;
};

void PrintTo(const early_end_case& c, std::ostream* os) { *os << c.name; }

class EarlyEnd : public testing::TestWithParam<early_end_case> {};

TEST_P(EarlyEnd, WritesItsLinesAndEndsWithStatus1)
{
    const early_end_case& c = GetParam();
    dos_run run;
    run.refuse_allocation = c.refuse_allocation;
    const dos_outcome o = run_com(c.tail, c.map, run);
    EXPECT_EQ(o.exit_status, 1);
    // Compared with its CR LF as DOS received it, not through unix_text.
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.disk_requests.size(), c.disk_requests);
    EXPECT_TRUE(o.released.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, EarlyEnd,
    testing::Values(
        early_end_case{"no_argument", "", "(hd0) sim\n", false, "Please specify a drive number (0x80, 0x81, etc...)\r\n", 0},
        early_end_case{"only_blanks", " \t ", "(hd0) sim\n", false, "Please specify a drive number (0x80, 0x81, etc...)\r\n", 0},
        early_end_case{"absent_drive", " 0x81", "(hd0) sim\n", false,
                       "Drive not present or INT 13 Extensions not supported\r\n", 1},
        early_end_case{"no_packet_functions", " 0x80", "(hd0) sim ext=no-packet-functions\n", false,
                       "Drive not present or INT 13 Extensions not supported\r\n", 1},
        early_end_case{"failing_parameters", " 0x80", "(hd0) sim params=07\n", false,
                       "07 Drive parameter activity failed\r\nFailed to query drive capacity\r\n", 2},
        early_end_case{"failed_allocation", " 0x80", "(hd0) sim\n", true, "Failed to allocate sector buffer.  DOS sucks.\r\n",
                       2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EarlyEnd, FailedAllocationAskedDosForTheWholeBuffer)
{
    dos_run run;
    run.refuse_allocation = true;
    const dos_outcome o = run_com(" 0x80", "(hd0) sim sector-size=4096\n", run);
    bool asked = false;
    // The machine notes AX before it services a call, so a refused 48h is listed here although it
    // leaves no entry in allocations.
    for (uint16_t ax : o.dos_functions) asked = asked || ax >> 8 == 0x48;
    EXPECT_TRUE(asked);
    EXPECT_TRUE(o.allocations.empty());
}

// The drive number from the command tail in the PSP.
struct tail_case {
    const char* tail;
    uint8_t drive;
};

void PrintTo(const tail_case& c, std::ostream* os) { *os << '"' << c.tail << '"'; }

class CommandTail : public testing::TestWithParam<tail_case> {};

TEST_P(CommandTail, NamesTheDrive)
{
    const tail_case& c = GetParam();
    // The empty map names no drive, so the program gives up after its first request, and DL of
    // that request shows what the tail was read as.
    const dos_outcome o = run_com(c.tail, "");
    ASSERT_FALSE(o.disk_requests.empty());
    EXPECT_EQ(o.disk_requests[0].in.ah(), 0x41);
    EXPECT_EQ(o.disk_requests[0].in.dl(), c.drive);
    EXPECT_EQ(o.exit_status, 1);
}

// The number is read as in C: " 80" is decimal and gives 50h, " 0200" is octal and gives 80h, "
// 08" stops at the 8 and gives 0. Of 1ABh the low byte ABh remains. 4294967424 is 2^32 + 128,
// which would wrap to 80h; the expected FFh shows that it does not wrap.
INSTANTIATE_TEST_SUITE_P(Arguments, CommandTail,
                         testing::Values(tail_case{" 0x80", 0x80}, tail_case{"0X80", 0x80}, tail_case{"\t 128 ", 0x80},
                                         tail_case{" 0200", 0x80}, tail_case{" +0x80", 0x80}, tail_case{" 80", 0x50},
                                         tail_case{" 0x1ab", 0xAB}, tail_case{" 0x80zz", 0x80}, tail_case{" -128", 0x00},
                                         tail_case{" 08", 0x00}, tail_case{" 4294967424", 0xFF},
                                         tail_case{" 0x81 0x80", 0x81},
                                         tail_case{" 0x82 a b c d e f g h i j k l m n o p q r s t u v w x y z", 0x82}));

// ESC ends the run after the move whose poll takes it; other keys are
// taken one a move and ignored.
TEST(Keyboard, EscapeEndsTheRunWithEveryLineDelivered)
{
    for (const bool console : {false, true}) {
        SCOPED_TRACE(console ? "to the console" : "to a file");
        dos_run run;
        // ESC is the 300th key, hence 300 moves. The two keys after it must stay untaken.
        run.keys = std::string(299, 'a') + escape + "bc";
        run.output_to_console = console;
        const dos_outcome o = run_com(" 0x80", "(hd0) sim sectors=1000\n", run);
        const host_outcome host = run_host("0x80", "(hd0) sim sectors=1000\n", "keyboard");
        EXPECT_EQ(o.exit_status, 0);
        EXPECT_EQ(o.keys_taken, 300u);
        const std::vector<std::string> lines = lines_of(unix_text(o.out));
        ASSERT_EQ(lines.size(), 300u);
        const std::vector<std::string> host_lines = lines_of(host.result.out);
        EXPECT_EQ(lines, std::vector<std::string>(host_lines.begin(), host_lines.begin() + 300));
        // Two requests set the drive up, then one read follows for each move.
        EXPECT_EQ(o.disk_requests.size(), 2u + 300u);
        // Unlike a complete run, an ESC ends the program without giving the transfer buffer back.
        EXPECT_TRUE(o.released.empty()) << "the drive object was destroyed";
    }
}

// Ctrl-C ends the program as DOS ends one, after the move whose poll
// meets it; every line written by then is delivered, a file's buffer too.
TEST(Keyboard, CtrlCEndsTheProgramWithEveryLineDelivered)
{
    const char ctrl_c = 3;
    const host_outcome host = run_host("0x80", "(hd0) sim sectors=1000\n", "ctrl_c");
    const std::vector<std::string> host_lines = lines_of(host.result.out);
    for (const bool console : {false, true}) {
        SCOPED_TRACE(console ? "to the console" : "to a file");
        dos_run run;
        // INT 21h 0Bh itself takes the 03h, so it counts as the fifth key taken although no 07h
        // reads it.
        run.keys = std::string(4, 'a') + ctrl_c + "bc";
        run.output_to_console = console;
        const dos_outcome o = run_com(" 0x80", "(hd0) sim sectors=1000\n", run);
        // The machine ends a program without an INT 23h handler at once, so buffered lines reach a
        // file only if the program's own handler writes them before it returns with carry set.
        EXPECT_TRUE(o.ended_by_break);
        EXPECT_EQ(o.exit_status, std::nullopt);
        EXPECT_EQ(o.keys_taken, 5u);
        // A line is 79 characters with CR LF, 81 bytes, so five make 405.
        EXPECT_EQ(o.out.size(), 5u * 81u) << "a line is cut short";
        EXPECT_EQ(lines_of(unix_text(o.out)), std::vector<std::string>(host_lines.begin(), host_lines.begin() + 5));
        EXPECT_EQ(o.disk_requests.size(), 2u + 5u);
    }
}

TEST(Keyboard, ConsoleGetsEachLineBeforeItsRead)
{
    dos_run run;
    run.keys = std::string(20, 'x') + escape;
    run.output_to_console = true;
    const dos_outcome o = run_com(" 0x80", "(hd0) sim sectors=1000\n", run);
    std::size_t line = 0;
    for (const dos_write& w : o.writes) {
        if (w.handle != 1) continue;
        EXPECT_EQ(w.bytes.size(), 81u);
        EXPECT_EQ(w.bytes.substr(79), "\r\n");
        EXPECT_EQ(w.disk_requests_before, 2 + line) << "line " << line;
        ++line;
    }
    EXPECT_EQ(line, 21u);
}

TEST(Keyboard, FileOutputIsBuffered)
{
    dos_run run;
    run.keys = std::string(99, 'x') + escape;
    const dos_outcome o = run_com(" 0x80", "(hd0) sim sectors=1000\n", run);
    std::size_t writes = 0;
    // The comparison adds 1 for a write to handle 1 and 0 for another.
    for (const dos_write& w : o.writes) writes += w.handle == 1;
    EXPECT_EQ(lines_of(unix_text(o.out)).size(), 100u);
    EXPECT_LT(writes, 100u);
}

// Without a 386 and a 387 the program says so and ends before it touches
// the BIOS or its memory.
struct processor_case {
    const char* name;
    processor cpu;
    const char* err;
};

void PrintTo(const processor_case& c, std::ostream* os) { *os << c.name; }

class ProcessorCheck : public testing::TestWithParam<processor_case> {};

TEST_P(ProcessorCheck, RefusesToRun)
{
    const processor_case& c = GetParam();
    dos_run run;
    // With another processor the machine watches the program's code and plays PUSHF or the
    // coprocessor instructions itself, which is what the program's check gets to see.
    run.cpu = c.cpu;
    const dos_outcome o = run_com(" 0x80", "(hd0) sim\n", run);
    EXPECT_EQ(o.exit_status, 1);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.disk_requests.empty());
    // Stays empty until an INT 21h 4Ah succeeds, so the program must end before it resizes its
    // block.
    EXPECT_FALSE(o.block_paragraphs);
}

INSTANTIATE_TEST_SUITE_P(
    Processors, ProcessorCheck,
    testing::Values(processor_case{"i8086", processor::i8086, "seekrig needs a 386 or later processor\r\n"},
                    processor_case{"i286", processor::i286, "seekrig needs a 386 or later processor\r\n"},
                    processor_case{"i386_without_387", processor::i386_alone,
                                   "seekrig needs a 387 or later math coprocessor\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The unpacker moves the packed image to 2000h and unpacks it from there,
// its stack below SP: where DOS has less memory for the program than that
// and 256 bytes of stack room above it, SP starts lower (at the top of
// the memory there is), and the unpacker says so and ends with status 1
// before it moves anything, rather than let its stack run into the image
// it unpacks. From that much memory on, the program runs.
TEST(Unpacker, RefusesToRunWithoutRoomForItsStackAboveTheMovedImage)
{
    const std::string message = "seekrig needs more memory\r\n";
    const std::string file(com().begin(), com().end());
    const std::size_t at = file.find(message);
    ASSERT_NE(at, std::string::npos);
    // What is moved: the rest of the file after the message.
    const uint32_t moved_end = 0x2000 + static_cast<uint32_t>(file.size() - (at + message.size()));
    const uint32_t least_sp = moved_end + 256;
    // DOS starts SP at the top of the memory there is, on a zero word.
    auto paragraphs_for = [](uint32_t sp) { return static_cast<uint16_t>((sp + 2 + 15) / 16); };
    const struct {
        const char* what;
        uint16_t paragraphs;
        bool runs;
    } cases[] = {
        {"SP just above the moved image", paragraphs_for(moved_end + 2), false},
        {"SP just under 256 bytes above it", static_cast<uint16_t>(paragraphs_for(least_sp) - 1), false},
        {"SP 256 bytes above it or a little more", paragraphs_for(least_sp), true},
        {"a whole segment", 0x1000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": SP " + hex(c.paragraphs * 16u - 2, 4));
        dos_run run;
        run.memory_paragraphs = c.paragraphs;
        const dos_outcome o = run_com(" 0x81", "(hd0) sim\n", run);
        EXPECT_EQ(o.exit_status, 1);
        EXPECT_EQ(o.out, "");
        if (c.runs) {
            EXPECT_EQ(o.err, "Drive not present or INT 13 Extensions not supported\r\n");
            EXPECT_EQ(o.disk_requests.size(), 1u);
        } else {
            EXPECT_EQ(o.err, message);
            EXPECT_TRUE(o.disk_requests.empty());
            EXPECT_EQ(o.dos_functions, (std::vector<uint16_t>{0x4000, 0x4C01}));
        }
    }
}

// The file and the memory block stay within their budgets.
TEST(Budget, FileAndMemoryBlock)
{
    EXPECT_LE(com().size(), 4096u);
    dos_run run;
    // ESC as the first key ends the run after one move, which is enough, as the block has its size
    // by then.
    run.keys = std::string(1, escape);
    const dos_outcome o = run_com(" 0x80", "(hd0) sim\n", run);
    ASSERT_TRUE(o.block_paragraphs);
    // A paragraph is 16 bytes, so the limit is 512 paragraphs.
    EXPECT_LE(*o.block_paragraphs * 16u, 8192u);
    RecordProperty("file_bytes", static_cast<int>(com().size()));
    RecordProperty("block_bytes", *o.block_paragraphs * 16);
}

// A move, outside DOS and the BIOS, from one read to the next: its line,
// its read, its key test and the choreography's next position, on the
// console (a DOS call a line) and into a file.
TEST(Budget, AtMost1500InstructionsAMove)
{
    for (const bool console : {true, false}) {
        SCOPED_TRACE(console ? "to the console" : "to a file");
        dos_run run;
        run.output_to_console = console;
        run.count_instructions = true;
        const dos_outcome o = run_com(" 0x80", "(hd0) sim\n", run);
        ASSERT_EQ(o.exit_status, 0);
        std::size_t reads = 0;
        uint64_t previous = 0, most = 0;
        for (const disk_request& r : o.disk_requests) {
            if (r.in.ah() != 0x42) continue;
            // The first read has none before it, so the start-up is left out. Reads at counts
            // 5000, 6200 and 7300 make moves of 1200 and 1100, and most ends at 1200.
            if (reads++ > 0) most = std::max(most, r.instructions_before - previous);
            previous = r.instructions_before;
        }
        EXPECT_EQ(reads, moves_per_run);
        EXPECT_LE(most, 1500u);
        RecordProperty(console ? "most_instructions_a_move_console" : "most_instructions_a_move_file",
                       static_cast<int>(most));
    }
}

}  // namespace

// The machine stops with an error on whatever it does not service, so
// that a program that strays cannot pass for one that ended well.
struct stray_case {
    const char* name;
    // Machine code, loaded at 100h like any .COM file.
    std::vector<unsigned char> code;
    // Only the beginning is compared, as the machine may add details such as a segment.
    const char* error_begins;
};

void PrintTo(const stray_case& c, std::ostream* os) { *os << c.name; }

class Machine : public testing::TestWithParam<stray_case> {};

TEST_P(Machine, StopsOnWhatItDoesNotService)
{
    const stray_case& c = GetParam();
    dos_run run;
    run.device_map = "";
    run.time_limit_us = 200'000;
    // Called directly, since run_com would count the expected error as a failure.
    const dos_outcome o = run_dos_program(c.code, run);
    EXPECT_FALSE(o.exit_status);
    EXPECT_EQ(o.error.substr(0, std::string(c.error_begins).size()), c.error_begins) << o.error;
}

// The lone return takes the zero word that the loader left on top of the stack and so reaches the
// INT 20h at PSP:0. The endless loop is a jump to itself, which the time limit of 200 ms set above
// ends.
INSTANTIATE_TEST_SUITE_P(
    Strays, Machine,
    testing::Values(stray_case{"video_interrupt", {0xCD, 0x10}, "INT 10h is not serviced"},
                    stray_case{"dos_version", {0xB4, 0x30, 0xCD, 0x21}, "INT 21h function 30h is not serviced"},
                    stray_case{"divide_error", {0x31, 0xC0, 0xF6, 0xF0}, "processor exception 00h"},
                    stray_case{"key_read_without_key", {0xB4, 0x07, 0xCD, 0x21}, "INT 21h 07h with no key waiting"},
                    stray_case{"write_to_handle_3", {0xB4, 0x40, 0xBB, 0x03, 0x00, 0xCD, 0x21}, "INT 21h 40h to handle 3"},
                    stray_case{"free_unknown_block", {0xB4, 0x49, 0xCD, 0x21}, "INT 21h 49h for segment"},
                    stray_case{"return_to_the_psp", {0xC3}, "INT 20h is not serviced"},
                    stray_case{"endless_loop_ends_by_time", {0xEB, 0xFE}, "the program neither ended"}),
    [](const auto& info) { return std::string(info.param.name); });
