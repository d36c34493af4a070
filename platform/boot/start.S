// SPDX-License-Identifier: MIT
// The entry point of the boot image's program, jumped to by the boot sector
// at 0:8000h with the boot drive in DL. Up to the processor checks
// (check_processor) this is 8086 code; after them, the compiler's 386 code.
    .code16
    .section .text.start, "ax"
    .globl _start
_start:
    cli
    xor %ax, %ax
    mov %ax, %ds
    mov %ax, %es
    mov %ax, %ss
    mov $stack_top, %sp
    sti
    cld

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
    push %ax
    mov $0x0e, %ah              // teletype output
    mov $0x0007, %bx
    int $0x10
    pop %ax
    mov $0x01, %ah              // send a character
    xor %dx, %dx
    int $0x14
    loop say
halt:
    hlt
    jmp halt

processor_ok:
    // The high half of every 32-bit register is unknown.
    movl $stack_top, %esp
    movzbl %bl, %eax            // the boot drive
    calll boot_start

// int run_main(int argc, char** argv): main's result, or the status that
// exit() hands to leave_main, which returns here from wherever the program
// is, with the stack and the registers as at the call.
    .section .text.run_main, "ax"
    .globl run_main
run_main:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl %esp, main_stack
    calll main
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
