// SPDX-License-Identifier: MIT
#include "drive_table.h"

#include <cstdio>

#include "bios.h"
#include "bios_disk.h"
#include "edd.h"
#include "standalone.h"

namespace {

constexpr uint8_t first_drive = 0x80;
constexpr int drive_count = 16;  // 80h to 8Fh
constexpr int enter_key = '\r';

char program_name[] = "SEEKRIG";
char* arguments[3];

// The drives of the table.
struct table_drive {
    uint8_t number;
    uint16_t sector_size;
    uint64_t sectors;
};
table_drive drives[drive_count];
int listed;

// The drive parameters (48h) with the sector count whole.
bool read_parameters(table_drive& d)
{
    unsigned char params[edd_parameters::edd_30_length];
    if (request_drive_parameters(d.number, params).carry) return false;
    d.sectors = edd_get64(params + edd_parameters::sectors);
    d.sector_size = edd_get16(params + edd_parameters::bytes_per_sector);
    return true;
}

// Divides value by divisor (at most 65535) and returns the remainder; in
// 16-bit pieces, so that no 64-bit division routine is needed.
unsigned divide(uint64_t& value, unsigned divisor)
{
    uint64_t quotient = 0;
    uint32_t rest = 0;
    for (int shift = 48; shift >= 0; shift -= 16) {
        rest = (rest << 16) | static_cast<uint32_t>((value >> shift) & 0xFFFF);
        quotient |= static_cast<uint64_t>(rest / divisor) << shift;
        rest %= divisor;
    }
    value = quotient;
    return rest;
}

void print_number(uint64_t value, int width)
{
    char digits[21];
    char* at = digits + sizeof digits - 1;
    *at = '\0';
    do {
        *--at = static_cast<char>('0' + divide(value, 10));
    } while (value != 0);
    for (int length = static_cast<int>(digits + sizeof digits - 1 - at); length < width; ++length) console_put(' ');
    console_text(at);
}

// The capacity in decimal kilobytes, megabytes, gigabytes or, from
// 1000 GB, terabytes: the largest unit of which there is at least one
// (KB for the smallest), with two decimals, truncated.
void print_capacity(const table_drive& d)
{
    // Below 2^32 sectors the count of bytes fits 64 bits whole; from there
    // sectors ÷ 10^4 × size (the bytes in units of 10^4) fits, for every
    // count that a 48-bit sector address reaches. The amount is then in
    // hundredths of a unit (the bytes ÷ 10 are hundredths of a KB, the
    // bytes ÷ 10^4 hundredths of a MB), and each ÷ 1000 the next unit's.
    static const char* const units[] = {" KB", " MB", " GB", " TB"};
    uint64_t amount = d.sectors;
    unsigned unit = 0;
    if (amount >> 32) {
        divide(amount, 10000);
        unit = 1;
    }
    amount *= d.sector_size;
    if (unit == 0) divide(amount, 10);
    for (; amount >= 100000 && unit < 3; ++unit) divide(amount, 1000);
    const unsigned fraction = divide(amount, 100);
    print_number(amount, 6);
    std::fprintf(stdout, ".%02u%s", fraction, units[unit]);
}

const char* hex_digit(uint8_t number)
{
    static char digit[2];
    digit[0] = "0123456789ABCDEF"[number & 15];
    return digit;
}

void list_drives(int boot_drive)
{
    listed = 0;
    for (int i = 0; i < drive_count; ++i) {
        table_drive d{static_cast<uint8_t>(first_drive + i), 0, 0};
        if (!support_13x(d.number) || !read_parameters(d)) continue;
        drives[listed++] = d;
    }
    std::fprintf(stdout, "\nseekrig %s\n\nDrive    Capacity               Sectors  Sector size\n", SEEKRIG_VERSION);
    for (int i = 0; i < listed; ++i) {
        const table_drive& d = drives[i];
        // 8Ah to 8Fh as the prompt names them, in capitals.
        std::fprintf(stdout, " 8%sh  ", hex_digit(d.number));
        print_capacity(d);
        print_number(d.sectors, 22);
        print_number(d.sector_size, 13);
        console_text(d.number == boot_drive ? "  boot drive\n" : "\n");
    }
    if (listed == 0) console_text(" (no drive with the INT 13h Extensions)\n");
    // Where the loader named no boot drive (seekrig.lnx, seekrig.pxe, a
    // UEFI program from the network), no drive is the one not booted from:
    // Enter picks none, and the user picks by number.
    console_text(boot_drive < 0 ? "\n0-9, A-F: run on drive 80h-8Fh (the loader named no boot drive);\n"
                                : "\n0-9, A-F: run on drive 80h-8Fh; Enter: the first drive not booted from;\n");
    console_text("R: restart the machine\n");
}

int run_on(uint8_t drive)
{
    static char number[] = "0x80";
    number[3] = "0123456789abcdef"[drive & 15];
    arguments[0] = program_name;
    arguments[1] = number;
    arguments[2] = nullptr;
    reset_free_store();
    return run_main(2, arguments);
}

// The drive a key picks: 80h + its hexadecimal digit, Enter the first
// listed that is not the boot drive, when there is a boot drive (-1 is
// none); -1 for any other key.
int picked(int key, int boot_drive)
{
    if (key >= '0' && key <= '9') return first_drive + (key - '0');
    if (key >= 'a' && key <= 'f') return first_drive + 10 + (key - 'a');
    if (key >= 'A' && key <= 'F') return first_drive + 10 + (key - 'A');
    if (key == enter_key && boot_drive >= 0) {
        for (int i = 0; i < listed; ++i) {
            if (drives[i].number != boot_drive) return drives[i].number;
        }
    }
    return -1;
}

}  // namespace

void print_status(int status)
{
    std::fprintf(stdout, "seekrig: status %u\n", static_cast<unsigned>(status));
}

bool asks_switch_off(int count, char* const* arguments)
{
    if (count < 3) return false;
    const char* word = arguments[2];
    return word[0] == 'o' && word[1] == 'f' && word[2] == 'f' && word[3] == '\0';
}

void run_drive_table(int boot_drive)
{
    for (;;) {
        list_drives(boot_drive);
        int drive = -1;
        while (drive < 0) {
            const int key = wait_key();
            if (key == 'r' || key == 'R') restart_machine();
            drive = picked(key, boot_drive);
        }
        console_put('\n');
        print_status(run_on(static_cast<uint8_t>(drive)));
    }
}
