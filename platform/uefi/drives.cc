// SPDX-License-Identifier: MIT
// INT 13h in seekrig.efi: no drive yet.
#include "bios.h"

void int13(biosregs& regs)
{
    regs.set_ah(0x01);  // invalid function
    regs.carry = true;
}

real_address real_address_of(const void*)
{
    return {0, 0};
}
