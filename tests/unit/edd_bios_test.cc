// SPDX-License-Identifier: MIT
// The host's emulated EDD BIOS, through registers and a real-mode memory.
#include "map_bios.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clock.h"
#include "little_endian.h"
#include "pace.h"
#include "process_runner.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// One megabyte of real-mode memory, addressed as segment × 16 + offset.
class arena final : public real_memory {
public:
    // Filled with 0xEE so that a byte the BIOS wrote, even a zero, can be told from one it left
    // alone.
    std::vector<unsigned char> bytes = std::vector<unsigned char>(0x100000, 0xEE);
    // Gives null when the range runs past the megabyte; a range that ends exactly at its end is
    // allowed. The sum is made in size_t, so a high address doesn't wrap to low memory as it would
    // in 20 bits.
    unsigned char* reach(uint16_t segment, uint16_t offset, std::size_t length) override
    {
        const std::size_t at = segment * std::size_t{16} + offset;
        return at + length <= bytes.size() ? bytes.data() + at : nullptr;
    }
    // Unchecked, for addresses the tests choose themselves: 2000:0100 is byte 0x20100.
    unsigned char* at(uint16_t segment, uint16_t offset) { return bytes.data() + segment * 16 + offset; }
};



// Opens the stores through open_drives before the BIOS is built, so any message about a store that
// fails appears during this call. To see stores opened on demand, build map_bios from the entries
// instead.
map_bios bios_for(const std::string& map)
{
    std::vector<drive_entry> entries;
    std::string error;
    EXPECT_TRUE(parse_device_map(map, entries, error)) << error;
    return map_bios(open_drives(entries));
}

// Sets only the function in AH and the drive in DL. Callers add what the function needs besides:
// the signature in BX for 41h, or the address of a packet or buffer in DS:SI.
biosregs request(uint8_t function, uint8_t drive)
{
    biosregs r = init_regs();
    r.set_ah(function);
    r.set_dl(drive);
    return r;
}

// Linear 0x10000 and 0x20000, a full 64 KiB apart, so no offset into the packet's segment reaches
// the buffer's.
constexpr uint16_t packet_segment = 0x1000;
constexpr uint16_t buffer_segment = 0x2000;

// Issues 42h for `count` sectors from `first` into 2000:offset.
biosregs read(map_bios& bios, arena& memory, uint8_t drive, uint64_t first, uint16_t count, uint16_t offset = 0)
{
    unsigned char* packet = memory.at(packet_segment, 0);
    // The disk address packet, little-endian: its own size at 0, the block count at 2, the
    // buffer's offset at 4 and segment at 6, the 64-bit first sector at 8. The BIOS changes the
    // count to the blocks it has read, so the packet is written afresh for each call.
    packet[0] = 16;
    packet[1] = 0;
    put_le(packet + 2, count, 2);
    put_le(packet + 4, offset, 2);
    put_le(packet + 6, buffer_segment, 2);
    put_le(packet + 8, first, 8);
    biosregs r = request(0x42, drive);
    r.ds = packet_segment;
    r.si = 0;
    bios.interrupt(r, memory);
    return r;
}

// Built from the map's entries, the BIOS opens a drive's store at the
// first request that names the drive, once, and no other store.
TEST(EddBios, OpensAStoreAtTheFirstRequestForItsDriveOnly)
{
    std::vector<drive_entry> entries;
    std::string error;
    ASSERT_TRUE(parse_device_map("(hd0) sim\n(hd1) /nonexistent/first.img\n(hd2) /nonexistent/second.img\n", entries,
                                 error))
        << error;
    arena memory;
    CaptureStderr();
    // Built from the entries and not by bios_for, which would open every store at once. The
    // capture is already running, so a message from the constructor would fail the test too.
    map_bios bios(entries);
    biosregs r = request(0x41, 0x80);
    r.bx = 0x55AA;
    bios.interrupt(r, memory);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(GetCapturedStderr(), "");

    CaptureStderr();
    // The second request must neither open the store again nor repeat the message. The expected
    // text is exact, so a message about the never requested (hd2) would also show.
    for (int twice = 0; twice < 2; ++twice) {
        r = request(0x41, 0x81);
        r.bx = 0x55AA;
        bios.interrupt(r, memory);
        EXPECT_TRUE(r.carry);
    }
    EXPECT_EQ(GetCapturedStderr(), "seekrig: /nonexistent/first.img: No such file or directory\n");
}

