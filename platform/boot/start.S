// SPDX-License-Identifier: MIT
// The entry points of the boot image's program: 0:8000h, where the boot
// sector jumps with the boot drive in DL, and 0:8003h
// (BOOT_PROGRAM_UNNAMED_ENTRY), where the front of seekrig.lnx and
// seekrig.pxe jumps: their loaders name no boot drive. Up to the processor
// checks (check_processor) this is 8086 code; after them, the compiler's
// 386 code.
#include "boot_sector.h"
    .code16
    .section .text.start, "ax"
    .globl _start
_start:
    clc                         // CF clear: DL is the boot drive
    .byte 0xeb, 1               // a short jump over the next instruction
unnamed_start:
    stc                         // CF set: no boot drive
    sbb %dh, %dh                // DH: 0, or FFh for no boot drive
    zero_segments $stack_top

    // The zeroed data: the boot sector loads only the image's part.
    mov $bss_start, %di
    mov $bss_end, %cx
    sub %di, %cx
    xor %al, %al
    rep stosb

    push %dx
    call check_processor
    pop %bx
    jcxz processor_ok
    // On the screen and, through the BIOS, on COM1: the line that says
    // what is missing; then stop.
    mov %dx, %si
say:
    lodsb
    bios_put_al
    loop say
halt:
    hlt
    jmp halt

processor_ok:
    // The high half of every 32-bit register is unknown.
    movl $stack_top, %esp
    movzbl %bl, %eax            // the boot drive,
    movsbl %bh, %ecx
    orl %ecx, %eax              // or -1 for none
    calll boot_start

    .if unnamed_start - _start != BOOT_PROGRAM_UNNAMED_ENTRY - 0x8000
    .error "the entry for loaders that name no boot drive is not where their fronts jump"
    .endif

// int run_main(int argc, char** argv): seekrig_program's result, or the
// status that exit() hands to leave_main, which returns here from wherever the program
// is, with the stack and the registers as at the call.
    .section .text.run_main, "ax"
    .globl run_main
run_main:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl %esp, main_stack
    calll seekrig_program
    .globl leave_main
leave_main:
    movl main_stack, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl

    .section .bss.run_main, "aw", @nobits
    .balign 4
main_stack:
    .skip 4
