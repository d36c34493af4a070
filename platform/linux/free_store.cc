// SPDX-License-Identifier: MIT
// The free store on the host. Linked into the program itself, so that
// these replace the C++ runtime's own.
//
// Its arrays start on a page. The program's one array is the transfer
// buffer; aligned so, a direct read (O_DIRECT) lands in it in place, as a
// BIOS's DMA lands in a buffer, instead of in a bounce buffer and a copy on
// every move.
//
// A throwing allocation that finds no room ends the run with one line and
// status 1: the device map, its drives and their stores live in the free
// store, and without room for them the run cannot go on. No exception is
// thrown for it, since throwing one needs memory too. The handler that
// says so is in force from start-up on (begin_free_store()). That is sound only because no
// nothrow allocation of the program's consults it: the array forms below
// never do, so the transfer buffer's nothrow new[] still answers a null
// pointer, which the program reports itself; and nothing in seekrig asks
// for a nothrow single object.
#include <cstdlib>
#include <new>

#include "free_store.h"
#include "messages.h"

namespace {

constexpr std::size_t page = 4096;

void* page_aligned(std::size_t size)
{
    // aligned_alloc takes a size that is a multiple of the alignment.
    const std::size_t rounded = size == 0 ? page : (size + page - 1) / page * page;
    return rounded < size ? nullptr : std::aligned_alloc(page, rounded);
}

[[noreturn]] void out_of_memory()
{
    say_out_of_memory();
    std::exit(1);
}

}  // namespace

// Once, at start-up, rather than around every request: the handler costs
// two atomic exchanges each time it is swapped in and out.
void begin_free_store() { std::set_new_handler(out_of_memory); }

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return page_aligned(size); }

void* operator new[](std::size_t size)
{
    void* block = page_aligned(size);
    if (!block) out_of_memory();
    return block;
}

void operator delete[](void* block) noexcept { std::free(block); }

void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
