// SPDX-License-Identifier: MIT
// seekrig.efi's free store: blocks from the firmware's pool, each with a
// small header that keeps it on a list, so that what a run leaves behind
// (exit() destroys no object) goes back to the firmware before the next.
#include <new>

#include "firmware.h"
#include "uefi.h"

namespace {

// 16 bytes, so that a block keeps the pool's alignment and more.
struct alignas(16) block_header {
    block_header* next;
    block_header* previous;
};

block_header* blocks;

}  // namespace

const std::nothrow_t std::nothrow{};

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    void* pool = nullptr;
    if (size > ~std::size_t{0} - sizeof(block_header)) return nullptr;
    if (boot_services()->AllocatePool(EfiLoaderData, sizeof(block_header) + size, &pool) != EFI_SUCCESS) return nullptr;
    auto* header = static_cast<block_header*>(pool);
    header->next = blocks;
    header->previous = nullptr;
    if (blocks) blocks->previous = header;
    blocks = header;
    return header + 1;
}

void operator delete[](void* block) noexcept
{
    if (block == nullptr) return;
    auto* header = static_cast<block_header*>(block) - 1;
    if (header->previous) header->previous->next = header->next;
    else blocks = header->next;
    if (header->next) header->next->previous = header->previous;
    boot_services()->FreePool(header);
}

void operator delete[](void* block, std::size_t) noexcept
{
    operator delete[](block);
}

// What a run that ended with exit() left allocated goes back to the
// firmware.
void reset_free_store()
{
    while (blocks) operator delete[](blocks + 1);
}
