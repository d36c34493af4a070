// SPDX-License-Identifier: MIT
// The boot images' own boot sector in an x86 emulator, under a BIOS of the
// test's: it loads the command line sector and the program from the boot
// drive, through CHS on a hard disk whose BIOS has no INT 13h Extensions
// and on a floppy, and through the extended read where they are. The BIOS
// plays a drive of a given geometry over the image file, refuses any CHS
// address outside it, and tells each read's address as the sector it
// names; each run stops where the boot sector jumps to the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "boot/boot_sector.h"
#include "real_mode_pc.h"

namespace {

constexpr uint32_t sector_size = 512;
constexpr uint32_t boot_address = 0x7C00;
constexpr uint32_t command_sector_address = 0x7E00;
constexpr uint32_t program_entry = 0x8000;
constexpr uint16_t boot_stack = 0x0400;  // where a BIOS leaves SP, below the sector
constexpr unsigned char halt_instruction = 0xF4;
constexpr unsigned char status_sector_not_found = 0x04;
constexpr unsigned char status_controller_failure = 0x20;
constexpr unsigned char status_invalid_command = 0x01;

const std::string read_failed_line = "seekrig: the boot drive cannot be read\r\n";

std::vector<unsigned char> read_image(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot be read");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct geometry {
    unsigned sectors;    // a track
    unsigned heads;
    unsigned cylinders;
};

struct chs_address {
    unsigned cylinder, head, sector;
    bool operator==(const chs_address&) const = default;
};

std::ostream& operator<<(std::ostream& out, const chs_address& a)
{
    return out << "C" << a.cylinder << "/H" << a.head << "/S" << a.sector;
}

// One INT 13h 02h, as the boot sector asked for it.
struct chs_read {
    chs_address address;
    unsigned count;
    std::optional<uint32_t> lba;  // the sector it names on the drive; none when outside it
};

struct bios_setup {
    unsigned char drive;               // DL at boot
    geometry shape;                    // 08h's answer on a hard disk, the CHS reads' drive
    bool extensions = false;           // 41h, 48h and 42h answered
    bool parameters_fail = false;      // 08h fails
    std::optional<uint32_t> bad_lba{};  // a 02h of this sector fails...
    unsigned bad_reads = 0;            // ...this many times, then reads
};

struct boot_outcome {
    std::string error;        // why the machine stopped otherwise; empty when it did not
    bool entered = false;     // the boot sector jumped to the program
    bool halted = false;      // it stopped on HLT
    uint16_t entry_dx = 0;
    std::vector<chs_read> reads;
    unsigned resets = 0;
    unsigned parameter_queries = 0;
    std::vector<std::array<unsigned char, 16>> packets;  // of each 42h
    std::string screen;       // INT 10h 0Eh
    std::string serial;       // INT 14h 01h
    std::vector<unsigned char> memory;
};

// A PC whose BIOS has just loaded the image's first sector at 0:7C00h.
class boot_pc final : public real_mode_pc {
public:
    boot_pc(const std::vector<unsigned char>& image, const bios_setup& setup, boot_outcome& outcome)
        : real_mode_pc(outcome.error), image_(image), setup_(setup), outcome_(outcome)
    {
        std::memcpy(ram_.data() + boot_address, image.data(), sector_size);
        write32(UC_X86_REG_CS, 0);
        write32(UC_X86_REG_SS, 0);
        write32(UC_X86_REG_DS, 0x0040);  // the BIOS data area's, as a BIOS may leave it
        write32(UC_X86_REG_ES, 0x0040);
        write32(UC_X86_REG_ESP, boot_stack);
        write32(UC_X86_REG_EDX, setup.drive);
        write32(UC_X86_REG_EFLAGS, 0x0202);
        watch_code(boot_address, program_entry);
    }

