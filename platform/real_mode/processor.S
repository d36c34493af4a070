// SPDX-License-Identifier: MIT
// The processor and coprocessor checks of the real-mode targets, and the
// coprocessor's set-up. They run as 8086 code, since before them the
// processor may be an 8086.
//
// check_processor (a near call): CX = 0 when the machine has a 386 or later
// with a 387 or later, the coprocessor then set up for the program;
// otherwise DX is the offset of a line saying what is missing, with its
// CR LF, and CX its length. Changes AX, CX, DX and the flags.
    .code16
    .section .text.check_processor, "ax"
    .globl check_processor
check_processor:
    // An 8086 or 80186 keeps flags bits 12 to 15 set; a 286 in real mode
    // keeps bits 12 to 14 (IOPL, NT) clear; a 386 lets them change.
    pushf
    pop %dx                     // the flags as they were
    mov %dx, %ax
    and $0x0fff, %ax
    push %ax
    popf
    pushf
    pop %ax
    and $0xf000, %ax
    cmp $0xf000, %ax
    je no_386
    mov %dx, %ax
    or $0x7000, %ax
    push %ax
    popf
    pushf
    pop %ax
    push %dx
    popf
    test $0x7000, %ax
    jz no_386

    // A coprocessor answers fninit with a zero status word and control word
    // 037Fh; without one, nothing is stored.
    fninit
    movw $0x5a5a, fpu_word
    fnstsw fpu_word
    cmpb $0, fpu_word
    jne no_387
    fnstcw fpu_word
    mov fpu_word, %ax
    and $0x103f, %ax
    cmp $0x003f, %ax
    jne no_387
    // A 387 or later (the first with fsin) tells -inf from +inf after
    // fninit; an 8087 or 287 takes infinity as unsigned.
    fld1
    fdivs zero
    fld %st(0)
    fchs
    fcompp
    fnstsw %ax
    sahf
    je no_387
    // Round to nearest, every exception masked, and 53-bit precision, so
    // that every sum, product and quotient is rounded to double exactly as
    // on the host, the stored results and the ones kept in registers alike.
    fninit
    fldcw control_word
    xor %cx, %cx
    ret

no_386:
    mov $no_386_message, %dx
    mov $no_386_length, %cx
    ret
no_387:
    mov $no_387_message, %dx
    mov $no_387_length, %cx
    ret

    .section .rodata.check_processor, "a"
no_386_message:
    .ascii "seekrig needs a 386 or later processor\r\n"
    no_386_length = . - no_386_message
no_387_message:
    .ascii "seekrig needs a 387 or later math coprocessor\r\n"
    no_387_length = . - no_387_message
    .balign 4
zero:
    .float 0.0
control_word:
    .word 0x027f

    .section .bss.check_processor, "aw", @nobits
    .balign 2
fpu_word:
    .skip 2
