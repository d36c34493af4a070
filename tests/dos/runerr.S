// SPDX-License-Identifier: MIT
// RUNERR.COM FILE PROGRAM [TAIL]: runs PROGRAM with TAIL and its standard
// error in FILE, and ends with PROGRAM's return code; 255 when PROGRAM
// cannot be run. DOSBox's shell redirects no standard error, so the DOSBox
// test reads SEEKRIG.COM's lines through this. 8086 code for DOS 3 or later.
    .code16
    .section .text, "ax"
    .globl _start
_start:
    cld
    mov $stack_top, %sp
    mov $0x4a00, %ax            // resize memory block to what this needs
    mov $(program_end - _start + 0x100 + 15) / 16, %bx
    int $0x21

    // FILE and PROGRAM: the first two words of the tail, made ASCIIZ.
    mov $0x81, %si
    call word
    mov %di, file_name
    call word
    mov %di, program_name
    // The rest of the tail becomes PROGRAM's, after a blank as a shell
    // puts it: length, text, CR.
    mov $child_tail + 1, %di
    mov $' ', %al
    mov $1, %cx
1:  stosb
    lodsb
    inc %cx
    cmp $'\r', %al
    je 2f
    test %al, %al
    jnz 1b
2:  movb $'\r', (%di)
    dec %cx
    mov %cl, child_tail
    mov $child_tail, %ax
    mov %ax, parameters + 2     // command tail: offset, then segment
    mov %cs, parameters + 4
    mov %cs, parameters + 8     // the two FCBs of this PSP
    mov %cs, parameters + 12

    mov $0x3c00, %ax            // create or truncate a file
    xor %cx, %cx
    mov file_name, %dx
    int $0x21
    jc cannot
    mov %ax, %bx
    mov $0x4600, %ax            // force duplicate: BX onto CX
    mov $2, %cx
    int $0x21
    jc cannot
    mov $0x3e00, %ax            // close the file's own handle
    int $0x21

    mov %sp, saved_sp
    mov $0x4b00, %ax            // load and execute
    mov program_name, %dx
    mov $parameters, %bx
    push %cs
    pop %es
    int $0x21
    mov %cs, %bx                // DOS 2 keeps only CS:IP
    mov %bx, %ds
    mov %bx, %es
    mov %bx, %ss
    mov saved_sp, %sp
    jc cannot
    mov $0x4d00, %ax            // get the child's return code
    int $0x21
    mov $0x4c, %ah
    int $0x21
cannot:
    mov $0x4cff, %ax
    int $0x21

// Skips blanks at SI; DI: the word there, ended with a 0 in place of the
// blank or CR after it; SI after the blank, or on the 0 of a CR.
word:
1:  lodsb
    cmp $' ', %al
    je 1b
    cmp $'\t', %al
    je 1b
    lea -1(%si), %di
2:  cmp $'\r', %al
    je 4f
    cmp $' ', %al
    je 3f
    cmp $'\t', %al
    je 3f
    lodsb
    jmp 2b
4:  dec %si
    movb $0, (%si)
    ret
3:  movb $0, -1(%si)
    ret

    .balign 2
parameters:
    .word 0                     // environment: this one's
    .word 0, 0
    .word 0x5c, 0
    .word 0x6c, 0
file_name:
    .word 0
program_name:
    .word 0
saved_sp:
    .word 0
child_tail:
    .skip 128
    .skip 256
stack_top:
program_end:
