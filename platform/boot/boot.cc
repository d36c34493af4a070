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

}  // namespace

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
        reset_free_store();
        print_status(run_main(count, arguments));
        halt();
    }
    run_drive_table(boot_drive);
}
