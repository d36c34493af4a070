// SPDX-License-Identifier: MIT
// A scriptable stand-in for INT 13h: records every request, with the bytes
// that DS:SI pointed at, and answers through a handler that a test sets.
#ifndef SEEKRIG_TESTS_FAKE_BIOS_H
#define SEEKRIG_TESTS_FAKE_BIOS_H

#include <functional>
#include <vector>

#include "bios.h"
#include "real_memory.h"

struct bios_request {
    biosregs in;
    std::vector<unsigned char> block;  // the bytes at DS:SI when the request was made
    biosregs out;
};

struct fake_bios {
    // Answers a request; the default leaves the registers as they came, so
    // the preset carry flag makes it a refusal.
    std::function<void(biosregs&, real_memory&)> answer;
    // How many bytes at DS:SI each request records (a packet is 16, a
    // parameter buffer 30).
    std::size_t block_length = 0;
    std::vector<bios_request> requests;
};

// The fake that int13() uses in a test binary; reset by each test that
// calls reset_fake_bios().
fake_bios& the_fake_bios();
void reset_fake_bios();

#endif
