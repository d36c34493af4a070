// SPDX-License-Identifier: MIT
// The boot image's program asked to switch the machine off (the word off
// after the drive), in an x86 emulator under a BIOS of the test's: the
// APM calls it makes after the status line and in what order; the ACPI
// tables it reads through the BIOS's block move (INT 15h 87h) from above
// 1 MiB, and what it writes to the PM1 control blocks; and the line it
// writes when the BIOS has neither or does not go off. The drive (85h) is
// not there, so that a run is one line and its status.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_line_sector.h"
#include "real_mode_pc.h"

namespace {

constexpr uint32_t sector_size = 512;
constexpr uint32_t command_sector_address = 0x7E00;
constexpr uint32_t program_entry = 0x8000;
constexpr uint32_t program_end = 0x10000;
constexpr unsigned char halt_instruction = 0xF4;
constexpr uint16_t apm_signature = 0x504D;  // "PM"

const std::string run_text = "Drive not present or INT 13 Extensions not supported\r\nseekrig: status 1\r\n";
const std::string still_on_line = "seekrig: the BIOS did not switch the machine off (through APM or ACPI)\r\n";

// What the BIOS's APM does: not there, there and going off on 5307h with
// every device and the state "off", or there and doing nothing.
enum class apm { absent, switches_off, stays_on };

struct apm_call {
    uint16_t ax, bx, cx;
    bool operator==(const apm_call&) const = default;
};

std::ostream& operator<<(std::ostream& out, const apm_call& c)
{
    return out << hex(c.ax, 4) << "h BX=" << hex(c.bx, 4) << "h CX=" << hex(c.cx, 4) << "h";
}

// The firmware's ACPI: the tables in memory above 1 MiB (the RSDP in the
// BIOS's area), the PM1 control blocks' ports, the sleeping state S5's
// types in the DSDT, and whether the firmware is in ACPI mode already.
struct acpi {
    bool present = false;
    uint16_t pm1a = 0x604, pm1b = 0;
    std::vector<unsigned char> s5 = {0x00, 0x00};  // the package's elements as AML encodes them
    bool sci_enabled = true;
    bool goes_off = true;  // a write of SLP_EN to the last control block switches it off
};

struct port_write {
    uint16_t port;
    uint32_t value;
    int size;
    bool operator==(const port_write&) const = default;
};

std::ostream& operator<<(std::ostream& out, const port_write& w)
{
    return out << "out " << hex(w.port, 4) << "h " << hex(w.value, 4) << "h (" << w.size << ")";
}

struct outcome {
    std::string error;
    std::string screen;
    std::vector<apm_call> calls;
    std::vector<port_write> writes;
    bool off = false;     // APM or ACPI switched it off
    bool halted = false;  // it stopped on HLT
};

constexpr uint32_t high_tables = 0x00FE0000;  // where the ACPI tables lie, above 1 MiB
constexpr uint16_t smi_command = 0xB2;
constexpr uint8_t acpi_enable = 0xF1;

void put32(std::vector<unsigned char>& m, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) m[at + i] = static_cast<unsigned char>(v >> 8 * i);
}

// The tables: the RSDT, which lists another table and the FADT, and the
// DSDT, whose \_S5 package lies past its first 512 bytes behind a name
// _S5_ that is no package.
std::vector<unsigned char> acpi_tables(const acpi& a)
{
    std::vector<unsigned char> m(0x2000, 0);
    std::memcpy(m.data(), "RSDT", 4);
    put32(m, 4, 36 + 8);
    put32(m, 36, high_tables + 0x80);
    put32(m, 40, high_tables + 0x100);
    std::memcpy(m.data() + 0x80, "APIC", 4);
    std::memcpy(m.data() + 0x100, "FACP", 4);
    put32(m, 0x100 + 4, 116);
    put32(m, 0x100 + 40, high_tables + 0x1000);
    put32(m, 0x100 + 48, smi_command);
    m[0x100 + 52] = acpi_enable;
    put32(m, 0x100 + 64, a.pm1a);
    put32(m, 0x100 + 68, a.pm1b);
    const std::size_t dsdt = 0x1000;
    std::memcpy(m.data() + dsdt, "DSDT", 4);
    const unsigned char decoy[] = {'_', 'S', '5', '_', 0x70};
    std::memcpy(m.data() + dsdt + 100, decoy, sizeof decoy);
    std::vector<unsigned char> s5 = {0x08, '_', 'S', '5', '_', 0x12, static_cast<unsigned char>(2 + a.s5.size()), 2};
    s5.insert(s5.end(), a.s5.begin(), a.s5.end());
    std::memcpy(m.data() + dsdt + 700, s5.data(), s5.size());
    put32(m, dsdt + 4, 800);
    return m;
}

