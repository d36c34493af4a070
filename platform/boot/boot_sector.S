// SPDX-License-Identifier: MIT
// The boot sector of seekrig's boot images, the floppy image and the USB
// image alike. The BIOS loads it at 0:7C00h with the boot drive in DL. It
// loads the rest of the program part, the command line sector (LBA 1, at
// 7E00h) and the program (LBA 2 onward, at 8000h), from the boot drive:
// with the extended read (42h) when the drive has the INT 13h Extensions,
// else sector by sector through CHS, 18 sectors a track and 2 heads on a
// floppy, the geometry of 08h on a hard disk. It then checks the program
// against its checksum and jumps to it with DL still the boot drive; when
// it cannot, it says why on the screen and the first serial port and
// stops. 8086 code throughout, so that the program itself can tell an
// older processor that it needs a 386.
//
// make_image fills in three words (boot_sector.h): the program's sector
// count, the 16-bit sum of its words, and the extended read's count, the
// program's sectors and the command line's. Nothing lies at 1B8h to 1BDh,
// where a disk keeps its signature, nor in the partition table (1BEh to
// 1FDh), which make_image writes on the USB image.
#include "boot_sector.h"
    .code16

    // The variables, at fixed offsets from BP so that every reference
    // takes a one-byte displacement.
    .set variables, 0x7c00 + BOOT_SECTOR_VARIABLES
    .set drive, 0               // the boot drive
    .set track_sectors, 1
    .set heads, 2
    .set program_sectors, BOOT_PROGRAM_SECTORS_AT - BOOT_SECTOR_VARIABLES
    .set program_checksum, BOOT_PROGRAM_CHECKSUM_AT - BOOT_SECTOR_VARIABLES
    .set packet, BOOT_PACKET_AT - BOOT_SECTOR_VARIABLES
    .set packet_count, BOOT_LOAD_SECTORS_AT - BOOT_SECTOR_VARIABLES

    .section .text, "ax"
    .globl boot
boot:
    jmp start
    nop
    // 3 to 3Dh: left free for a BIOS that writes a BIOS parameter block
    // into the sector it boots from.
    .org 0x3e
start:
    // Nothing below depends on CS: some BIOSes start at 07C0h:0000, and
    // every jump is relative until the far one to the program.
    zero_segments
    mov $variables, %bp
    mov %dl, drive(%bp)

    test %dl, %dl               // a floppy (below 80h) has no extensions
    jns chs
    mov $0x41, %ah              // INT 13h Extensions installation check
    mov $0x55aa, %bx
    int $0x13
    jc chs
    cmp $0xaa55, %bx
    jne chs
    shr %cl                     // bit 0: the packet functions
    jnc chs
    // The image counts in sectors of 512 bytes, and on a drive of larger
    // ones the read below would load the wrong bytes, and more than fit.
    // 48h (get drive parameters) writes into 7E00h, where the load goes.
    mov $0x7e00, %si
    movw $0x1e, (%si)           // the size of the buffer
    mov drive(%bp), %dl
    mov $0x48, %ah
    int $0x13
    jc extended_read            // no size to go by: read as ever
    cmpb $(512 >> 8), 25(%si)     // bytes a sector, its high byte
    jne wrong_size
extended_read:
    lea packet(%bp), %si
    mov drive(%bp), %dl
    mov $0x42, %ah              // extended read
    int $0x13
    jnc loaded

chs:
    mov drive(%bp), %dl
    test %dl, %dl
    jns read_chs                // a floppy: 18 sectors, 2 heads
    push %es
    xor %di, %di
    mov $0x08, %ah              // get drive parameters
    int $0x13
    pop %es
    jc read_failed
    and $0x3f, %cl
    mov %cl, track_sectors(%bp)
    inc %dh
    mov %dh, heads(%bp)

read_chs:
    mov $1, %ax                 // LBA
    mov $0x7e00, %bx            // ES:BX, where it goes
next_sector:
    // LBA 33 at most: the cylinder is below 256 and every quotient fits a
    // byte.
    push %ax
    divb track_sectors(%bp)     // AL = track, AH = sector from 0
    mov %ah, %cl
    inc %cx                     // sector from 1
    cbw
    divb heads(%bp)             // AL = cylinder, AH = head
    mov %ah, %dh
    mov %al, %ch
    mov drive(%bp), %dl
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
read_failed:
    mov $read_failed_message, %di
    jmp say
sector_read:
    pop %ax
    add $512, %bx
    cmp %ax, program_sectors(%bp)
    inc %ax
    jnc next_sector             // up to LBA program_sectors + 1

loaded:
    mov $0x8000, %si
    mov program_sectors(%bp), %ch   // 256 words a sector
    xor %cl, %cl
    xor %bx, %bx
add_word:
    lodsw
    add %ax, %bx
    loop add_word
    cmp program_checksum(%bp), %bx
    jne damaged
    mov drive(%bp), %dl
    ljmp $0, $0x8000

wrong_size:
    mov $wrong_size_message, %di
    jmp say
damaged:
    mov $damaged_message, %di
say:                            // "seekrig: the ", then the text at DI
    mov $prefix, %si
    call put_text
    mov %di, %si
    call put_text
halt:
    hlt
    jmp halt

put_text:                       // on the screen and, through the BIOS, COM1
    lodsb
    test %al, %al
    jz put_end
    bios_put_al
    jmp put_text
put_end:
    ret

prefix:
    .asciz "seekrig: the "
read_failed_message:
    .asciz "boot drive cannot be read\r\n"
damaged_message:
    .asciz "image is damaged (checksum)\r\n"
wrong_size_message:
    .asciz "boot drive's sectors are not 512 bytes\r\n"

    .org BOOT_SECTOR_VARIABLES  // each where its .set above says
    .byte 0                     // drive
    .byte 18                    // track_sectors
    .byte 2                     // heads
    .org BOOT_PROGRAM_SECTORS_AT
    .word 0
    .org BOOT_PROGRAM_CHECKSUM_AT
    .word 0
    .org BOOT_PACKET_AT
    .byte 16, 0                 // the packet: its size,
    .word 0                     // the sectors (BOOT_LOAD_SECTORS_AT),
    .word 0x7e00, 0             // where they go (offset, segment),
    .long 1, 0                  // from LBA 1
    .org 0x1b8                  // a disk's signature from here
    .org BOOT_PARTITION_TABLE_AT
    .org 0x1fe
    .byte 0x55, 0xaa
