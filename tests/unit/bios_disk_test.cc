// SPDX-License-Identifier: MIT
// The BIOS disk functions against a scriptable fake of INT 13h.
#include "bios_disk.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_bios.h"
#include "little_endian.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Checks print_error(), support_13x(), get_drive_parameters() and xfer_sectors() by what they ask
// of INT 13h and what they make of its answer. A test sets bios.answer to play the BIOS, calls the
// function, then looks at the recorded requests, the return value and the captured standard error.
// The fake is one shared object, so it is reset before each test of this fixture, and again for
// each case in the loops that call it, so that no request or answer carries over.
class BiosDisk : public testing::Test {
protected:
    void SetUp() override { reset_fake_bios(); }
    fake_bios& bios = the_fake_bios();
};


struct status_case {
    uint8_t status;
    const char* line;
};

// The number in each line is the status in two lower-case hexadecimal digits, as 0x0A giving "0a"
// shows. It is printed for unknown codes too, so the default message still tells which status came
// back.
const status_case status_lines[] = {
    {0x01, "01 Invalid function\n"},
    {0x02, "02 Address mark not found\n"},
    {0x03, "03 Disk write protected\n"},
    {0x04, "04 Sector not found\n"},
    {0x07, "07 Drive parameter activity failed\n"},
    {0x08, "08 DMA overrun\n"},
    {0x09, "09 Data boundary error\n"},
    {0x0A, "0a Bad sector detected\n"},
    {0x0B, "0b Bad track detected\n"},
    {0x0C, "0c Unsupported track or invalid media\n"},
    {0x0E, "0e Control data address mark detected\n"},
    {0x0F, "0f DMA arbitration level out of range\n"},
    {0x10, "10 Uncorrectable CRC or ECC error on read\n"},
    {0x11, "11 Data ECC corrected\n"},
    {0x31, "31 No media in drive\n"},
    {0x80, "80 Drive not ready\n"},
    {0xAA, "aa Drive not ready\n"},
    {0xB3, "b3 Volume in use\n"},
    {0xCC, "cc Write fault\n"},
    {0xE0, "e0 Status register error\n"},
    {0xFF, "ff Sense operation failed\n"},
    // Codes not in the table take the default message.
    {0x00, "00 Failure on INT 13\n"},
    {0x05, "05 Failure on INT 13\n"},
    {0x06, "06 Failure on INT 13\n"},
    {0x0D, "0d Failure on INT 13\n"},
    {0x20, "20 Failure on INT 13\n"},
    {0x40, "40 Failure on INT 13\n"},
    {0xBB, "bb Failure on INT 13\n"},
    {0xFE, "fe Failure on INT 13\n"},
};

TEST(PrintError, WritesOneLinePerStatus)
{
    for (const status_case& c : status_lines) {
        CaptureStderr();
        print_error(c.status);
        // The cast makes a failure show a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(GetCapturedStderr(), c.line) << "status " << int(c.status);
    }
}

// 41h answers: carry, BX, CX as the BIOS leaves them.
struct check_case {
    bool carry;
    uint16_t bx;
    uint16_t cx;
    int supported;
};

// Support needs three things at once: carry clear, BX equal to 0xAA55 and bit 0 of CX set. CX
// 0x0007 passes because it has bit 0, while 0x0006 has only bits 1 and 2 and fails.
TEST_F(BiosDisk, ExtensionsCheckAcceptsOnlySignatureAndPacketFunctions)
{
    const check_case cases[] = {
        {false, 0xAA55, 0x0001, 1},
        {false, 0xAA55, 0x0007, 1},
        {false, 0xAA55, 0xFFFF, 1},
        {false, 0x55AA, 0x0001, 0},  // BX left as passed: no extensions
        {false, 0x0000, 0x0001, 0},
        {false, 0xAA55, 0x0006, 0},  // other function sets, not the packet ones
        {false, 0xAA55, 0x0000, 0},
        {true, 0xAA55, 0x0001, 0},   // carry set wins over everything else
    };
    for (const check_case& c : cases) {
        reset_fake_bios();
        // The lambda holds c by reference, so it is good for this iteration only; the reset at the
        // top of the loop drops it before the next.
        bios.answer = [&c](biosregs& r, real_memory&) {
            r.carry = c.carry;
            r.bx = c.bx;
            r.cx = c.cx;
            r.set_ah(c.carry ? 0x01 : 0x30);
        };
        CaptureStderr();
        EXPECT_EQ(support_13x(0x80), c.supported) << "bx " << c.bx << " cx " << c.cx << " carry " << c.carry;
        EXPECT_EQ(GetCapturedStderr(), "");
    }
}

