// SPDX-License-Identifier: MIT
// The boot image's start: with a command line in the image, the program
// runs it at once and stops; without one, the drive table. boot_drive is
// the drive the boot sector was loaded from, or -1 when a loader started
// the program and named none.
#include "boot.h"
#include "command_tail.h"
#include "drive_table.h"

// The command line sector, loaded at 7E00h by the boot sector (see
// make_image.cc): "SEEKARGS", then a command tail as DOS holds it, its
// length, its characters and a carriage return.
extern "C" char command_sector[];
// The BIOS data area, from the linker script: the EBDA's segment, and the
// timer's ticks, 18.2 a second.
extern "C" volatile uint16_t bios_ebda_segment;
extern "C" volatile uint16_t bios_ticks;

namespace {

constexpr int largest_count = 15;
char* arguments[largest_count + 1];
char program_name[] = "SEEKRIG";

[[noreturn]] void halt()
{
    for (;;) asm volatile("cli\n\thlt");
}

// The APM BIOS (INT 15h, AH = 53h): function AL with BX and CX; false
// when the BIOS sets the carry.
bool apm(uint8_t function, uint16_t& bx, uint16_t cx)
{
    uint16_t ax = static_cast<uint16_t>(0x5300 | function);
    bool carry;
    asm volatile(
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "pushl %%ebp\n\t"
        "pushl %%esi\n\t"
        "pushl %%edi\n\t"
        "int $0x15\n\t"
        "popl %%edi\n\t"
        "popl %%esi\n\t"
        "popl %%ebp\n\t"
        "popw %%es\n\t"
        "popw %%ds"
        : "+a"(ax), "+b"(bx), "+c"(cx), "=@ccc"(carry)
        :
        : "edx", "memory");
    return !carry;
}

// Copies `bytes` (even, at most 64 KiB) from the linear address `from`,
// above 1 MiB or not, to `into` in the program's segment, through the
// BIOS's block move (INT 15h, AH = 87h) and its descriptor table at ES:SI.
bool read_linear(uint32_t from, void* into, uint16_t bytes)
{
    static unsigned char table[48];
    for (unsigned char& b : table) b = 0;
    const uint32_t bases[2] = {from, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(into))};
    for (int i = 0; i < 2; ++i) {
        unsigned char* d = table + 16 + 8 * i;  // the source's descriptor, then the target's
        d[0] = d[1] = 0xff;                     // the limit
        d[2] = static_cast<unsigned char>(bases[i]);
        d[3] = static_cast<unsigned char>(bases[i] >> 8);
        d[4] = static_cast<unsigned char>(bases[i] >> 16);
        d[5] = 0x93;                            // data, read and write
        d[7] = static_cast<unsigned char>(bases[i] >> 24);
    }
    uint16_t ax = 0x8700;
    uint16_t words = static_cast<uint16_t>(bytes / 2);
    bool carry;
    asm volatile(
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "pushl %%ebp\n\t"
        "pushl %%edi\n\t"
        "int $0x15\n\t"
        "popl %%edi\n\t"
        "popl %%ebp\n\t"
        "popw %%es\n\t"
        "popw %%ds"
        : "+a"(ax), "+c"(words), "=@ccc"(carry)
        : "S"(table)
        : "ebx", "edx", "memory");
    return !carry;
}