TEST(EddBios, InstallationCheckAnswersForMappedDrivesOnly)
{
    map_bios bios = bios_for(
        "(hd0) sim\n(hd1) sim ext=absent\n(hd2) sim ext=no-signature\n(hd3) sim ext=no-packet-functions\n");
    arena memory;
    // Presence has three separate signs: carry clear, BX turned from 55AA to AA55, and bit 0 of CX
    // for the packet functions. Each ext= value spoils a different one. Drives 0x84 and 0x00 are
    // not in the map and answer just like ext=absent.
    const struct {
        uint8_t drive;
        bool carry;
        uint16_t bx;
        bool packet_functions;
    } cases[] = {
        {0x80, false, 0xAA55, true}, {0x81, true, 0x55AA, false}, {0x82, false, 0x55AA, true},
        {0x83, false, 0xAA55, false}, {0x84, true, 0x55AA, false}, {0x00, true, 0x55AA, false},
    };
    for (const auto& c : cases) {
        biosregs r = request(0x41, c.drive);
        r.bx = 0x55AA;
        bios.interrupt(r, memory);
        EXPECT_EQ(r.carry, c.carry) << int(c.drive);
        EXPECT_EQ(r.bx, c.bx) << int(c.drive);
        EXPECT_EQ((r.cx & 1) != 0, c.packet_functions) << int(c.drive);
        EXPECT_EQ(r.ah(), c.carry ? 0x01 : 0x30) << int(c.drive);
    }
}

TEST(EddBios, ParametersHonourTheCallersBufferSize)
{
    map_bios bios = bios_for("(hd0) sim sectors=0x123456789 sector-size=4096\n(hd1) sim params=0xaa\n");
    arena memory;
    // The caller puts its buffer's size in the first word and the BIOS replaces it with the bytes
    // filled: 30 if they fit, else 26, and below 26 it refuses. A size of 29 therefore gives 26,
    // and bytes 26 to 28 stay untouched.
    const struct {
        uint16_t size;
        bool carry;
        uint16_t filled;
    } cases[] = {{30, false, 30}, {66, false, 30}, {26, false, 26}, {29, false, 26}, {25, true, 0}, {0, true, 0}};
    for (const auto& c : cases) {
        // Without a fresh fill, bytes written for an earlier size would look like an overrun for a
        // smaller one.
        std::fill(memory.bytes.begin(), memory.bytes.end(), 0xEE);
        unsigned char* params = memory.at(0x3000, 0x10);
        put_le(params, c.size, 2);
        biosregs r = request(0x48, 0x80);
        r.ds = 0x3000;
        r.si = 0x10;
        bios.interrupt(r, memory);
        ASSERT_EQ(r.carry, c.carry) << c.size;
        if (c.carry) {
            EXPECT_EQ(r.ah(), 0x01);
            continue;
        }
        EXPECT_EQ(get_le(params, 2), c.filled);
        EXPECT_EQ(get_le(params + 16, 8), 0x123456789u);
        EXPECT_EQ(get_le(params + 24, 2), 4096u);
        // Nothing past what the caller's size allows is touched.
        EXPECT_EQ(params[c.filled], 0xEE) << c.size;
        if (c.filled == 30) {
            // The last four bytes are the pointer to further device parameters; all ones says
            // there are none.
            EXPECT_EQ(get_le(params + 26, 4), 0xFFFFFFFFu);
        }
    }
    // The buffer is large enough this time, so the failure comes from params= alone, with the
    // mapped status in AH.
    biosregs r = request(0x48, 0x81);
    r.ds = 0x3000;
    put_le(memory.at(0x3000, 0), 30, 2);
    bios.interrupt(r, memory);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ah(), 0xAA);
}

TEST(EddBios, ReadsAnImageIntoThePacketsBuffer)
{
    std::string image(8 * 512, '\0');
    // The sector's number is added because i * 7 alone repeats in every sector: 512 * 7 is a
    // multiple of 256. With it sector 5 starts with byte 5, so a read from the wrong sector shows.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + i / 512);
    const std::string path = write_temp_file("eight-sectors.img", image + "tail");  // a partial sector is left out
    map_bios bios = bios_for("(hd0) " + path + "\n");
    arena memory;

    biosregs p = request(0x48, 0x80);
    p.ds = 0x3000;
    put_le(memory.at(0x3000, 0), 30, 2);
    bios.interrupt(p, memory);
    EXPECT_EQ(get_le(memory.at(0x3000, 16), 8), 8u);

    // Sectors 5 to 7, the last whole ones, to a nonzero offset, so both the packet's offset and
    // the end of the image are put to use.
    biosregs r = read(bios, memory, 0x80, 5, 3, 0x100);
    ASSERT_FALSE(r.carry);
    EXPECT_EQ(r.ah(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(memory.at(buffer_segment, 0x100)), 3 * 512), image.substr(5 * 512, 3 * 512));
    EXPECT_EQ(memory.at(buffer_segment, 0x100)[3 * 512], 0xEE);
    EXPECT_EQ(get_le(memory.at(packet_segment, 2), 2), 3u);
}