// The drive numbers sit on both sides of 0x80 and at the ends of the byte, so a function that
// masked or forced the top bit would be caught.
TEST_F(BiosDisk, ExtensionsCheckPassesSignatureAndEveryDriveNumberUnchanged)
{
    for (int drive : {0x00, 0x01, 0x7F, 0x80, 0x81, 0xFF}) {
        reset_fake_bios();
        support_13x(static_cast<uint8_t>(drive));
        ASSERT_EQ(bios.requests.size(), 1u);
        const biosregs& in = bios.requests[0].in;
        EXPECT_EQ(in.ah(), 0x41);
        EXPECT_EQ(in.bx, 0x55AA);
        EXPECT_EQ(in.dl(), drive);
    }
}

// Unlike the parameter query and the transfer, a failed check must not write a status line: having
// no extensions is an answer. Status 0x00 is among the cases because carry alone has to decide.
TEST_F(BiosDisk, ExtensionsCheckFailsSilentlyWhateverTheStatus)
{
    for (int status : {0x00, 0x01, 0x80, 0xFF}) {
        reset_fake_bios();
        bios.answer = [status](biosregs& r, real_memory&) { r.set_ah(static_cast<uint8_t>(status)); };  // carry stays set
        CaptureStderr();
        EXPECT_EQ(support_13x(0x80), 0);
        EXPECT_EQ(GetCapturedStderr(), "");
    }
}

// Answers 48h by filling the caller's buffer with a sector count and size.
void answer_parameters(uint64_t sectors, uint16_t size)
{
    // Captures by value, since the answer runs after this function has returned and its parameters
    // are gone.
    the_fake_bios().answer = [=](biosregs& r, real_memory& memory) {
        unsigned char* params = memory.reach(r.ds, r.si, 30);
        // ASSERT_NE returns from the lambda only, not from the test, but it still marks the test
        // as failed and keeps put_le() off a null pointer.
        ASSERT_NE(params, nullptr);
        // The count is eight bytes at offset 16 and the sector size two bytes at offset 24, both
        // little-endian.
        put_le(params + 16, sectors, 8);
        put_le(params + 24, size, 2);
        r.carry = false;
        r.set_ah(0);
    };
}

TEST_F(BiosDisk, ParameterQueryPassesAZeroedBufferOfThirtyBytes)
{
    answer_parameters(1000, 512);
    uint16_t size = 0;
    uint32_t count = 0;
    ASSERT_EQ(get_drive_parameters(0x81, &size, &count), 1);
    ASSERT_EQ(bios.requests.size(), 1u);
    const bios_request& request = bios.requests[0];
    EXPECT_EQ(request.in.ah(), 0x48);
    EXPECT_EQ(request.in.dl(), 0x81);
    // Only the first byte, the buffer's own length, is set. The answer writes 1000 and 512 into
    // the same buffer, yet zeros are expected there, so the recorded block is the buffer as it
    // stood before the answer ran.
    std::vector<unsigned char> expected(30, 0);
    expected[0] = 30;
    EXPECT_EQ(request.block, expected);
}

