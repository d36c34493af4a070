// SPDX-License-Identifier: MIT
// The drive object and the head move, against fakes of INT 13h and the
// keyboard.
#include "seekrig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "fake_bios.h"
#include "little_endian.h"
#include "fake_console.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// The free store as the drive object sees it: the nothrow array form can
// be told to fail, and releases are recorded.
namespace {
// One-shot: the allocation it refuses clears it. A test whose open may stop before allocating has
// to clear it itself.
bool refuse_next_allocation = false;
std::size_t last_request = 0;
std::vector<void*> released;
}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    // Recorded before the refusal is decided, so a refused allocation still shows the size that
    // was asked for.
    last_request = size;
    if (refuse_next_allocation) {
        refuse_next_allocation = false;
        return nullptr;
    }
    // malloc(0) may return null, which the caller would take for a failed allocation, so an empty
    // request asks for one byte.
    return std::malloc(size == 0 ? 1 : size);
}

// The plain array form allocates as the replaced release frees, so that
// every pair matches (AddressSanitizer checks that new[] meets delete[]).
void* operator new[](std::size_t size)
{
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

void operator delete[](void* block) noexcept
{
    // Null is left out, so the list holds real blocks only. The vector grows through the
    // single-object operator new and delete, so recording a release does not re-enter this
    // function.
    if (block != nullptr) released.push_back(block);
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept { operator delete[](block); }

namespace {



// A drive as the fake BIOS plays it.
struct fake_drive {
    bool extensions = true;
    int parameter_status = -1;  // -1: the query succeeds
    uint64_t sectors = 1000;
    uint16_t sector_size = 512;
    int read_status = -1;  // -1: reads succeed
};

// Installs the handler that answers for this drive. The lambda holds its own copy of d, so a
// temporary such as play({}) may be passed. A return that leaves carry alone is a refusal, with
// the status in AH where one is set; functions without a case fall through and are refused too.
void play(const fake_drive& d)
{
    the_fake_bios().answer = [d](biosregs& r, real_memory& memory) {
        switch (r.ah()) {
        case 0x41:
            if (!d.extensions) return;
            r.carry = false;
            r.bx = 0xAA55;
            r.cx = 0x0001;
            return;
        case 0x48:
            if (d.parameter_status >= 0) {
                r.set_ah(static_cast<uint8_t>(d.parameter_status));
                return;
            }
            // Only the sector count at offset 16 and the sector size at offset 24 are filled in;
            // the rest of the 30-byte buffer stays as the caller left it.
            put_le(memory.reach(r.ds, r.si, 30) + 16, d.sectors, 8);
            put_le(memory.reach(r.ds, r.si, 30) + 24, d.sector_size, 2);
            r.carry = false;
            return;
        case 0x42:
            if (d.read_status >= 0) {
                r.set_ah(static_cast<uint8_t>(d.read_status));
                return;
            }
            // A successful read clears carry and puts no data in the buffer, so tests can check
            // where a read went but not what it brought.
            r.carry = false;
            return;
        }
    };
}

// The starting blocks of the reads made so far, from their packets.
std::vector<uint64_t> read_addresses()
{
    std::vector<uint64_t> addresses;
    for (const bios_request& r : the_fake_bios().requests) {
        // The starting block is the eight-byte field at offset 8 of the packet. Requests for other
        // functions are skipped, so the two made while opening need not be cleared first. This
        // needs block_length to be 0 or at least 16.
        if (r.in.ah() == 0x42) addresses.push_back(get_le(r.block.data() + 8, 8));
    }
    return addresses;
}

class DriveObject : public testing::Test {
protected:
    // The fakes and the release list are global and would carry over from one test to the next.
    // refuse_next_allocation and last_request are not reset here, so a test that depends on them
    // sets them itself.
    void SetUp() override
    {
        reset_fake_bios();
        reset_fake_console();
        released.clear();
    }
};

TEST_F(DriveObject, ConstructedEmpty)
{
    seekrig heads;
    EXPECT_EQ(heads.drive, 0);
    EXPECT_EQ(heads.bytes_per_sector, 0);
    EXPECT_EQ(heads.total_sectors, 0u);
    EXPECT_EQ(heads.max_chunk, 0);
    EXPECT_EQ(heads.buffer_size, 0);
    EXPECT_EQ(heads.buffer, nullptr);
    // Construction alone makes no BIOS call; the drive is first queried by open_drive().
    EXPECT_TRUE(the_fake_bios().requests.empty());
}

// A failed open: what it writes and what it leaves in the fields.
struct failure_case {
    const char* name;
    fake_drive drive;
    bool refuse_allocation;
    const char* lines;
    uint16_t bytes_per_sector;
    uint32_t total_sectors;
    uint16_t max_chunk;
};

TEST_F(DriveObject, FailedOpenWritesItsLinesAndKeepsNoBuffer)
{
    // Members not named keep fake_drive's defaults. The last three figures show how far the open
    // got: a refused query leaves them all 0, a sector size of 0 still leaves the 1000 sectors,
    // and a refused allocation comes after max_chunk is worked out as 127.
    const failure_case cases[] = {
        {"no extensions", {.extensions = false}, false,
         "Drive not present or INT 13 Extensions not supported\n", 0, 0, 0},
        {"parameter query", {.parameter_status = 0x80}, false,
         "80 Drive not ready\nFailed to query drive capacity\n", 0, 0, 0},
        {"allocation", {.sectors = 1000, .sector_size = 512}, true,
         "Failed to allocate sector buffer.  DOS sucks.\n", 512, 1000, 127},
        {"sector size 0", {.sectors = 1000, .sector_size = 0}, false,
         "Drive reports a sector size of 0 bytes\n", 0, 1000, 0},
        {"no sectors", {.sectors = 0, .sector_size = 512}, false,
         "Drive reports a capacity of 0 sectors\n", 512, 0, 0},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_fake_bios();
        play(c.drive);
        refuse_next_allocation = c.refuse_allocation;
        // Cleared so that a case which never reaches the allocation shows 0 rather than the size
        // from the case before.
        last_request = 0;
        {
            seekrig heads;
            CaptureStderr();
            CaptureStdout();
            EXPECT_EQ(heads.open_drive(0x83), 0);
            EXPECT_EQ(GetCapturedStdout(), "");
            EXPECT_EQ(GetCapturedStderr(), c.lines);
            EXPECT_EQ(heads.drive, 0x83);
            EXPECT_EQ(heads.bytes_per_sector, c.bytes_per_sector);
            EXPECT_EQ(heads.total_sectors, c.total_sectors);
            EXPECT_EQ(heads.max_chunk, c.max_chunk);
            EXPECT_EQ(heads.buffer, nullptr);
        }
        // Needed when the open stopped before allocating: the flag would otherwise still be set
        // and refuse a later, unrelated allocation.
        refuse_next_allocation = false;
        // Only a drive that passed every check asks for a buffer.
        EXPECT_EQ(last_request, c.refuse_allocation ? 65024u : 0u);
    }
}

TEST_F(DriveObject, OpenSizesTheBufferToWholeSectorsUnder64KiB)
{
    // max_chunk is the number of whole sectors that fit in 65535 bytes, the most a 16-bit size can
    // hold. For 520-byte sectors 65535 / 520 is 126.03, so 126 sectors and a buffer of 126 × 520 =
    // 65520 bytes. For 512 bytes, 128 sectors would make 65536, one too many, hence 127.
    const struct {
        uint16_t sector_size;
        uint16_t max_chunk;
        uint16_t buffer_size;
    } cases[] = {
        {512, 127, 65024}, {1024, 63, 64512}, {2048, 31, 63488}, {4096, 15, 61440},
        {1, 65535, 65535}, {2, 32767, 65534}, {520, 126, 65520}, {32768, 1, 32768},
        {32767, 2, 65534}, {65535, 1, 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sector_size);
        reset_fake_bios();
        play({.sectors = 5000, .sector_size = c.sector_size});
        // A new object for each case, so each open starts without a buffer and the old one is
        // released at the end of the pass.
        seekrig heads;
        CaptureStderr();
        ASSERT_EQ(heads.open_drive(0x80), 1);
        EXPECT_EQ(GetCapturedStderr(), "");
        EXPECT_EQ(heads.bytes_per_sector, c.sector_size);
        EXPECT_EQ(heads.total_sectors, 5000u);
        EXPECT_EQ(heads.max_chunk, c.max_chunk);
        EXPECT_EQ(heads.buffer_size, c.buffer_size);
        EXPECT_EQ(last_request, c.buffer_size);
        EXPECT_NE(heads.buffer, nullptr);
        // Opening sets the chunk to one sector, whatever max_chunk allows.
        EXPECT_EQ(heads.chunk, 1);
    }
}

TEST_F(DriveObject, OpenAsksForExtensionsThenParametersOfTheSameDrive)
{
    play({});
    seekrig heads;
    ASSERT_EQ(heads.open_drive(0x9C), 1);
    const auto& requests = the_fake_bios().requests;
    // Fatal on a mismatch, because the lines below index both requests.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].in.ah(), 0x41);
    EXPECT_EQ(requests[1].in.ah(), 0x48);
    EXPECT_EQ(requests[0].in.dl(), 0x9C);
    EXPECT_EQ(requests[1].in.dl(), 0x9C);
}

TEST_F(DriveObject, DestructorReleasesTheBufferOfAnOpenDrive)
{
    play({});
    // Kept outside the block because the object is gone when the check is made. Only the address
    // is compared; the memory it points at has been freed by then.
    void* buffer;
    {
        seekrig heads;
        ASSERT_EQ(heads.open_drive(0x80), 1);
        buffer = heads.buffer;
        // Opening must not release anything itself, or the single release counted below could not
        // be put down to the destructor.
        EXPECT_TRUE(released.empty());
    }
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0], buffer);
}

TEST_F(DriveObject, ChunkNeverExceedsMaxChunk)
{
    // 4096-byte sectors give a max_chunk of 15, so the cases below sit on both sides of it. A
    // chunk of 0 is not raised to 1.
    play({.sectors = 5000, .sector_size = 4096});
    seekrig heads;
    ASSERT_EQ(heads.open_drive(0x80), 1);
    const struct {
        uint16_t asked;
        uint16_t chunk;
    } cases[] = {{0, 0}, {1, 1}, {14, 14}, {15, 15}, {16, 15}, {65535, 15}};
    for (const auto& c : cases) {
        heads.set_chunk(c.asked);
        EXPECT_EQ(heads.chunk, c.chunk) << "asked " << c.asked;
    }
}

// An open drive of the given size whose moves the fake records.
class HeadMove : public DriveObject {
protected:
    // The chunk may be at most 127, the max_chunk for 512-byte sectors; a larger one is cut down
    // and fails the second assertion. A failed assertion leaves only this helper, and the calling
    // test goes on.
    void open(uint64_t sectors, uint16_t chunk = 1)
    {
        play({.sectors = sectors, .sector_size = 512});
        ASSERT_EQ(heads.open_drive(0x80), 1);
        heads.set_chunk(chunk);
        ASSERT_EQ(heads.chunk, chunk);
        // Drops the two requests made by opening, so what a test finds afterwards comes from its
        // moves.
        the_fake_bios().requests.clear();
    }
    // Built before SetUp() resets the fakes, which works because construction makes no BIOS
    // request.
    seekrig heads;
};

// The expected output of one move: 79 characters and a newline. Column 79 is one past the end and
// gives a blank line.
std::string line_with_mark(int column)
{
    std::string line(79, ' ');
    if (column < 79) line[static_cast<std::size_t>(column)] = '#';
    return line + "\n";
}

TEST_F(HeadMove, LineMarksTheColumnOfThePosition)
{
    open(1000);
    const double below_one = std::nextafter(1.0, 0.0);
    // The column is 79 times the position, cut to a whole number: 0.25 gives 19.75 and so column
    // 19, 0.99 gives 78.21 and so 78. Exactly 1.0 gives 79, which is off the line, so no mark
    // appears.
    const struct {
        double position;
        int column;  // 79: no mark
    } cases[] = {
        {0.0, 0}, {0.25, 19}, {0.5, 39}, {0.99, 78}, {below_one, 78}, {1.0, 79},
        // The double nearest 1/79 lies just below it; the next one up is past it.
        {1.0 / 79.0, 0}, {std::nextafter(1.0 / 79.0, 1.0), 1},
        {5.551115123125783e-17, 0},
        // Outside [0.0, 1.0] the position is held at the nearer end.
        {-0.5, 0}, {-1.0 / 79.0, 0}, {80.0 / 79.0, 79}, {1e300, 79},
        {std::numeric_limits<double>::quiet_NaN(), 0}, {-std::numeric_limits<double>::infinity(), 0},
        {std::numeric_limits<double>::infinity(), 79},
    };
    for (const auto& c : cases) {
        CaptureStdout();
        heads.move_head(c.position);
        EXPECT_EQ(GetCapturedStdout(), line_with_mark(c.column)) << "position " << c.position;
    }
}

// The hold itself: a NaN would map to column 0 and sector 0 anyway (the
// scaling takes it for a huge number and truncates it to 0), so only here
// does a NaN that slipped through show.
TEST(HeldPosition, KeepsEveryPositionInTheUnitRangeAndANanAtZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        double position;
        double held;
    } cases[] = {
        {0.0, 0.0}, {0.25, 0.25}, {1.0, 1.0}, {std::nextafter(1.0, 0.0), std::nextafter(1.0, 0.0)},
        {5e-324, 5e-324}, {-5e-324, 0.0}, {-0.5, 0.0}, {-infinity, 0.0},
        {std::nextafter(1.0, 2.0), 1.0}, {1e300, 1.0}, {infinity, 1.0},
        {nan, 0.0}, {-nan, 0.0},
    };
    // The comparison takes -0.0 and 0.0 as equal, so the sign of a held zero is not checked. A NaN
    // result does fail, since NaN equals nothing.
    for (const auto& c : cases) EXPECT_EQ(held_position(c.position), c.held) << "position " << c.position;
}