TEST(EddBios, RefusesReadsItCannotDoWithAStatus)
{
    map_bios bios = bios_for("(hd0) sim sectors=100 bad=50-59:0x10 bad=70-70:1\n");
    arena memory;
    const struct {
        const char* name;
        // The end must be checked in 64 bits and without overflow. The largest value plus 2 wraps
        // to 1, which would seem to lie within the 100 sectors, and 2^32 + 5 cut to 32 bits would
        // pass as sector 5.
        uint64_t first;
        // From sector 45, a count of 5 ends at 49, just before the bad range, and 6 touches sector
        // 50. A count of 0 succeeds even at sector 100, as nothing is read.
        uint16_t count;
        // Two sectors are 0x400 bytes. From 0xFC00 they end at exactly 0x10000, the end of the
        // segment, which is allowed; from 0xFC01 they would pass it by one byte and get status
        // 0x09.
        uint16_t offset;
        uint8_t status;  // 0xFF: succeeds
    } cases[] = {
        {"all before a bad range", 0, 50, 0, 0xFF},
        {"last sector", 99, 1, 0, 0xFF},
        {"past the end", 100, 1, 0, 0x04},
        {"reaching past the end", 99, 2, 0, 0x04},
        {"far past the end", ~uint64_t{0}, 2, 0, 0x04},
        {"past the end in the high half only", (uint64_t{1} << 32) + 5, 1, 0, 0x04},
        {"touching a bad range", 45, 5, 0, 0xFF},
        {"into a bad range", 45, 6, 0, 0x10},
        {"bad range's last sector", 59, 1, 0, 0x10},
        {"bad range with status 1", 70, 1, 0, 0x01},
        {"leaving the segment", 0, 2, 0xFE01, 0x09},
        {"ending at the segment's end", 0, 2, 0xFC00, 0xFF},
        {"a byte past the segment's end", 0, 2, 0xFC01, 0x09},
        {"no blocks", 100, 0, 0, 0xFF},
    };
    for (const auto& c : cases) {
        // Each case judges the buffer by its 0xEE bytes, so zeros from an earlier successful read
        // must not remain.
        std::fill(memory.bytes.begin(), memory.bytes.end(), 0xEE);
        const biosregs r = read(bios, memory, 0x80, c.first, c.count, c.offset);
        if (c.status == 0xFF) {
            EXPECT_FALSE(r.carry) << c.name;
            EXPECT_EQ(memory.at(buffer_segment, c.offset)[0], c.count ? 0 : 0xEE) << c.name;  // zeros from sim
            continue;
        }
        EXPECT_TRUE(r.carry) << c.name;
        EXPECT_EQ(r.ah(), c.status) << c.name;
        EXPECT_EQ(memory.at(buffer_segment, c.offset)[0], 0xEE) << c.name;  // nothing read
        // A failed read reports no blocks, even where its first sectors were readable, as 45 to 49
        // are in the read that runs into the bad range.
        EXPECT_EQ(get_le(memory.at(packet_segment, 2), 2), 0u) << c.name;
    }
}

TEST(EddBios, RefusesMalformedRequests)
{
    map_bios bios = bios_for("(hd0) sim\n");
    arena memory;
    // A packet that says it is shorter than 16 bytes.
    memory.at(packet_segment, 0)[0] = 8;
    biosregs r = request(0x42, 0x80);
    r.ds = packet_segment;
    bios.interrupt(r, memory);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ah(), 0x01);
    // A packet past the end of memory.
    r = request(0x42, 0x80);
    // FFFF:FFF8 is linear 0x10FFE8, beyond the 0x100000 bytes of the arena, so reach gives null
    // for the packet.
    r.ds = 0xFFFF;
    r.si = 0xFFF8;
    bios.interrupt(r, memory);
    EXPECT_TRUE(r.carry);
    // A function it does not offer, and a drive it does not have.
    for (uint8_t f : {0x00, 0x02, 0x44, 0x47, 0xFF}) {
        r = request(f, 0x80);
        bios.interrupt(r, memory);
        EXPECT_TRUE(r.carry);
        EXPECT_EQ(r.ah(), 0x01);
    }
    // The packet is well formed here, so only the unmapped drive can be the reason for the
    // refusal.
    EXPECT_TRUE(read(bios, memory, 0x81, 0, 1).carry);
}

