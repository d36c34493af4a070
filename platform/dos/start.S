// SPDX-License-Identifier: MIT
// The entry point of SEEKRIG.COM. The processor checks (check_processor)
// run as 8086 code, since before them the processor may be an 8086;
// everything after them is the compiler's 386 code.
    .code16
    .section .text.start, "ax"
    .globl _start
_start:
    cld

    // A 386 with a 387, the coprocessor set up; else DX:CX is the line
    // that says what is missing.
    call check_processor
    jcxz processor_ok
    jmp refuse
processor_ok:

    // The stack goes below the end of the program's memory block, which is
    // then shrunk to that end (INT 21h 4Ah, ES = PSP) so that the free store
    // can allocate. The high half of every 32-bit register is unknown.
    movl $program_end, %esp
    mov $0x4a00, %ax            // resize memory block
    mov $program_paragraphs, %bx
    int $0x21

    // Ctrl-C: DOS calls INT 23h, which first writes out what the streams
    // still hold (see break_handler below).
    mov $0x2523, %ax            // set interrupt vector 23h to DS:DX
    mov $break_handler, %dx
    int $0x21

    // The zeroed data: DOS loads only the file.
    movl $bss_start, %edi
    movl $bss_end, %ecx
    subl %edi, %ecx
    xor %al, %al
    rep stosb

    calll dos_start

refuse:
    mov $0x4000, %ax            // write to a file or device: standard error
    mov $2, %bx
    int $0x21
    mov $0x4c01, %ax            // terminate with return code 1
    int $0x21

// INT 23h, from DOS when it meets a Ctrl-C during a DOS call, with the
// registers of that call, the program's own: standard output and standard
// error are written out, then a far return with the carry flag set has DOS
// end the program, as it ends one on Ctrl-C; so no register needs keeping.
// DOS puts the vector back when the program ends.
break_handler:
    calll flush_streams
    stc
    lret
