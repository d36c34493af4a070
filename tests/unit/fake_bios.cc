// SPDX-License-Identifier: MIT
#include "fake_bios.h"

#include <cstring>

#include "edd.h"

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
    // With block_length left at 0, the function in AH decides how much is recorded: a packet for
    // extended reads and writes, 30 bytes for a parameter query, nothing for other functions.
    if (length == 0) {
        const uint8_t function = regs.ah();
        length = function == edd_extended_read || function == edd_extended_write ? edd_packet::length
                 : function == edd_get_parameters                              ? edd_parameters::edd_30_length
                                                                               : 0;
    }
    if (length > 0) {
        // Copied before the answer runs, so a parameter query's record shows the buffer without
        // the reply.
        if (const unsigned char* block = emulated_memory().reach(regs.ds, regs.si, length)) {
            request.block.assign(block, block + length);
        }
    }
    if (fake.answer) fake.answer(regs, emulated_memory());
    request.out = regs;
    fake.requests.push_back(request);
}