TEST(EddBios, RefusesEveryWriteAsWriteProtected)
{
    const std::string path = write_temp_file("write-target.img", std::string(4096, 'x'));
    map_bios bios = bios_for("(hd0) sim\n(hd1) " + path + "\n");
    arena memory;
    // The simulated disk, the image and a drive that is not in the map all get the same status
    // 0x03.
    for (uint8_t drive : {0x80, 0x81, 0x82}) {
        // A proper size, one block and sector 0, so that the refusal can't be put down to a bad
        // length or range.
        unsigned char* packet = memory.at(packet_segment, 0);
        packet[0] = 16;
        put_le(packet + 2, 1, 2);
        put_le(packet + 6, buffer_segment, 2);
        put_le(packet + 8, 0, 8);
        biosregs r = request(0x43, drive);
        r.ds = packet_segment;
        bios.interrupt(r, memory);
        EXPECT_TRUE(r.carry);
        EXPECT_EQ(r.ah(), 0x03);
    }
}

TEST(EddBios, AnImageThatCannotBeOpenedLeavesItsDriveAbsent)
{
    CaptureStderr();
    // bios_for opens every store, so both messages fall inside the capture, in the map's order. A
    // store that fails doesn't stop the ones after it, and (hd2) keeps its number 0x82.
    map_bios bios = bios_for("(hd0) /nonexistent/disk.img\n(hd1) /tmp\n(hd2) sim\n");
    EXPECT_EQ(GetCapturedStderr(),
              "seekrig: /nonexistent/disk.img: No such file or directory\n"
              "seekrig: /tmp: Is a directory\n");
    arena memory;
    for (uint8_t drive : {0x80, 0x81, 0x82}) {
        biosregs r = request(0x41, drive);
        r.bx = 0x55AA;
        bios.interrupt(r, memory);
        EXPECT_EQ(r.carry, drive != 0x82) << int(drive);
    }
}

TEST(EddBios, DelayMakesEachReadTakeAtLeastThatLong)
{
    map_bios bios = bios_for("(hd0) sim delay=20000\n");
    arena memory;
    const uint64_t start = monotonic_ns();
    read(bios, memory, 0x80, 0, 1);
    read(bios, memory, 0x80, 1, 1);
    // Two reads of 20000 microseconds make 40 ms, or 40,000,000 ns. There is no upper bound,
    // because a busy machine may wake the sleeper late.
    EXPECT_GE(monotonic_ns() - start, 40'000'000u);  // sleeping never ends early
}

// The sleep ends early by what wake-ups have lately been late; the clock
// is watched for the rest, so that no wait, the later ones included, ends
// before its time.
TEST(DrivePace, WaitNeverEndsBeforeItsTime)
{
    // Many waits in a row, because what the earlier ones teach about lateness shortens the later
    // sleeps. The lengths cycle from 500 to 800 microseconds in steps of 50.
    for (int i = 0; i < 40; ++i) {
        const uint64_t start = monotonic_ns();
        const uint64_t microseconds = 500 + 50 * (i % 7);
        wait_until_elapsed(start, microseconds);
        ASSERT_GE(monotonic_ns() - start, microseconds * 1000u) << "wait " << i;
    }
}

TEST(DrivePace, SeekGrowsWithDistanceFromTrackToTrackToFullStroke)
{
    // One more than a million, so that the longest distance is exactly 1,000,000 and a quarter of
    // it is 250,000.
    const uint64_t sectors = 1'000'001;
    // With no distance and no bytes only the rotation is left: a turn takes 60 / 7200 s, or 8333
    // microseconds, and half of it, rounded down, is 4166.
    const uint64_t latency = drive_pace::read_microseconds(500, 500, sectors, 0);
    EXPECT_EQ(latency, 4166u);  // half a turn at 7200 rpm
    EXPECT_EQ(drive_pace::read_microseconds(0, sectors - 1, sectors, 0), 4166u + 16000u);
    EXPECT_EQ(drive_pace::read_microseconds(sectors - 1, 0, sectors, 0), 4166u + 16000u);
    // A seek costs 1000 microseconds plus 15000 times the square root of the distance's share of
    // the full stroke. The root of a quarter is a half, hence 7500; the full stroke gives the
    // 16000 above.
    EXPECT_EQ(drive_pace::read_microseconds(0, 250'000, sectors, 0), 4166u + 1000u + 7500u);  // a quarter: half the curve
    EXPECT_EQ(drive_pace::read_microseconds(7, 7, sectors, 150'000), latency + 1000u);  // 150 kB at 150 MB/s
    uint64_t last = latency;
    // Distances 1, 3, 9 and so on up to 531441. The first is compared with the bare latency, so
    // even a seek of one sector must cost something.
    for (uint64_t to = 1; to < sectors; to *= 3) {
        const uint64_t t = drive_pace::read_microseconds(0, to, sectors, 0);
        EXPECT_GT(t, last);
        last = t;
    }
}

}  // namespace
