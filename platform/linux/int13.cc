// SPDX-License-Identifier: MIT
// INT 13h on the host: the emulated EDD BIOS that the start-up brought up
// over the device map, reaching the program's memory by the addresses
// real_address_of() gave out.
#include "int13.h"

#include "bios.h"
#include "real_memory.h"

namespace {

map_bios* answering = nullptr;

}  // namespace

void answer_int13_with(map_bios* bios) { answering = bios; }

void int13(biosregs& regs)
{
    if (answering) answering->interrupt(regs, emulated_memory());
}
