// SPDX-License-Identifier: MIT
// What the parts of the boot image's runtime give each other.
#ifndef SEEKRIG_BOOT_BOOT_H
#define SEEKRIG_BOOT_BOOT_H

#include <stdint.h>

#include "standalone.h"

// The console: the BIOS video service and, when the BIOS knows one, the
// first serial port, set up at 115200 8N1.
void open_console();

// The processor's I/O ports.
inline void outb(uint16_t port, uint8_t value)
{
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

inline void outw(uint16_t port, uint16_t value)
{
    asm volatile("outw %0, %1" : : "a"(value), "Nd"(port));
}

inline uint8_t inb(uint16_t port)
{
    uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

inline uint16_t inw(uint16_t port)
{
    uint16_t value;
    asm volatile("inw %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

#endif