// A PC into whose memory the boot sector has loaded the image's command
// line sector and program, jumping to the program with the boot drive.
class program_pc final : public real_mode_pc {
public:
    program_pc(const std::vector<unsigned char>& image, apm bios, const acpi& firmware, outcome& result)
        : real_mode_pc(result.error), bios_(bios), acpi_(firmware), result_(result)
    {
        sci_enabled_ = firmware.sci_enabled;
        if (firmware.present) {
            high_ = acpi_tables(firmware);
            unsigned char* rsdp = ram_.data() + 0xF0100;
            std::memcpy(rsdp, "RSD PTR ", 8);
            std::memcpy(rsdp + 9, "SEEKRG", 6);
            put32(ram_, 0xF0100 + 16, high_tables);
            unsigned char sum = 0;
            for (int i = 0; i < 20; ++i) sum = static_cast<unsigned char>(sum + rsdp[i]);
            rsdp[8] = static_cast<unsigned char>(-sum);
        }
        uc_hook hook;
        uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&program_pc::on_in), this, 1, 0, UC_X86_INS_IN);
        uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&program_pc::on_out), this, 1, 0, UC_X86_INS_OUT);
        std::memcpy(ram_.data() + command_sector_address, image.data() + sector_size,
                    std::min<std::size_t>(image.size() - sector_size, program_end - command_sector_address));
        put16(0x413, 640);  // conventional memory, KiB; no COM1 at 400h
        write32(UC_X86_REG_CS, 0);
        write32(UC_X86_REG_SS, 0);
        write32(UC_X86_REG_ESP, 0x7C00);
        write32(UC_X86_REG_EDX, 0x80);
        write32(UC_X86_REG_EFLAGS, 0x0202);
        watch_code(program_entry, program_end);
    }

    void run()
    {
        const uc_err r = run_from(program_entry, 20'000'000);
        if (r != UC_ERR_OK && result_.error.empty()) result_.error = std::string("the processor stopped: ") + uc_strerror(r);
        if (!result_.off && !result_.halted && result_.error.empty()) result_.error = "neither off nor halted at " + where();
    }

private:
    void instruction(uint32_t at) override
    {
        if (ram_[at] == halt_instruction) {
            result_.halted = true;
            finish();
        }
    }

    void software_interrupt(uint32_t number) override
    {
        const uint16_t ax = read16(UC_X86_REG_AX);
        if (number == 0x10 && ax >> 8 == 0x0E) {  // teletype output
            result_.screen += static_cast<char>(ax);
        } else if (number == 0x13 && ax >> 8 == 0x41) {  // no drive has the extensions
            write16(UC_X86_REG_AX, 0x0100);
            set_carry(true);
        } else if (number == 0x15 && ax >> 8 == 0x53) {
            power(ax);
        } else if (number == 0x15 && ax >> 8 == 0x87) {
            block_move();
        } else {
            stop("INT " + hex(number, 2) + "h " + hex(ax, 4) + "h is not serviced");
        }
    }

    void power(uint16_t ax)
    {
        const uint16_t bx = read16(UC_X86_REG_BX), cx = read16(UC_X86_REG_CX);
        result_.calls.push_back({ax, bx, cx});
        if (bios_ == apm::absent) {
            write16(UC_X86_REG_AX, 0x8600);  // no APM
            set_carry(true);
            return;
        }
        if (ax == 0x5300) {
            write16(UC_X86_REG_AX, 0x0102);  // version 1.2
            write16(UC_X86_REG_BX, apm_signature);
            write16(UC_X86_REG_CX, 0x0003);
        } else if (ax == 0x5307 && bx == 0x0001 && cx == 0x0003 && bios_ == apm::switches_off) {
            result_.off = true;
            finish();
        }
        set_carry(false);
    }

    // The descriptor table at ES:SI: the source's base in its third entry,
    // the target's in its fourth; CX words.
    void block_move()
    {
        const uint32_t at = read16(UC_X86_REG_ES) * 16u + read16(UC_X86_REG_SI);
        auto base = [&](int entry) {
            const unsigned char* d = ram_.data() + at + 8 * entry;
            return d[2] | d[3] << 8 | d[4] << 16 | static_cast<uint32_t>(d[7]) << 24;
        };
        const uint32_t from = base(2), to = base(3), bytes = read16(UC_X86_REG_CX) * 2u;
        if (to + bytes > 0x10000) return stop("a block move beyond the program's segment");
        for (uint32_t i = 0; i < bytes; ++i) {
            const uint32_t a = from + i;
            unsigned char byte = 0;  // nothing there: 0, as unmapped memory reads
            if (a < memory_size) byte = ram_[a];
            else if (a >= high_tables && a - high_tables < high_.size()) byte = high_[a - high_tables];
            ram_[to + i] = byte;
        }
        write16(UC_X86_REG_AX, 0);
        set_carry(false);
    }

    static uint32_t on_in(uc_engine*, uint32_t port, int, void* self)
    {
        auto* pc = static_cast<program_pc*>(self);
        return port == pc->acpi_.pm1a && pc->sci_enabled_ ? 0x0001 : 0;
    }

    static void on_out(uc_engine*, uint32_t port, int size, uint32_t value, void* self)
    {
        auto* pc = static_cast<program_pc*>(self);
        pc->result_.writes.push_back({static_cast<uint16_t>(port), value, size});
        if (port == smi_command && value == acpi_enable) pc->sci_enabled_ = true;
        const uint16_t last = pc->acpi_.pm1b ? pc->acpi_.pm1b : pc->acpi_.pm1a;
        if (port == last && (value & 0x2000) && pc->acpi_.goes_off) {
            pc->result_.off = true;
            pc->finish();
        }
    }

    apm bios_;
    acpi acpi_;
    bool sci_enabled_ = true;
    std::vector<unsigned char> high_;
    outcome& result_;
};

