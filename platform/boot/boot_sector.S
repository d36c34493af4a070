// SPDX-License-Identifier: MIT
// The boot sector of seekrig's boot image. The BIOS loads it at 0:7C00h
// with the boot drive in DL. It loads the rest of the program part, the
// command line sector (LBA 1, at 7E00h) and the program (LBA 2 onward, at
// 8000h), from the boot drive: with the extended read (42h) when the drive
// has the INT 13h Extensions, else sector by sector through CHS, 18
// sectors a track and 2 heads on a floppy, the geometry of 08h on a hard
// disk. It then checks the program against its checksum and jumps to it
// with DL still the boot drive; when it cannot, it says why on the screen
// and the first serial port and stops. 8086 code throughout, so that the program
// itself can tell an older processor that it needs a 386.
//
// make_image fills in two words: at 1B0h the program's sector count, at
// 1B2h the 16-bit sum of its words. The partition table (1BEh to 1FDh)
// stays empty.
    .code16
    .section .text, "ax"
    .globl boot
boot:
    jmp start
    nop
    // 3 to 3Dh: left free for a BIOS that writes a BIOS parameter block
    // into the sector it boots from.
    .org 0x3e
start:
    cli
    xor %ax, %ax
    mov %ax, %ds
    mov %ax, %es
    mov %ax, %ss
    mov $0x7c00, %sp
    sti
    ljmp $0, $normal            // some BIOSes start at 07C0h:0000
normal:
    cld
    mov %dl, boot_drive
    mov program_sectors, %ax
    inc %ax                     // and the command line sector
    mov %ax, load_sectors

    cmp $0x80, %dl
    jb chs
    mov $0x41, %ah              // INT 13h Extensions installation check
    mov $0x55aa, %bx
    int $0x13
    jc chs
    cmp $0xaa55, %bx
    jne chs
    test $1, %cl                // the packet functions
    jz chs
    mov load_sectors, %ax
    mov %ax, packet_count
    mov $packet, %si
    mov boot_drive, %dl
    mov $0x42, %ah              // extended read
    int $0x13
    jnc loaded

chs:
    mov boot_drive, %dl
    cmp $0x80, %dl
    jb read_chs                 // a floppy: 18 sectors, 2 heads
    push %es
    xor %di, %di
    mov $0x08, %ah              // get drive parameters
    int $0x13
    pop %es
    jc read_failed
    and $0x3f, %cl
    xor %ch, %ch
    mov %cx, track_sectors
    mov %dh, %al
    xor %ah, %ah
    inc %ax
    mov %ax, heads

read_chs:
    mov $1, %ax                 // LBA
    mov $0x7e00, %bx            // ES:BX, where it goes
next_sector:
    push %ax
    xor %dx, %dx
    divw track_sectors
    mov %dl, %cl
    inc %cl                     // sector, from 1
    xor %dx, %dx
    divw heads                  // AX = cylinder, DX = head
    mov %dl, %dh
    mov %al, %ch
    ror %ah
    ror %ah
    and $0xc0, %ah
    or %ah, %cl                 // cylinder bits 8 and 9
    mov boot_drive, %dl
    mov $3, %si                 // tries
read_try:
    mov $0x0201, %ax            // read one sector
    push %cx
    push %dx
    int $0x13
    pop %dx
    pop %cx
    jnc sector_read
    xor %ah, %ah                // reset the drive, then again
    int $0x13
    dec %si
    jnz read_try
    jmp read_failed
sector_read:
    pop %ax
    inc %ax
    add $512, %bx
    cmp load_sectors, %ax
    jbe next_sector

loaded:
    mov $0x8000, %si
    mov program_sectors, %cx
    mov %cl, %ch                // 256 words a sector
    xor %cl, %cl
    xor %bx, %bx
add_word:
    lodsw
    add %ax, %bx
    loop add_word
    cmp program_checksum, %bx
    jne damaged
    mov boot_drive, %dl
    ljmp $0, $0x8000

read_failed:
    mov $read_failed_message, %si
    jmp say
damaged:
    mov $damaged_message, %si
say:                            // on the screen and, through the BIOS, COM1
    lodsb
    test %al, %al
    jz halt
    push %ax
    mov $0x0e, %ah              // teletype output
    mov $0x0007, %bx
    int $0x10
    pop %ax
    mov $0x01, %ah              // send a character
    xor %dx, %dx
    int $0x14
    jmp say
halt:
    hlt
    jmp halt

read_failed_message:
    .asciz "seekrig: the boot drive cannot be read\r\n"
damaged_message:
    .asciz "seekrig: the image is damaged (checksum)\r\n"

    .balign 4
packet:
    .byte 16, 0
packet_count:
    .word 0
    .word 0x7e00, 0             // offset, segment
    .long 1, 0                  // from LBA 1
track_sectors:
    .word 18
heads:
    .word 2
boot_drive:
    .byte 0
    .balign 2
load_sectors:
    .word 0

    .org 0x1b0
program_sectors:
    .word 0
program_checksum:
    .word 0
    .org 0x1fe
    .byte 0x55, 0xaa
