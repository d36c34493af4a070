// SPDX-License-Identifier: MIT
// INT 13h in the real-mode targets: the real interrupt, with the register
// set of the seam.
#include "bios.h"

void int13(biosregs& regs)
{
    // GCC expects DS and ES to hold the program's segment and EBP its own
    // value; some BIOSes change ES, DI and BP, so all three are saved.
    bool carry;
    uint16_t ax = regs.ax, bx = regs.bx, cx = regs.cx, dx = regs.dx, si = regs.si;
    asm volatile(
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "pushl %%ebp\n\t"
        "pushl %%edi\n\t"
        "movw %w6, %%ds\n\t"
        "int $0x13\n\t"
        "popl %%edi\n\t"
        "popl %%ebp\n\t"
        "popw %%es\n\t"
        "popw %%ds"
        : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si), "=@ccc"(carry)
        : "D"(regs.ds)
        : "memory");
    regs.ax = ax;
    regs.bx = bx;
    regs.cx = cx;
    regs.dx = dx;
    regs.si = si;
    regs.carry = carry;
}
