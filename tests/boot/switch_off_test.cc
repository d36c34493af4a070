// SPDX-License-Identifier: MIT
// The boot image's program asked to switch the machine off (the word off
// after the drive), in an x86 emulator under a BIOS of the test's: the
// APM calls it makes after the status line and in what order, and the
// line it writes when the BIOS has no APM or does not go off. The drive
// (85h) is not there, so that a run is one line and its status.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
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
const std::string no_apm_line = "seekrig: the BIOS did not switch the machine off (no APM)\r\n";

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

struct outcome {
    std::string error;
    std::string screen;
    std::vector<apm_call> calls;
    bool off = false;     // 5307h switched it off
    bool halted = false;  // it stopped on HLT
};

// A PC into whose memory the boot sector has loaded the image's command
// line sector and program, jumping to the program with the boot drive.
class program_pc final : public real_mode_pc {
public:
    program_pc(const std::vector<unsigned char>& image, apm bios, outcome& result)
        : real_mode_pc(result.error), bios_(bios), result_(result)
    {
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

    apm bios_;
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
    std::vector<apm_call> calls;
    bool off;
    std::string after;  // what the screen shows after the run's status line
};

const std::vector<apm_call> apm_calls = {
    {0x5300, 0x0000, 0x0000},  // installation check
    {0x5301, 0x0000, 0x0000},  // real-mode interface connected
    {0x530E, 0x0000, 0x0102},  // the driver's version, 1.2
    {0x5307, 0x0001, 0x0003},  // every device off
};

const switch_off_case cases[] = {
    {"apm_switches_off", " 0x85 off", apm::switches_off, apm_calls, true, ""},
    {"apm_stays_on", " 0x85 off", apm::stays_on, apm_calls, false, no_apm_line},
    {"no_apm", " 0x85 off", apm::absent, {{0x5300, 0x0000, 0x0000}}, false, no_apm_line},
    {"not_asked", " 0x85", apm::switches_off, {}, false, ""},
    {"another_word", " 0x85 offline", apm::switches_off, {}, false, ""},
};

class switch_off : public testing::TestWithParam<switch_off_case> {};

TEST_P(switch_off, after_the_status_line)
{
    const switch_off_case& c = GetParam();
    outcome result;
    program_pc pc(image_with(c.line), c.bios, result);
    pc.run();
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.screen, run_text + c.after);
    EXPECT_EQ(result.calls, c.calls);
    EXPECT_EQ(result.off, c.off);
    EXPECT_EQ(result.halted, !c.off);
}

INSTANTIATE_TEST_SUITE_P(program, switch_off, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<switch_off_case>& info) { return std::string(info.param.name); });

}  // namespace
