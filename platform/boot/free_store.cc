// SPDX-License-Identifier: MIT
// The boot image's free store: the conventional memory above the program's
// 64 KiB segment, up to the size the BIOS reports (INT 12h's count, in the
// BIOS data area at 413h), handed out from the bottom up and taken back
// whole before each run.
#include <new>

#include "boot.h"

// The BIOS data area, from the linker script: conventional memory in KiB.
extern "C" volatile uint16_t bios_memory_size;

namespace {

constexpr uint32_t largest_block = 65535;
constexpr uint32_t store_start = 0x10000;

uint32_t next_free;

}  // namespace

const std::nothrow_t std::nothrow{};

void reset_free_store()
{
    next_free = store_start;
}

// The pointer handed out is the block's physical address, which is its
// distance from the start of the program's segment 0: the program never
// reaches through it, it only gives it to real_address_of(), which turns it
// into a segment and an offset below 16 for the BIOS.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    const uint32_t end = static_cast<uint32_t>(bios_memory_size) << 10;
    if (size > largest_block || next_free == 0 || end < next_free || end - next_free < size) return nullptr;
    void* const block = reinterpret_cast<void*>(static_cast<uintptr_t>(next_free));
    next_free += (size + 15) & ~uint32_t{15};
    return block;
}

// Blocks come back all at once, with reset_free_store().
void operator delete[](void*) noexcept {}

void operator delete[](void* block, std::size_t) noexcept
{
    operator delete[](block);
}
