// SPDX-License-Identifier: MIT
// Real-mode addresses in the real-mode targets.
//
// A pointer of the program is an offset from the start of its segment, DS.
// The transfer buffer lies outside the program's memory (see free_store.cc of
// each target), so its pointer is the distance from DS's base, beyond the end
// of the block; its segment:offset pair is computed here, with the offset
// below 16 so that a 64 KiB transfer fits its segment.
#include "bios.h"
#include "real_mode.h"

real_address real_address_of(const void* block)
{
    const auto distance = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
    if (distance < reinterpret_cast<uintptr_t>(program_end)) return {program_segment(), static_cast<uint16_t>(distance)};
    return {static_cast<uint16_t>(program_segment() + (distance >> 4)), static_cast<uint16_t>(distance & 15)};
}
