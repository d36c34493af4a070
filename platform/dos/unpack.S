// SPDX-License-Identifier: MIT
// The front of SEEKRIG.COM: moves the packed image (see
// tools/build/pack.cc) out of the way, unpacks it to 100h, where it was
// linked, and starts it. 8086 code, since the processor check comes only
// with the image.
    .code16
    .section .text, "ax"
    .globl _start
_start:
    // The unpacked image ends below 2000h (the linker script holds the
    // memory block to 8 KiB); the unpacker and its data go above it.
    cmp $high + payload_length + 0x100, %sp
    jb no_memory
    mov $payload, %si
    mov $high, %di
    mov $payload_length, %cx
    cld
    rep movsb
    mov $high, %ax
    jmp *%ax

no_memory:
    mov $0x4000, %ax            // write to a file or device: standard error
    mov $2, %bx
    mov $no_memory_length, %cx
    mov $no_memory_message, %dx
    int $0x21
    mov $0x4c01, %ax            // terminate with return code 1
    int $0x21

no_memory_message:
    .ascii "seekrig needs more memory\r\n"
    no_memory_length = . - no_memory_message

// Runs at `high`: every jump and call in it is relative.
payload:
    mov $high + (packed - payload), %si
    lodsw                       // the image's length
    mov $0x100, %di
    add %di, %ax
    mov %ax, %bp                // where the image ends
    mov $0x80, %dl              // the flag bits: empty, a marker bit left
literal:
    movsb
next:
    cmp %bp, %di
    jae start_image
    call flag
    jnc literal
    call gamma
    xchg %ax, %cx
    inc %cx                     // the match's length
    call gamma
    dec %ax
    mov %al, %ah
    lodsb                       // AX: the distance less one
    push %si
    mov %di, %si
    sub %ax, %si
    dec %si
    rep movsb
    pop %si
    jmp next

start_image:
    mov $0x100, %ax
    jmp *%ax

// The next flag or gamma bit, in the carry flag.
flag:
    add %dl, %dl
    jnz 1f
    mov (%si), %dl
    inc %si                     // leaves the carry: the marker bit
    adc %dl, %dl                // which comes in as bit 0
1:  ret

// An interleaved Elias gamma code, in AX.
gamma:
    mov $1, %ax
1:  call flag
    jnc 2f
    call flag
    adc %ax, %ax
    jmp 1b
2:  ret

packed:
    .incbin PACKED_FILE
payload_end:
    payload_length = payload_end - payload
    high = 0x2000
