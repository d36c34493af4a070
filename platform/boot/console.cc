// SPDX-License-Identifier: MIT
// The boot image's console: the screen through the BIOS video service
// (INT 10h teletype output) and the first serial port, which the program
// sets up itself; keys from the BIOS keyboard service (INT 16h) and from
// the bytes that arrive on the serial port, either of them.
#include "boot.h"
#include "console.h"

// The BIOS data area, from the linker script: the I/O base of COM1, 0 when
// there is none.
extern "C" volatile uint16_t bios_com1;
// The BIOS timer's count, 18.2 ticks a second.
extern "C" volatile uint16_t bios_ticks;

namespace {


// The 16550's registers, from its base.
constexpr uint16_t data = 0;               // with DLAB: divisor low byte
constexpr uint16_t interrupt_enable = 1;   // with DLAB: divisor high byte
constexpr uint16_t fifo_control = 2;
constexpr uint16_t line_control = 3;
constexpr uint16_t modem_control = 4;
constexpr uint16_t line_status = 5;
constexpr uint8_t data_ready = 0x01;
constexpr uint8_t transmitter_empty = 0x20;

// A transmitter that does not take a byte within about 5 s (91 timer
// ticks) is taken as absent, so that a port that does not answer cannot
// stop the program. The wait is timed, not counted in polls, since what
// drains the port may be slow for a while: an emulator's serial line on a
// busy host, a terminal program that is scrolling. The polls are capped
// too, for a timer that does not run.
constexpr uint16_t largest_wait_ticks = 91;
constexpr uint32_t largest_wait_polls = 0x4000000;

uint16_t serial_port;

void serial_put(char c)
{
    if (serial_port == 0) return;
    const uint16_t start = bios_ticks;
    for (uint32_t i = 0; i < largest_wait_polls && static_cast<uint16_t>(bios_ticks - start) < largest_wait_ticks; ++i) {
        if (inb(serial_port + line_status) & transmitter_empty) {
            outb(serial_port + data, static_cast<uint8_t>(c));
            return;
        }
    }
    serial_port = 0;
}

void screen_put(char c)
{
    // Some BIOSes change AX, BP and SI in the video service.
    uint16_t ax = static_cast<uint16_t>(0x0e00 | static_cast<uint8_t>(c));
    uint16_t bx = 0x0007;
    asm volatile(
        "pushl %%ebp\n\t"
        "pushl %%esi\n\t"
        "pushl %%edi\n\t"
        "int $0x10\n\t"
        "popl %%edi\n\t"
        "popl %%esi\n\t"
        "popl %%ebp"
        : "+a"(ax), "+b"(bx)
        :
        : "ecx", "edx", "memory", "cc");
}

// INT 16h with AH = `function`: 01h looks at the next key (ZF set when
// there is none), 00h takes it; AX comes back, AL the key's character.
uint16_t keyboard_service(uint8_t function, bool& none)
{
    uint16_t ax = static_cast<uint16_t>(function << 8);
    asm volatile(
        "pushl %%ebp\n\t"
        "pushl %%esi\n\t"
        "pushl %%edi\n\t"
        "int $0x16\n\t"
        "popl %%edi\n\t"
        "popl %%esi\n\t"
        "popl %%ebp"
        : "+a"(ax), "=@ccz"(none)
        :
        : "ebx", "ecx", "edx", "memory");
    return ax;
}

bool keyboard_waiting()
{
    bool none;
    keyboard_service(0x01, none);  // check for a keystroke
    return !none;
}

int keyboard_take()
{
    bool none;
    return static_cast<uint8_t>(keyboard_service(0x00, none));  // get a keystroke
}

bool serial_waiting()
{
    return serial_port != 0 && (inb(serial_port + line_status) & data_ready) != 0;
}

}  // namespace

void open_console()
{
    serial_port = bios_com1;
    if (serial_port == 0) return;
    outb(serial_port + interrupt_enable, 0x00);  // polled, no interrupts
    outb(serial_port + line_control, 0x80);      // DLAB: the divisor
    outb(serial_port + data, 1);                 // 115200 / 1
    outb(serial_port + interrupt_enable, 0);
    outb(serial_port + line_control, 0x03);      // 8 bits, no parity, 1 stop bit
    outb(serial_port + fifo_control, 0x07);      // FIFOs on and cleared
    outb(serial_port + modem_control, 0x03);     // DTR and RTS
}

void console_put(char c)
{
    if (c == '\n') console_put('\r');
    screen_put(c);
    serial_put(c);
}

void console_text(const char* text)
{
    while (*text) console_put(*text++);
}

int kbhit()
{
    return keyboard_waiting() || serial_waiting();
}

int getch()
{
    if (keyboard_waiting()) return keyboard_take();
    if (serial_waiting()) return inb(serial_port + data);
    return 0;
}

int wait_key()
{
    // The timer's interrupt ends each halt, so the serial port is looked at
    // 18 times a second.
    while (!kbhit()) asm volatile("hlt");
    return getch();
}