std::vector<unsigned char> image_with(const std::string& line)
{
    std::ifstream in(SEEKRIG_BOOT_IMAGE, std::ios::binary);
    if (!in) throw std::runtime_error(SEEKRIG_BOOT_IMAGE ": cannot be read");
    std::vector<unsigned char> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    namespace s = command_line_sector;
    unsigned char* sector = image.data() + s::offset;
    std::memset(sector + s::tail_at, 0, s::size - s::tail_at);
    sector[s::tail_at] = static_cast<unsigned char>(line.size());
    std::memcpy(sector + s::text_at, line.data(), line.size());
    sector[s::text_at + line.size()] = s::tail_end;
    return image;
}

struct switch_off_case {
    const char* name;
    const char* line;
    apm bios;
    acpi firmware;
    std::vector<apm_call> calls;
    std::vector<port_write> writes;
    bool off;
    std::string after;  // what the screen shows after the run's status line
};

acpi with_acpi(std::vector<unsigned char> s5 = {0x00, 0x00}, uint16_t pm1b = 0, bool sci_enabled = true, bool goes_off = true)
{
    acpi a;
    a.present = true;
    a.s5 = s5;
    a.pm1b = pm1b;
    a.sci_enabled = sci_enabled;
    a.goes_off = goes_off;
    return a;
}

const std::vector<apm_call> apm_calls = {
    {0x5300, 0x0000, 0x0000},  // installation check
    {0x5301, 0x0000, 0x0000},  // real-mode interface connected
    {0x530E, 0x0000, 0x0102},  // the driver's version, 1.2
    {0x5307, 0x0001, 0x0003},  // every device off
};

const std::vector<apm_call> no_apm = {{0x5300, 0x0000, 0x0000}};

const switch_off_case cases[] = {
    {"apm_switches_off", " 0x85 off", apm::switches_off, with_acpi(), apm_calls, {}, true, ""},
    {"apm_stays_on_acpi_goes_off", " 0x85 off", apm::stays_on, with_acpi(), apm_calls, {{0x604, 0x2000, 2}}, true, ""},
    {"acpi_alone", " 0x85 off", apm::absent, with_acpi(), no_apm, {{0x604, 0x2000, 2}}, true, ""},
    // S5's types as bytes, two control blocks, the firmware not yet in
    // ACPI mode: SMI_CMD first.
    {"acpi_entered_two_blocks", " 0x85 off", apm::absent, with_acpi({0x0a, 0x05, 0x0a, 0x07}, 0x608, false), no_apm,
     {{smi_command, acpi_enable, 1}, {0x604, 0x2000 | 5 << 10, 2}, {0x608, 0x2000 | 7 << 10, 2}}, true, ""},
    {"acpi_stays_on", " 0x85 off", apm::absent, with_acpi({0x01, 0x00}, 0, true, false), no_apm,
     {{0x604, 0x2000 | 1 << 10, 2}}, false, still_on_line},
    {"neither", " 0x85 off", apm::absent, acpi{}, no_apm, {}, false, still_on_line},
    {"not_asked", " 0x85", apm::switches_off, with_acpi(), {}, {}, false, ""},
    {"another_word", " 0x85 offline", apm::switches_off, with_acpi(), {}, {}, false, ""},
};

void PrintTo(const switch_off_case& c, std::ostream* out)
{
    *out << c.name;
}

class switch_off : public testing::TestWithParam<switch_off_case> {};

TEST_P(switch_off, after_the_status_line)
{
    const switch_off_case& c = GetParam();
    outcome result;
    program_pc pc(image_with(c.line), c.bios, c.firmware, result);
    pc.run();
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.screen, run_text + c.after);
    EXPECT_EQ(result.calls, c.calls);
    EXPECT_EQ(result.writes, c.writes);
    EXPECT_EQ(result.off, c.off);
    EXPECT_EQ(result.halted, !c.off);
}

INSTANTIATE_TEST_SUITE_P(program, switch_off, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<switch_off_case>& info) { return std::string(info.param.name); });

}  // namespace
