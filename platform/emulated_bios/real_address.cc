// SPDX-License-Identifier: MIT
// Real-mode addresses where the BIOS is emulated.
//
// There is no real-mode memory, so a segment number names one block of the
// program's memory that real_address_of() was given, at offset 0. The
// program hands the BIOS at most two blocks per request (the packet or
// parameter buffer, and the transfer buffer), so a small table that reuses
// its oldest entry is plenty; a block already in it keeps its segment.
#include "bios.h"
#include "real_memory.h"

namespace {

constexpr unsigned slots = 16;
const void* blocks[slots];
unsigned next_slot = 0;

class emulated_real_memory final : public real_memory {
public:
    // Like a real BIOS, it trusts the caller's blocks to be as long as the
    // request says; it refuses only segments that name no block.
    unsigned char* reach(uint16_t segment, uint16_t offset, std::size_t) override
    {
        const unsigned slot = segment - 1u;  // segment 0 wraps past the last slot
        if (slot >= slots || blocks[slot] == nullptr) return nullptr;
        return static_cast<unsigned char*>(const_cast<void*>(blocks[slot])) + offset;
    }
};

constinit emulated_real_memory memory;

}  // namespace

real_address real_address_of(const void* block)
{
    for (unsigned i = 0; i < slots; ++i) {
        if (blocks[i] == block) return {static_cast<uint16_t>(i + 1), 0};
    }
    const unsigned slot = next_slot;
    next_slot = (next_slot + 1) % slots;
    blocks[slot] = block;
    return {static_cast<uint16_t>(slot + 1), 0};
}

real_memory& emulated_memory()
{
    return memory;
}
