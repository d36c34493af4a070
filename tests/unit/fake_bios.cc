// SPDX-License-Identifier: MIT
#include "fake_bios.h"

#include <cstring>

namespace {
fake_bios fake;
}

fake_bios& the_fake_bios() { return fake; }

void reset_fake_bios() { fake = fake_bios{}; }

void int13(biosregs& regs)
{
    bios_request request;
    request.in = regs;
    std::size_t length = fake.block_length;
    if (length == 0) {
        const uint8_t function = regs.ah();
        length = function == 0x42 || function == 0x43 ? 16 : function == 0x48 ? 30 : 0;
    }
    if (length > 0) {
        if (const unsigned char* block = emulated_memory().reach(regs.ds, regs.si, length)) {
            request.block.assign(block, block + length);
        }
    }
    if (fake.answer) fake.answer(regs, emulated_memory());
    request.out = regs;
    fake.requests.push_back(request);
}
