// SPDX-License-Identifier: MIT
// The free store on DOS: each block is a DOS memory block of its own.
#include <new>

#include "dos_calls.h"

namespace {

constexpr uint32_t largest_block = 65535;
constexpr int paragraph_bits = 4;  // a segment step is 16 bytes

}  // namespace

const std::nothrow_t std::nothrow{};

// A block of up to 65535 bytes does not fit beside the program in its own
// 64 KiB segment, so it comes from DOS (INT 21h 48h) in another segment.
// The pointer handed out is its distance from the start of the program's
// segment: the program never reaches through it, it only gives it to
// real_address_of(), which turns it into the block's segment and offset 0
// for the BIOS; only the BIOS touches the transfer buffer.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (size > largest_block) return nullptr;
    dosregs r{};
    r.ax = function(dos_allocate);
    r.bx = static_cast<uint16_t>((size + 15) >> paragraph_bits);
    if (int21(r)) return nullptr;
    // Segments wrap at 64 Ki paragraphs, so the distance is taken upwards.
    const uint32_t distance = static_cast<uint32_t>(static_cast<uint16_t>(r.ax - program_segment())) << paragraph_bits;
    return reinterpret_cast<void*>(static_cast<uintptr_t>(distance));
}

void operator delete[](void* block) noexcept
{
    if (block == nullptr) return;
    const auto distance = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
    dosregs r{};
    r.ax = function(dos_free);
    r.es = static_cast<uint16_t>(program_segment() + (distance >> paragraph_bits));
    int21(r);
}

void operator delete[](void* block, std::size_t) noexcept
{
    operator delete[](block);
}
