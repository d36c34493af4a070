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

}  // namespace

// Through APM, where the BIOS offers it: the installation check ("PM" in
// BX), the real-mode interface connected, the driver's version 1.2, and
// the power state "off" for every device.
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
    console_text("seekrig: the BIOS did not switch the machine off (no APM)\n");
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