    void run()
    {
        const uc_err result = run_from(boot_address, 10'000'000);
        if (result != UC_ERR_OK && outcome_.error.empty())
            outcome_.error = std::string("the processor stopped: ") + uc_strerror(result) + " at " + where();
        if (!outcome_.entered && !outcome_.halted && outcome_.error.empty())
            outcome_.error = "the boot sector neither started the program nor halted, at " + where();
        outcome_.memory = ram_;
    }

private:
    void instruction(uint32_t at) override
    {
        if (at == program_entry) {
            outcome_.entered = read16(UC_X86_REG_CS) == 0;
            outcome_.entry_dx = read16(UC_X86_REG_DX);
            if (!outcome_.entered) stop("the program entered with CS not 0");
            else finish();
        } else if (ram_[at] == halt_instruction) {
            outcome_.halted = true;
            finish();
        }
    }

    void software_interrupt(uint32_t number) override
    {
        const uint16_t ax = read16(UC_X86_REG_AX);
        if (number == 0x13) disk(ax);
        else if (number == 0x10 && ax >> 8 == 0x0E) outcome_.screen += static_cast<char>(ax);  // teletype output
        else if (number == 0x14 && ax >> 8 == 0x01 && read16(UC_X86_REG_DX) == 0) {  // send a character on COM1
            outcome_.serial += static_cast<char>(ax);
            write16(UC_X86_REG_AX, ax & 0x00FF);  // AH: the line's status, bit 7 clear: sent
        } else stop("INT " + hex(number, 2) + "h " + hex(ax, 4) + "h is not serviced");
    }

    void fail(unsigned char status)
    {
        write16(UC_X86_REG_AX, static_cast<uint16_t>(status << 8));
        set_carry(true);
    }

    void succeed(uint16_t ax)
    {
        write16(UC_X86_REG_AX, ax);
        set_carry(false);
    }

    uint32_t drive_sectors() const { return setup_.shape.sectors * setup_.shape.heads * setup_.shape.cylinders; }

    void disk(uint16_t ax)
    {
        const uint16_t dx = read16(UC_X86_REG_DX);
        if ((dx & 0xFF) != setup_.drive) {
            stop("INT 13h " + hex(ax, 4) + "h for drive " + hex(dx & 0xFF, 2) + "h");
            return;
        }
        switch (ax >> 8) {
        case 0x00: ++outcome_.resets; succeed(0); return;  // reset
        case 0x02: read_chs(ax & 0xFF); return;
        case 0x08: parameters(); return;
        case 0x41:  // installation check
            if (!setup_.extensions || read16(UC_X86_REG_BX) != 0x55AA) return fail(status_invalid_command);
            write16(UC_X86_REG_BX, 0xAA55);
            write16(UC_X86_REG_CX, 0x0001);  // the packet functions
            return succeed(0x2100);
        case 0x48: extended_parameters(); return;
        case 0x42: extended_read(); return;
        default: stop("INT 13h function " + hex(ax >> 8, 2) + "h is not serviced"); return;
        }
    }

    // Get drive parameters, as a hard disk's BIOS answers: the highest
    // cylinder, sector and head, the cylinder's bits 8 and 9 in CL's top
    // two. ES:DI is set as for a floppy's parameter table, which some
    // BIOSes do for every drive.
    void parameters()
    {
        ++outcome_.parameter_queries;
        if (setup_.parameters_fail) return fail(status_invalid_command);
        const unsigned last_cylinder = setup_.shape.cylinders - 1;
        write16(UC_X86_REG_CX, static_cast<uint16_t>((last_cylinder & 0xFF) << 8 | (last_cylinder >> 8 & 0x03) << 6 |
                                                     setup_.shape.sectors));
        write16(UC_X86_REG_DX, static_cast<uint16_t>((setup_.shape.heads - 1) << 8 | 0x01));
        write16(UC_X86_REG_BX, 0);
        write32(UC_X86_REG_ES, 0xF000);
        write16(UC_X86_REG_DI, 0xEFC7);
        succeed(0);
    }

