// SPDX-License-Identifier: MIT
// INT 13h on the host: the emulated EDD BIOS that the start-up brought up
// over the device map, reaching the program's memory by the addresses
// real_address_of() gave out.
#include "int13.h"

#include "bios.h"
#include "real_memory.h"

namespace {

map_bios* answering = nullptr;
real_memory* answering_memory = nullptr;  // the program's memory, while a BIOS answers
int13_recorder recording = nullptr;

}  // namespace

void answer_int13_with(map_bios* bios)
{
    answering = bios;
    answering_memory = &emulated_memory();
}

void record_int13_with(int13_recorder recorder) { recording = recorder; }

void int13(biosregs& regs)
{
    if (recording) recording(regs);
    if (answering) answering->interrupt(regs, *answering_memory);
}
