// SPDX-License-Identifier: MIT
// The shared emulated EDD BIOS as any caller would use it: a drive of its
// own behind edd_drive, its blocks named by real_address_of() and reached
// through emulated_memory(), the host's and the UEFI application's memory.
#include "edd_dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "edd.h"

namespace {

// 64 sectors of 512 bytes, sector n filled with the byte n.
class small_drive final : public edd_drive {
public:
    uint64_t sector_count() const override { return 64; }
    uint16_t sector_size() const override { return 512; }
    bool read(uint64_t first, uint16_t count, unsigned char* into, uint8_t&) override
    {
        for (uint16_t i = 0; i < count; ++i) std::memset(into + i * 512, static_cast<int>(first + i), 512);
        return true;
    }
};

biosregs request(uint8_t function)
{
    biosregs r = init_regs();
    r.set_ah(function);
    r.set_dl(0x80);
    return r;
}

// The installation check answers only a caller that gives the signature
// 55AAh in BX; any other BX is refused, and left as it was.
TEST(EddDispatch, InstallationCheckAnswersOnlyTheSignature)
{
    small_drive drive;
    const struct {
        uint16_t bx;
        bool answered;
    } cases[] = {{0x55AA, true}, {0x1234, false}, {0xAA55, false}, {0x0000, false}, {0x55AB, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bx);
        biosregs r = request(edd_check_extensions);
        r.bx = c.bx;
        answer_int13(r, emulated_memory(), &drive);
        EXPECT_EQ(r.carry, !c.answered);
        EXPECT_EQ(r.ah(), c.answered ? edd_version_30 : edd_status_invalid_function);
        EXPECT_EQ(r.bx, c.answered ? edd_signature_out : c.bx);
    }
}

// Every one of the 16 blocks that real_address_of() names at a time is
// reached under its segment: a read lands in each, whichever slot it has;
// a segment that names no block is refused.
TEST(EddDispatch, EverySlotOfTheRealAddressesIsReached)
{
    small_drive drive;
    constexpr int slots = 16;
    struct block {
        unsigned char packet[16];
        unsigned char buffer[512];
    };
    std::vector<block> blocks(slots / 2);
    std::vector<uint16_t> segments;
    for (int i = 0; i < slots / 2; ++i) {
        block& b = blocks[static_cast<std::size_t>(i)];
        std::memset(&b, 0xEE, sizeof b);
        const real_address packet = real_address_of(b.packet);
        const real_address buffer = real_address_of(b.buffer);
        segments.push_back(packet.segment);
        segments.push_back(buffer.segment);
        b.packet[edd_packet::size] = edd_packet::length;
        b.packet[edd_packet::reserved] = 0;
        edd_put16(b.packet + edd_packet::blocks, 1);
        edd_put16(b.packet + edd_packet::buffer_offset, buffer.offset);
        edd_put16(b.packet + edd_packet::buffer_segment, buffer.segment);
        edd_put64(b.packet + edd_packet::first_block, static_cast<uint64_t>(i + 1));
    }
    // Sixteen blocks, sixteen segments, from 1 to 16.
    std::vector<uint16_t> sorted = segments;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < slots; ++i) ASSERT_EQ(sorted[static_cast<std::size_t>(i)], i + 1);
    for (int i = 0; i < slots / 2; ++i) {
        SCOPED_TRACE(i);
        block& b = blocks[static_cast<std::size_t>(i)];
        biosregs r = request(edd_extended_read);
        r.ds = segments[static_cast<std::size_t>(2 * i)];
        r.si = 0;
        answer_int13(r, emulated_memory(), &drive);
        EXPECT_FALSE(r.carry) << int(r.ah());
        EXPECT_EQ(edd_get16(b.packet + edd_packet::blocks), 1);
        EXPECT_EQ(b.buffer[0], i + 1);
        EXPECT_EQ(b.buffer[511], i + 1);
    }
    for (const uint16_t none : {0, slots + 1, 0xFFFF}) {
        SCOPED_TRACE(none);
        EXPECT_EQ(emulated_memory().reach(static_cast<uint16_t>(none), 0, 1), nullptr);
    }
}

}  // namespace
