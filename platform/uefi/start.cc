// SPDX-License-Identifier: MIT
// seekrig.efi's start: the firmware's watchdog off, the console, the
// command line, and the program's main.
#include "command_line.h"
#include "drive_table.h"
#include "drives.h"
#include "firmware.h"
#include "uefi.h"

// The program's main (platform/pc/program.cc), by its symbol: C++ lets no function
// call main by its name. The symbol is the name behind the target's prefix
// of C names (none on x86-64, an underscore on IA-32).
#define SEEKRIG_TEXT(text) #text
#define SEEKRIG_SYMBOL(prefix, name) SEEKRIG_TEXT(prefix) name
extern "C" int program_main(int argc, char** argv) asm(SEEKRIG_SYMBOL(__USER_LABEL_PREFIX__, "main"));

EFI_HANDLE firmware_image;
EFI_SYSTEM_TABLE* firmware;

namespace {

// Where leave_main goes back to: __builtin_setjmp's buffer of five words.
void* main_context[5];
int main_status;

}  // namespace

// MinGW's compilers call __main at the start of main to run the static
// constructors; this program has none.
extern "C" void __main() {}

// What a call of a pure virtual function would reach; none is made.
extern "C" void __cxa_pure_virtual()
{
    for (;;) asm volatile("hlt");
}

extern "C" int run_main(int argc, char** argv)
{
    if (__builtin_setjmp(main_context)) return main_status;
    return program_main(argc, argv);
}

extern "C" void leave_main(int status)
{
    main_status = status;
    __builtin_longjmp(main_context, 1);
}

void restart_machine()
{
    close_console();
    firmware->RuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
    for (;;) asm volatile("hlt");
}

// The serial port stays the program's: connecting the firmware's terminal
// again would only clear the screen after the status line.
void switch_off()
{
    flush_console();
    firmware->RuntimeServices->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
    console_text("seekrig: the firmware did not switch the machine off\n");
}

extern "C" EFI_STATUS EFIAPI efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE* system)
{
    firmware_image = image;
    firmware = system;
    // The firmware resets the machine five minutes into a boot application
    // unless it is told otherwise; a run may last longer.
    boot_services()->SetWatchdogTimer(0, 0, 0, nullptr);
    // The drives first: connecting every device's drivers connects the
    // firmware's terminal to the serial port again.
    find_drives();
    open_console();

    // From a shell: its command, the program's output, and its status
    // back to the shell. Started by a loader with a command line, or
    // booted with the stick's: its output, the status line, and back to
    // the firmware after a key. Without one, the drive table.
    command_line line;
    int status = 0;
    bool off = false;
    if (image_command_line(line) || stick_command_line(line)) {
        if (line.refusal) {
            console_text(line.refusal);
            console_put('\n');
            status = 1;
        } else {
            off = asks_switch_off(line.count, line.arguments);
            reset_free_store();
            status = run_main(line.count, line.arguments);
        }
        // From a shell the status is the shell's, and so is switching off
        // (its reset -s).
        if (!line.from_shell) {
            print_status(status);
            if (off) switch_off();
            wait_key();
        }
    } else {
        run_drive_table(boot_drive());
    }
    close_console();
    reset_free_store();
    return static_cast<EFI_STATUS>(status);
}
