// SPDX-License-Identifier: MIT
// The front of seekrig.lnx: the Linux boot protocol's real-mode header
// (version 2.02) in front of the boot image's program part, which follows
// it as the rest of the real-mode code. A Linux loader loads the file at a
// segment S of its choice, 1000h or above, and starts it at S+20h:0 with
// DS = ES = SS = S, the command line at the linear address cmd_line_ptr.
// The front writes the command line sector at 0:7E00h from that line,
// copies the program to 0:8000h, where the boot sector puts it, and starts
// it at BOOT_PROGRAM_UNNAMED_ENTRY: the loader names no boot drive.
//
// The loader's command line becomes the program's command tail, as DOS
// holds one: its first word is left out when it is the BOOT_IMAGE=...
// that GRUB and syslinux put first, and what follows, blanks included, is
// the tail; more than 126 characters are refused in one line. A line that
// is empty, or absent, is no command line: the program shows its drive
// table. 8086 code, as the boot sector's.
#include "boot_sector.h"
#include "command_line_sector.h"
#include "linux_header.h"
    .code16
    .section .text, "ax"
    .globl front
front:
    // Started as a boot sector (the file written to a disk by mistake),
    // of which a BIOS loads this sector alone: say what it is, and stop.
    mov $0x07c0, %ax
    mov %ax, %ds
    mov $not_a_disk_message, %si
not_a_disk:
    lodsb
    test %al, %al
    jz not_a_disk_halt
    bios_put_al
    jmp not_a_disk
not_a_disk_halt:
    hlt
    jmp not_a_disk_halt
not_a_disk_message:
    .asciz "seekrig: seekrig.lnx is started by a Linux loader (GRUB's linux16), not booted\r\n"

    .org LINUX_SETUP_SECTORS_AT
    .byte 0                     // setup_sects: make_image
    .word 0                     // root_flags
    .long 0                     // syssize: no protected-mode part
    .word 0                     // ram_size
    .word 0xffff                // vid_mode: as it is
    .word 0                     // root_dev
    .word 0xaa55                // boot_flag
    // 200h: the entry point, a short jump over the header.
    .byte 0xeb, LINUX_CODE_AT - 0x202
    .ascii "HdrS"
    .word 0x0202                // the protocol's version
    .long 0                     // realmode_swtch
    .word 0x1000                // start_sys_seg
    .word 0                     // kernel_version: none
    .byte 0                     // type_of_loader: the loader's
    .byte 0x01                  // loadflags: LOADED_HIGH, so that a loader puts S at 1000h
    .word 0                     // setup_move_size
    .long 0x100000              // code32_start
    .long 0, 0                  // ramdisk_image, ramdisk_size
    .long 0                     // bootsect_kludge
    .word 0                     // heap_end_ptr
    .byte 0, 0                  // ext_loader_ver, ext_loader_type
    .org LINUX_COMMAND_LINE_AT
cmd_line_ptr:
    .long 0
    // Loaders write later versions' fields too (QEMU its initrd_addr_max
    // at 22Ch): the code begins after the whole of today's header.
    .org LINUX_CODE_AT

start:
    // CS = S, so that every label is its offset in CS and DS.
    push %ds
    mov $normalized, %ax
    push %ax
    lret
normalized:
    cli
    xor %ax, %ax
    mov %ax, %ss
    mov $0x7c00, %sp
    sti
    cld
    mov %ax, %es

    // The command line sector: zeros, then its magic.
    mov $0x7e00, %di
    mov $(COMMAND_LINE_SECTOR_SIZE / 2), %cx
    rep stosw
    mov $0x7e00, %di
    mov $magic, %si
    mov $COMMAND_LINE_MAGIC_SIZE, %cx
    rep movsb
    inc %di                     // the tail's characters, after its length
    xor %cx, %cx                // their count

    mov cmd_line_ptr, %ax
    mov cmd_line_ptr + 2, %dx
    mov %ax, %bx
    or %dx, %bx
    jz line_copied              // no command line
    mov %ax, %si
    and $15, %si                // DS:SI = the line, its segment from the linear address
    mov $4, %cl
    shr %cl, %ax
    mov $12, %cl
    shl %cl, %dx
    or %dx, %ax
    xor %cx, %cx
    mov %ax, %ds

    // A first word BOOT_IMAGE=... is the loader's name for the file.
    xor %bx, %bx
boot_image_compare:
    mov %cs:boot_image_word(%bx), %al
    test %al, %al
    jz boot_image_skip          // the whole of "BOOT_IMAGE=" matched
    cmp %al, (%bx, %si)
    jne copy_line
    inc %bx
    jmp boot_image_compare
boot_image_skip:
    lodsb
    test %al, %al
    jz line_copied
    cmp $' ', %al
    jne boot_image_skip
    dec %si                     // the blank begins the tail

copy_line:
    lodsb
    test %al, %al
    jz line_copied
    cmp $COMMAND_LINE_LONGEST_TAIL, %cx
    je too_long
    stosb
    inc %cx
    jmp copy_line

line_copied:
    mov $COMMAND_LINE_TAIL_END, %al
    stosb
    mov %cl, %es:0x7e00 + COMMAND_LINE_MAGIC_SIZE

    // The program, the sectors after the front, to 0:8000h.
    mov %cs, %ax
    add $(LINUX_FRONT_SIZE / 16), %ax
    mov %ax, %ds
    xor %si, %si
    mov $0x8000, %di
    mov %cs:LINUX_SETUP_SECTORS_AT, %ch
    dec %ch                     // the front's setup sector is not the program's
    xor %cl, %cl                // 256 words a sector
    rep movsw
    ljmp $0, $BOOT_PROGRAM_UNNAMED_ENTRY

too_long:
    push %cs
    pop %ds
    mov $too_long_message, %si
say:                            // the text at DS:SI, on the screen and COM1
    lodsb
    test %al, %al
    jz halt
    bios_put_al
    jmp say
halt:
    hlt
    jmp halt

magic:
    .ascii COMMAND_LINE_MAGIC
boot_image_word:
    .asciz "BOOT_IMAGE="
too_long_message:
    .asciz "seekrig: the command line is longer than 126 characters\r\n"

    .org LINUX_FRONT_SIZE