    void read_chs(unsigned count)
    {
        const uint16_t cx = read16(UC_X86_REG_CX);
        const chs_address a{static_cast<unsigned>((cx >> 8) | (cx & 0xC0) << 2), static_cast<unsigned>(read16(UC_X86_REG_DX) >> 8),
                            static_cast<unsigned>(cx & 0x3F)};
        chs_read request{a, count, std::nullopt};
        const geometry& g = setup_.shape;
        const bool inside = a.sector >= 1 && a.sector <= g.sectors && a.head < g.heads && a.cylinder < g.cylinders;
        if (inside) request.lba = (a.cylinder * g.heads + a.head) * g.sectors + a.sector - 1;
        outcome_.reads.push_back(request);
        if (!inside || count == 0 || *request.lba + count > drive_sectors()) return fail(status_sector_not_found);
        if (setup_.bad_lba && *setup_.bad_lba >= *request.lba && *setup_.bad_lba < *request.lba + count &&
            bad_reads_done_ < setup_.bad_reads) {
            ++bad_reads_done_;
            return fail(status_controller_failure);
        }
        if (!load(*request.lba, count, read16(UC_X86_REG_ES), read16(UC_X86_REG_BX))) return;
        succeed(static_cast<uint16_t>(count));
    }

    // The extended get drive parameters: a drive of 512-byte sectors.
    void extended_parameters()
    {
        if (!setup_.extensions) return fail(status_invalid_command);
        unsigned char* buffer = bytes(read16(UC_X86_REG_DS), read16(UC_X86_REG_SI), 0x1A);
        if (!buffer || buffer[0] < 0x1A) return fail(status_invalid_command);
        std::memset(buffer, 0, 0x1A);
        buffer[0] = 0x1A;
        for (int i = 0; i < 4; ++i) buffer[16 + i] = static_cast<unsigned char>(drive_sectors() >> 8 * i);  // the sectors, 64 bits
        buffer[24] = sector_size & 0xFF;
        buffer[25] = sector_size >> 8;
        succeed(0);
    }

    void extended_read()
    {
        if (!setup_.extensions) return fail(status_invalid_command);
        const unsigned char* packet = bytes(read16(UC_X86_REG_DS), read16(UC_X86_REG_SI), 16);
        if (!packet) return fail(status_invalid_command);
        std::array<unsigned char, 16> copy{};
        std::memcpy(copy.data(), packet, copy.size());
        outcome_.packets.push_back(copy);
        const auto word = [&](int at) { return static_cast<uint16_t>(copy[at] | copy[at + 1] << 8); };
        const uint32_t lba = word(8) | uint32_t{word(10)} << 16;
        if (copy[0] != 16 || copy[12] || copy[13] || copy[14] || copy[15]) return fail(status_invalid_command);
        if (!load(lba, word(2), word(6), word(4))) return;
        succeed(0);
    }

    // COUNT sectors from LBA of the image into SEGMENT:OFFSET; a drive's
    // sectors past the image read as zeros.
    bool load(uint32_t lba, unsigned count, uint16_t segment, uint16_t offset)
    {
        unsigned char* into = bytes(segment, offset, std::size_t{count} * sector_size);
        if (!into || offset + std::size_t{count} * sector_size > 0x10000) {
            stop("a read into " + hex(segment, 4) + ":" + hex(offset, 4) + " past its segment");
            return false;
        }
        for (unsigned i = 0; i < count * sector_size; ++i) {
            const std::size_t from = std::size_t{lba} * sector_size + i;
            into[i] = from < image_.size() ? image_[from] : 0;
        }
        return true;
    }

    const std::vector<unsigned char>& image_;
    const bios_setup& setup_;
    boot_outcome& outcome_;
    unsigned bad_reads_done_ = 0;
};

boot_outcome boot(const std::vector<unsigned char>& image, const bios_setup& setup)
{
    boot_outcome outcome;
    boot_pc pc(image, setup, outcome);
    pc.run();
    return outcome;
}

struct image_file {
    const char* name;
    const char* path;
};

std::ostream& operator<<(std::ostream& out, const image_file& f) { return out << f.name; }

const std::vector<unsigned char>& image_bytes(const image_file& f)
{
    static std::vector<std::pair<std::string, std::vector<unsigned char>>> loaded;
    for (const auto& [path, bytes] : loaded)
        if (path == f.path) return bytes;
    loaded.emplace_back(f.path, read_image(f.path));
    return loaded.back().second;
}

unsigned program_sectors(const std::vector<unsigned char>& image)
{
    return image[BOOT_PROGRAM_SECTORS_AT] | image[BOOT_PROGRAM_SECTORS_AT + 1] << 8;
}

// The command line sector and the program, LBA 1 on, where the boot
// sector loads them.
void expect_loaded(const std::vector<unsigned char>& image, const boot_outcome& outcome)
{
    const std::size_t length = std::size_t{program_sectors(image) + 1} * sector_size;
    ASSERT_GE(image.size(), sector_size + length);
    const bool same = std::equal(image.begin() + sector_size, image.begin() + static_cast<std::ptrdiff_t>(sector_size + length),
                                 outcome.memory.begin() + command_sector_address);
    EXPECT_TRUE(same) << "0:7E00h on does not hold the image's LBA 1 to " << program_sectors(image) + 1;
}

std::string shown_reads(const std::vector<chs_read>& reads)
{
    std::ostringstream text;
    for (const chs_read& r : reads) {
        text << " " << r.address << "x" << r.count << "=";
        if (r.lba) text << *r.lba;
        else text << "outside";
    }
    return text.str();
}

// The sectors that the CHS reads named, in order.
std::vector<std::optional<uint32_t>> read_sectors(const boot_outcome& outcome)
{
    std::vector<std::optional<uint32_t>> sectors;
    for (const chs_read& r : outcome.reads) sectors.push_back(r.lba);
    return sectors;
}

std::vector<std::optional<uint32_t>> one_to(uint32_t last)
{
    std::vector<std::optional<uint32_t>> sectors;
    for (uint32_t s = 1; s <= last; ++s) sectors.push_back(s);
    return sectors;
}

// A drive on which the boot sector loads the program.
struct load_case {
    const char* name;
    bios_setup setup;
    // CHS addresses that given LBAs must be read from, where a track or a
    // cylinder begins.
    std::vector<std::pair<uint32_t, chs_address>> landmarks;
};

std::ostream& operator<<(std::ostream& out, const load_case& c) { return out << c.name; }

const load_case load_cases[] = {
    {"hard_disk_63x16", {0x80, {63, 16, 1024}}, {{1, {0, 0, 2}}, {17, {0, 0, 18}}}},
    {"hard_disk_63x255", {0x80, {63, 255, 1023}}, {{1, {0, 0, 2}}, {17, {0, 0, 18}}}},
    {"hard_disk_17x4", {0x80, {17, 4, 615}}, {{16, {0, 0, 17}}, {17, {0, 1, 1}}}},
    // The program over the end of the first track, the first cylinder, and
    // the second cylinder's first track.
    {"hard_disk_5x2", {0x81, {5, 2, 40}}, {{4, {0, 0, 5}}, {5, {0, 1, 1}}, {10, {1, 0, 1}}, {15, {1, 1, 1}}}},
    // One head: every track is a cylinder of its own.
    {"hard_disk_7x1", {0x80, {7, 1, 300}}, {{7, {1, 0, 1}}, {14, {2, 0, 1}}}},
    {"floppy_18x2", {0x00, {18, 2, 80}}, {{1, {0, 0, 2}}, {17, {0, 0, 18}}}},
    // A read that fails once or twice is tried again, up to three times.
    {"read_fails_twice", {0x80, {63, 16, 1024}, false, false, 3, 2}, {}},
};

class load : public testing::TestWithParam<std::tuple<image_file, load_case>> {};

TEST_P(load, through_chs_reads_each_sector_once_in_order)
{
    const auto& [file, c] = GetParam();
    const std::vector<unsigned char>& image = image_bytes(file);
    const boot_outcome outcome = boot(image, c.setup);
    ASSERT_EQ(outcome.error, "");
    ASSERT_TRUE(outcome.entered) << "halted; the screen: " << outcome.screen << "; reads:" << shown_reads(outcome.reads);
    EXPECT_EQ(outcome.entry_dx & 0xFF, c.setup.drive);
    expect_loaded(image, outcome);
    EXPECT_EQ(outcome.screen, "");
    EXPECT_EQ(outcome.parameter_queries, c.setup.drive & 0x80 ? 1u : 0u);
    EXPECT_TRUE(outcome.packets.empty());

    std::vector<std::optional<uint32_t>> expected = one_to(program_sectors(image) + 1);
    if (c.setup.bad_lba) expected.insert(expected.begin() + *c.setup.bad_lba - 1, c.setup.bad_reads, *c.setup.bad_lba);
    EXPECT_EQ(read_sectors(outcome), expected) << "reads:" << shown_reads(outcome.reads);
    EXPECT_EQ(outcome.resets, c.setup.bad_reads);
    for (const chs_read& r : outcome.reads) EXPECT_EQ(r.count, 1u);
    for (const auto& [lba, address] : c.landmarks) {
        ASSERT_LE(lba, outcome.reads.size());
        EXPECT_EQ(outcome.reads[lba - 1].address, address) << "LBA " << lba;
    }
}

// What must stop the boot sector: its line on the screen and COM1, and no
// jump to the program.
struct failure_case {
    const char* name;
    bios_setup setup;
    std::vector<std::optional<uint32_t>> reads;  // the sectors read before it gave up
    unsigned resets;
};

std::ostream& operator<<(std::ostream& out, const failure_case& c) { return out << c.name; }

const failure_case failure_cases[] = {
    {"read_fails", {0x80, {63, 16, 1024}, false, false, 3, 3}, {1, 2, 3, 3, 3}, 3},
    {"floppy_read_fails", {0x00, {18, 2, 80}, false, false, 1, 5}, {1, 1, 1}, 3},
    {"parameters_fail", {0x80, {63, 16, 1024}, false, true}, {}, 0},
};

class load_fails : public testing::TestWithParam<std::tuple<image_file, failure_case>> {};

TEST_P(load_fails, with_the_boot_sectors_line)
{
    const auto& [file, c] = GetParam();
    const boot_outcome outcome = boot(image_bytes(file), c.setup);
    ASSERT_EQ(outcome.error, "");
    EXPECT_FALSE(outcome.entered);
    EXPECT_TRUE(outcome.halted);
    EXPECT_EQ(outcome.screen, read_failed_line);
    EXPECT_EQ(outcome.serial, read_failed_line);
    EXPECT_EQ(read_sectors(outcome), c.reads) << "reads:" << shown_reads(outcome.reads);
    EXPECT_EQ(outcome.resets, c.resets);
}

// A BIOS with the extensions: one extended read of the command line sector
// and the program, and no CHS.
class extended_load : public testing::TestWithParam<image_file> {};

TEST_P(extended_load, not_through_chs)
{
    const std::vector<unsigned char>& image = image_bytes(GetParam());
    const boot_outcome outcome = boot(image, {0x80, {63, 16, 1024}, true});
    ASSERT_EQ(outcome.error, "");
    ASSERT_TRUE(outcome.entered) << "halted; the screen: " << outcome.screen;
    expect_loaded(image, outcome);
    EXPECT_TRUE(outcome.reads.empty()) << "reads:" << shown_reads(outcome.reads);
    ASSERT_EQ(outcome.packets.size(), 1u);
    const std::array<unsigned char, 16>& p = outcome.packets[0];
    const unsigned count = program_sectors(image) + 1;
    const std::array<unsigned char, 16> expected{16, 0, static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
                                                 0x00, 0x7E, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(p, expected);
}

const image_file images[] = {
    {"floppy_image", SEEKRIG_BOOT_IMAGE},
#ifdef SEEKRIG_USB_IMAGE
    {"usb_image", SEEKRIG_USB_IMAGE},
#endif
};

std::string case_name(const std::string& image, const char* name) { return image + "_" + name; }

INSTANTIATE_TEST_SUITE_P(boot_sector, load, testing::Combine(testing::ValuesIn(images), testing::ValuesIn(load_cases)),
                         [](const auto& info) {
                             return case_name(std::get<0>(info.param).name, std::get<1>(info.param).name);
                         });

INSTANTIATE_TEST_SUITE_P(boot_sector, extended_load, testing::ValuesIn(images),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(boot_sector, load_fails,
                         testing::Combine(testing::ValuesIn(images), testing::ValuesIn(failure_cases)),
                         [](const auto& info) {
                             return case_name(std::get<0>(info.param).name, std::get<1>(info.param).name);
                         });

}  // namespace