TEST_F(HeadMove, PositionMapsToASectorAddressOfTheSpan)
{
    const double below_one = std::nextafter(1.0, 0.0);
    // The address is the position times (total - chunk), cut to a whole number, so that a read at
    // 1.0 still ends on the last sector. With 1000 sectors and a chunk of 1, position 0.5 gives
    // 999 × 0.5 = 499.5 and so 499. With 64 sectors and a chunk of 64 the span is 0, and every
    // position reads from sector 0.
    const struct {
        uint64_t total;
        uint16_t chunk;
        double position;
        uint64_t address;
    } cases[] = {
        {1000, 1, 0.0, 0},
        {1000, 1, 0.5, 499},
        {1000, 1, 1.0, 999},
        {1000, 1, below_one, 998},
        {1000, 1, 1.0 / 3.0, 332},  // 333 if the product were rounded to double first
        {1000, 1, 2.0 / 3.0, 665},  // 665.99999999999996, 666 in double
        {0xFFFFFFFF, 1, 0.5, 2147483647},
        {0xFFFFFFFF, 1, 1.0, 4294967294},
        {0xFFFFFFFF, 1, below_one, 4294967293},
        {uint64_t{1} << 33, 1, 1.0, 4294967294},  // more sectors than 32 bits address
        {64, 64, 0.0, 0},
        {64, 64, 0.7, 0},
        {64, 64, 1.0, 0},
        {2, 1, 1.0, 1},
        {1, 1, 1.0, 0},
        {1000, 1, -3.0, 0},
        {1000, 1, 7.0, 999},
        {1000, 1, std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        reset_fake_bios();
        seekrig drive;
        play({.sectors = c.total, .sector_size = 512});
        ASSERT_EQ(drive.open_drive(0x80), 1);
        // Has to follow the open, which sets the chunk to 1 and works out the max_chunk that
        // limits it.
        drive.set_chunk(c.chunk);
        the_fake_bios().requests.clear();
        CaptureStdout();
        drive.move_head(c.position);
        GetCapturedStdout();
        const auto& requests = the_fake_bios().requests;
        ASSERT_EQ(requests.size(), 1u);
        // The fields read from the packet below are the sector count at offset 2, the buffer's
        // offset at 4, its segment at 6 and the starting block at 8.
        const std::vector<unsigned char>& packet = requests[0].block;
        EXPECT_EQ(get_le(packet.data() + 8, 8), c.address) << c.total << " sectors at " << c.position;
        EXPECT_EQ(get_le(packet.data() + 2, 2), c.chunk);
        EXPECT_EQ(requests[0].in.ah(), 0x42);
        EXPECT_EQ(requests[0].in.dl(), 0x80);
        // Turns the packet's segment and offset back into a host pointer, which must be the buffer
        // the drive object allocated.
        EXPECT_EQ(emulated_memory().reach(get_le(packet.data() + 6, 2), get_le(packet.data() + 4, 2), 1), drive.buffer);
    }
}

TEST_F(HeadMove, FailedReadLeavesItsStatusLineAfterThePositionLine)
{
    // Set up by hand because open() would install a drive whose reads succeed.
    play({.sectors = 1000, .sector_size = 512, .read_status = 0x0A});
    ASSERT_EQ(heads.open_drive(0x80), 1);
    CaptureStdout();
    CaptureStderr();
    heads.move_head(0.0);
    heads.move_head(0.5);
    EXPECT_EQ(GetCapturedStderr(), "0a Bad sector detected\n0a Bad sector detected\n");
    EXPECT_EQ(GetCapturedStdout(), line_with_mark(0) + line_with_mark(39));
    EXPECT_EQ(read_addresses(), (std::vector<uint64_t>{0, 499}));  // one read each, no retry
}

TEST_F(HeadMove, TakesOneKeyPerMoveAfterItsRead)
{
    open(1000);
    // The 0 counts as a key like the others: the fake's kbhit() goes by the length of the queue,
    // not by the value at its front.
    the_fake_console().keys = {'a', 'b', 0};
    CaptureStdout();
    heads.move_head(0.1);
    EXPECT_EQ(the_fake_console().keys.size(), 2u);
    heads.move_head(0.2);
    heads.move_head(0.3);
    // The queue is empty by now. This move still polls, which makes four polls for three keys, and
    // it still reads.
    heads.move_head(0.4);
    GetCapturedStdout();
    EXPECT_TRUE(the_fake_console().keys.empty());
    EXPECT_EQ(the_fake_console().polls, 4);
    EXPECT_EQ(read_addresses().size(), 4u);
}

TEST_F(HeadMove, EscapeEndsTheProgramWithStatusZeroAfterTheRead)
{
    open(1000);
    the_fake_console().keys = {'x', 27, 'y'};
    CaptureStdout();
    heads.move_head(0.1);  // takes 'x'
    GetCapturedStdout();
    // The statement runs in a child process, so the exit does not end the test binary and the
    // queue here keeps its keys. Should move_head() return, the text on stderr and the status 3
    // each make the check fail, as the pattern accepts only empty output.
    EXPECT_EXIT(
        {
            heads.move_head(0.2);
            std::fputs("move returned\n", stderr);
            std::_Exit(3);
        },
        testing::ExitedWithCode(0), "^$");
}

// extended_scale is what an x87 multiply with a 64-bit significand and a
// truncating conversion give; long double is that multiply here.
static_assert(std::numeric_limits<long double>::digits == 64, "the reference needs x87 extended precision");

uint32_t x87_scale(double position, uint32_t scale)
{
    // A 32-bit scale times a 53-bit significand can need 85 bits, so the product is rounded once,
    // to 64 bits, before the cast cuts off the fraction. extended_scale() has to reproduce that
    // rounding as well as the cut.
    const long double product = static_cast<long double>(scale) * static_cast<long double>(position);
    return static_cast<uint32_t>(static_cast<uint64_t>(product));
}

TEST(ExtendedScale, AgreesWithX87ExtendedMultiply)
{
    // The fixed seed makes a failing pair come up again on the next run.
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const uint32_t spans[] = {0, 1, 2, 78, 79, 999, 65535, 1953525167, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    for (uint32_t span : spans) {
        for (int i = 0; i < 20000; ++i) {
            const double p = unit(random);
            ASSERT_EQ(extended_scale(p, span), x87_scale(p, span)) << span << " × " << p;
        }
    }
    for (int i = 0; i < 200000; ++i) {
        const uint32_t span = static_cast<uint32_t>(random());
        // Half of the passes keep this uniform value. One in four takes k / span for a random k
        // from 0 to span and steps one double towards 0, so the product lies close to a whole
        // number. There the sum span + 1 is made in 64 bits, since in 32 bits it would wrap to 0
        // for 0xFFFFFFFF, and a span of 0 is skipped to avoid dividing by it.
        double p = unit(random);
        // Near the places where the integer part changes, and at the ends.
        if (i % 4 == 1 && span > 0) p = std::nextafter(static_cast<double>(random() % (span + uint64_t{1})) / span, 0.0);
        // The exponent runs from 0 to -1074, so p goes from 1.0 down to the smallest subnormal
        // double, which a uniform draw would practically never reach.
        if (i % 4 == 2) p = std::ldexp(1.0, -static_cast<int>(random() % 1075));
        ASSERT_EQ(extended_scale(p, span), x87_scale(p, span)) << span << " × " << p;
    }
    // The ends of the range, the largest double below 1.0, the smallest subnormal and the smallest
    // normal double, each against every span.
    for (double p : {0.0, 1.0, std::nextafter(1.0, 0.0), 4.9406564584124654e-324, 2.2250738585072014e-308}) {
        for (uint32_t span : spans) EXPECT_EQ(extended_scale(p, span), x87_scale(p, span)) << span << " × " << p;
    }
}

// A product that falls exactly halfway between two 64-bit significands
// rounds to the even one, as the x87 rounds it. Ties are made here: for
// an odd scale s, a mantissa m whose product's bits below the 64 kept are
// exactly one half, and the position m × 2^-k that puts the product's
// units at its last kept bit, so that the rounding shows in the integer.
TEST(ExtendedScale, RoundsATieToEvenAsTheX87Does)
{
    std::mt19937_64 random(4321);
    int even = 0, odd = 0;
    for (const uint32_t scale : {65535u, 1953525167u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        uint64_t inverse = scale;  // of the scale, modulo 2^64 (Newton's iteration)
        for (int i = 0; i < 6; ++i) inverse *= 2 - scale * inverse;
        for (int i = 0; i < 40; ++i) {
            const unsigned __int128 top = static_cast<unsigned __int128>(uint64_t{1} << 52) * scale;
            // The product's bits past the 64 kept, as its length makes them.
            const int k = 64 - __builtin_clzll(static_cast<uint64_t>(top >> 64)) + static_cast<int>(random() % 2);
            const uint64_t low_bits = ((uint64_t{1} << (k - 1)) * inverse) & ((uint64_t{1} << k) - 1);
            const uint64_t mantissa = (uint64_t{1} << 52) | ((random() << k) & ((uint64_t{1} << 52) - 1)) | low_bits;
            const unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * scale;
            if (64 - __builtin_clzll(static_cast<uint64_t>(product >> 64)) != k) continue;
            ASSERT_EQ(static_cast<uint64_t>(product) & ((uint64_t{1} << k) - 1), uint64_t{1} << (k - 1));  // a tie
            const uint64_t below = static_cast<uint64_t>(product >> k);
            if (below == ~uint64_t{0}) continue;
            const double position = std::ldexp(static_cast<double>(mantissa), -k);
            const uint32_t to_even = static_cast<uint32_t>(below + (below & 1));
            ASSERT_EQ(extended_scale(position, scale), to_even) << scale << " × " << position;
            ASSERT_EQ(extended_scale(position, scale), x87_scale(position, scale)) << scale << " × " << position;
            ++((below & 1) ? odd : even);
        }
    }
    // Ties of both kinds were made: those that stay and those that round up.
    EXPECT_GT(even, 10);
    EXPECT_GT(odd, 10);
}

}  // namespace
