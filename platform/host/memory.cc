// SPDX-License-Identifier: MIT
// The free store's arrays on the host start on a page. The program's one
// array is the transfer buffer; aligned so, a direct read (O_DIRECT) lands
// in it in place, as a BIOS's DMA lands in a buffer, instead of in a
// bounce buffer and a copy on every move. Linked into the program itself,
// so that these replace the C++ runtime's own.
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t page = 4096;

void* page_aligned(std::size_t size)
{
    // aligned_alloc takes a size that is a multiple of the alignment.
    const std::size_t rounded = size == 0 ? page : (size + page - 1) / page * page;
    return rounded < size ? nullptr : std::aligned_alloc(page, rounded);
}

}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return page_aligned(size); }

void* operator new[](std::size_t size)
{
    void* block = page_aligned(size);
    if (!block) throw std::bad_alloc();
    return block;
}

void operator delete[](void* block) noexcept { std::free(block); }

void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
