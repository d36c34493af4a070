// SPDX-License-Identifier: MIT
// seekrig.efi's start: the firmware's watchdog off, the console, the
// command line, and the program's main.
#include "command_line.h"
#include "drive_table.h"
#include "drives.h"
#include "firmware.h"
#include "uefi.h"

EFI_HANDLE firmware_image;
EFI_SYSTEM_TABLE* firmware;

// What a call of a pure virtual function would reach; none is made.
extern "C" void __cxa_pure_virtual()
{
    for (;;) asm volatile("hlt");
}

// int run_main(int argc, char** argv): seekrig_program's result, or the
// status that exit() hands to leave_main, which returns here from wherever the program
// is, every register that the caller keeps as at the call. In assembly:
// Clang's __builtin_longjmp on x86-64 UEFI puts back a frame pointer 128
// bytes off the one its receiver reads its saved XMM registers through,
// and the caller then went on with garbage in XMM6 to XMM15 (after a run
// ended by ESC the drive table found no drive, or crashed).
extern "C" void* main_stack;
void* main_stack;
#if defined(__x86_64__)
// Microsoft's convention: RBX, RBP, RDI, RSI, R12 to R15 and XMM6 to
// XMM15 are the caller's; argc in ECX, argv in RDX, 32 bytes of shadow
// space for the callee, RSP a multiple of 16 at a call.
asm(R"(
    .text
    .globl run_main
run_main:
    pushq %rbp
    pushq %rbx
    pushq %rdi
    pushq %rsi
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $200, %rsp
    movaps %xmm6, 32(%rsp)
    movaps %xmm7, 48(%rsp)
    movaps %xmm8, 64(%rsp)
    movaps %xmm9, 80(%rsp)
    movaps %xmm10, 96(%rsp)
    movaps %xmm11, 112(%rsp)
    movaps %xmm12, 128(%rsp)
    movaps %xmm13, 144(%rsp)
    movaps %xmm14, 160(%rsp)
    movaps %xmm15, 176(%rsp)
    movq %rsp, main_stack(%rip)
    callq seekrig_program  // platform/standalone/program.cc
main_returns:
    movaps 32(%rsp), %xmm6
    movaps 48(%rsp), %xmm7
    movaps 64(%rsp), %xmm8
    movaps 80(%rsp), %xmm9
    movaps 96(%rsp), %xmm10
    movaps 112(%rsp), %xmm11
    movaps 128(%rsp), %xmm12
    movaps 144(%rsp), %xmm13
    movaps 160(%rsp), %xmm14
    movaps 176(%rsp), %xmm15
    addq $200, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rsi
    popq %rdi
    popq %rbx
    popq %rbp
    retq

    .globl leave_main
leave_main:
    movl %ecx, %eax
    movq main_stack(%rip), %rsp
    jmp main_returns
)");
#else
// cdecl: EBX, EBP, ESI and EDI are the caller's; the arguments on the
// stack; the C names behind an underscore.
asm(R"(
    .text
    .globl _run_main
_run_main:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl %esp, _main_stack
    pushl 24(%esp)
    pushl 24(%esp)
    calll _seekrig_program
main_returns:
    movl _main_stack, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl

    .globl _leave_main
_leave_main:
    movl 4(%esp), %eax
    jmp main_returns
)");
#endif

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