uint32_t dword_at(const unsigned char* at)
{
    return at[0] | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

bool same(const unsigned char* at, const char* text)
{
    for (; *text; ++at, ++text) {
        if (*at != static_cast<unsigned char>(*text)) return false;
    }
    return true;
}

unsigned char chunk[512 + 16];

// The RSDT's address from the RSDP ("RSD PTR ", its 20 bytes summing to
// 0), on a 16-byte boundary in the EBDA's first KiB or from E0000h to
// FFFFFh; 0 when there is none.
uint32_t find_rsdt()
{
    const uint32_t areas[2][2] = {{static_cast<uint32_t>(bios_ebda_segment) << 4, 1024}, {0xe0000, 0x20000}};
    for (const auto& area : areas) {
        if (area[0] == 0) continue;
        for (uint32_t at = area[0]; at < area[0] + area[1]; at += 512) {
            if (!read_linear(at, chunk, sizeof chunk)) return 0;
            for (int i = 0; i < 512; i += 16) {
                unsigned char sum = 0;
                for (int j = 0; j < 20; ++j) sum = static_cast<unsigned char>(sum + chunk[i + j]);
                if (same(chunk + i, "RSD PTR ") && sum == 0) return dword_at(chunk + i + 16);
            }
        }
    }
    return 0;
}

// SLP_TYPa and SLP_TYPb of the sleeping state S5 (off), from the DSDT's
// \_S5 object: its name, a package (its length in 1 to 4 bytes, its
// count of elements), then each value as a byte (0Ah n), Zero or One.
bool sleep_types(uint32_t dsdt, uint8_t& a, uint8_t& b)
{
    if (!read_linear(dsdt, chunk, 36) || !same(chunk, "DSDT")) return false;
    const uint32_t length = dword_at(chunk + 4);
    for (uint32_t at = 36; at < length; at += 512 - 16) {
        if (!read_linear(dsdt + at, chunk, 512)) return false;
        for (uint32_t i = 0; i + 16 <= 512 && at + i < length; ++i) {
            if (!same(chunk + i, "_S5_") || chunk[i + 4] != 0x12) continue;
            const unsigned char* p = chunk + i + 5;
            p += 1 + (p[0] >> 6) + 1;  // the package's length, its count
            uint8_t* const types[2] = {&a, &b};
            for (uint8_t* type : types) {
                if (*p == 0x0a) ++p;
                else if (*p > 1) return false;
                *type = *p++;
            }
            return a < 8 && b < 8;
        }
    }
    return false;
}

// Through ACPI, where the BIOS offers it: the FADT that the RSDT lists,
// the sleeping state S5 written to its PM1 control blocks with SLP_EN,
// after ACPI mode is entered through SMI_CMD when the firmware is not in
// it yet. False when there is no way, or the machine is still on.
bool acpi_switch_off()
{
    const uint32_t rsdt = find_rsdt();
    if (rsdt == 0 || !read_linear(rsdt, chunk, 36) || !same(chunk, "RSDT")) return false;
    const uint32_t length = dword_at(chunk + 4);
    for (uint32_t entry = 36; entry + 4 <= length; entry += 4) {
        if (!read_linear(rsdt + entry, chunk, 4)) return false;
        const uint32_t table = dword_at(chunk);
        if (!read_linear(table, chunk, 116) || !same(chunk, "FACP")) continue;
        const uint32_t dsdt = dword_at(chunk + 40), smi_command = dword_at(chunk + 48);
        const uint8_t acpi_enable = chunk[52];
        const uint16_t pm1a = static_cast<uint16_t>(dword_at(chunk + 64)), pm1b = static_cast<uint16_t>(dword_at(chunk + 68));
        uint8_t type_a, type_b;
        if (pm1a == 0 || !sleep_types(dsdt, type_a, type_b)) return false;
        constexpr uint16_t sci_enabled = 0x0001, sleep_enable = 0x2000;
        if (!(inw(pm1a) & sci_enabled) && smi_command != 0 && acpi_enable != 0) {
            outb(static_cast<uint16_t>(smi_command), acpi_enable);
            const uint16_t start = bios_ticks;
            while (!(inw(pm1a) & sci_enabled) && static_cast<uint16_t>(bios_ticks - start) < 55) asm volatile("hlt");
        }
        outw(pm1a, static_cast<uint16_t>(type_a << 10 | sleep_enable));
        if (pm1b != 0) outw(pm1b, static_cast<uint16_t>(type_b << 10 | sleep_enable));
        return false;  // still here: it did not go off
    }
    return false;
}

}  // namespace

// Through APM, where the BIOS offers it: the installation check ("PM" in
// BX), the real-mode interface connected, the driver's version 1.2, and
// the power state "off" for every device; then through ACPI.
void switch_off()
{
    uint16_t bx = 0;
    if (apm(0x00, bx, 0) && bx == 0x504d) {
        bx = 0;
        apm(0x01, bx, 0);  // already connected is no failure
        bx = 0;
        apm(0x0e, bx, 0x0102);
        bx = 0x0001;
        apm(0x07, bx, 0x0003);
    }
    acpi_switch_off();
    console_text("seekrig: the BIOS did not switch the machine off (through APM or ACPI)\n");
}

void restart_machine()
{
    asm volatile("int $0x19");  // the BIOS's bootstrap loader
    halt();
}

extern "C" [[noreturn]] void boot_start(int boot_drive)
{
    open_console();
    if (char* tail = command_sector_tail(command_sector)) {
        const int count = split_tail(tail, program_name, arguments, largest_count);
        const bool off = asks_switch_off(count, arguments);
        reset_free_store();
        print_status(run_main(count, arguments));
        if (off) switch_off();
        halt();
    }
    run_drive_table(boot_drive);
}