// A count that does not fit 32 bits must be capped, not cut: the low half of 2^32 is 0 and that of
// 3 * 2^32 + 5 is 5, so plain truncation would fail both cases.
TEST_F(BiosDisk, ParameterQueryHandsBackSizeAndCount)
{
    struct {
        uint64_t reported;
        uint16_t size;
        uint32_t count;
    } const cases[] = {
        {1953525168, 512, 1953525168},
        {1, 4096, 1},
        {0, 0, 0},                            // passed on as reported
        {0xFFFFFFFF, 512, 0xFFFFFFFF},
        {uint64_t{1} << 32, 512, 0xFFFFFFFF},  // beyond 32 bits: the largest addressable count
        {(uint64_t{3} << 32) + 5, 512, 0xFFFFFFFF},
        {~uint64_t{0}, 512, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        reset_fake_bios();
        answer_parameters(c.reported, c.size);
        // Both start at 1 so that the case reporting zeros shows that they were really written.
        uint16_t size = 1;
        uint32_t count = 1;
        CaptureStderr();
        ASSERT_EQ(get_drive_parameters(0x80, &size, &count), 1);
        EXPECT_EQ(GetCapturedStderr(), "");
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(count, c.count) << "reported " << c.reported;
    }
}

TEST_F(BiosDisk, FailedParameterQueryWritesItsStatusAndLeavesTheVariables)
{
    bios.answer = [](biosregs& r, real_memory&) { r.set_ah(0x0C); };
    // Arbitrary non-zero values, so that any write to either variable on the failure path shows up
    // below.
    uint16_t size = 0x1234;
    uint32_t count = 0x56789ABC;
    CaptureStderr();
    EXPECT_EQ(get_drive_parameters(0x80, &size, &count), 0);
    EXPECT_EQ(GetCapturedStderr(), "0c Unsupported track or invalid media\n");
    EXPECT_EQ(size, 0x1234);
    EXPECT_EQ(count, 0x56789ABCu);
}

TEST_F(BiosDisk, TransferBuildsThePacketByteForByte)
{
    unsigned char buffer[512] = {};
    // The buffer's segment and offset are known only at run time, so the expected packet is built
    // from them.
    const real_address where = real_address_of(buffer);
    bios.answer = [](biosregs& r, real_memory&) { r.carry = false; };
    ASSERT_EQ(xfer_sectors(0x80, 0, 0x12345678, 0x9ABC, buffer), 1);
    ASSERT_EQ(bios.requests.size(), 1u);
    const bios_request& request = bios.requests[0];
    EXPECT_EQ(request.in.ah(), 0x42);
    EXPECT_EQ(request.in.al(), 0);
    EXPECT_EQ(request.in.dl(), 0x80);
    // In order: the packet's length 0x10, a zero, the block count, the buffer's offset and
    // segment, and an eight-byte sector number. Every field is little-endian, so 0x9ABC appears as
    // BC 9A and 0x12345678 as 78 56 34 12 with four zero bytes after it.
    const std::vector<unsigned char> expected = {
        0x10, 0x00, 0xBC, 0x9A,
        static_cast<unsigned char>(where.offset), static_cast<unsigned char>(where.offset >> 8),
        static_cast<unsigned char>(where.segment), static_cast<unsigned char>(where.segment >> 8),
        0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00,
    };
    EXPECT_EQ(request.block, expected);
    // The packet names the buffer itself.
    EXPECT_EQ(emulated_memory().reach(where.segment, where.offset, 1), buffer);
}

TEST_F(BiosDisk, TransferDirectionFollowsTheWriteFlag)
{
    unsigned char buffer[512] = {};
    // Any non-zero flag means write. 0x100 has a zero low byte, so it would turn into a read if
    // the flag were narrowed to eight bits.
    for (int write : {0, 1, 2, -1, 0x100}) {
        reset_fake_bios();
        xfer_sectors(0x80, write, 0, 1, buffer);
        ASSERT_EQ(bios.requests.size(), 1u);
        EXPECT_EQ(bios.requests[0].in.ah(), write == 0 ? 0x42 : 0x43) << "write flag " << write;
        EXPECT_EQ(bios.requests[0].in.al(), 0);
    }
}

// The answer leaves carry set, and the one recorded request shows that the function gives up after
// the first failure.
TEST_F(BiosDisk, TransferReportsFailureWithOneStatusLine)
{
    unsigned char buffer[512] = {};
    bios.answer = [](biosregs& r, real_memory&) { r.set_ah(0x10); };
    CaptureStderr();
    EXPECT_EQ(xfer_sectors(0x80, 0, 7, 1, buffer), 0);
    EXPECT_EQ(GetCapturedStderr(), "10 Uncorrectable CRC or ECC error on read\n");
    EXPECT_EQ(bios.requests.size(), 1u);  // not retried
}

TEST_F(BiosDisk, TransferCountsAsDoneWhateverBlockCountComesBack)
{
    unsigned char buffer[512] = {};
    bios.answer = [](biosregs& r, real_memory& memory) {
        // Overwrites the packet's block count, at offset 2, with 0 as if nothing had been moved.
        // Carry is clear, and that alone makes the transfer a success.
        put_le(memory.reach(r.ds, r.si, 16) + 2, 0, 2);
        r.carry = false;
    };
    CaptureStderr();
    EXPECT_EQ(xfer_sectors(0x80, 0, 7, 3, buffer), 1);
    EXPECT_EQ(GetCapturedStderr(), "");
}

}  // namespace
