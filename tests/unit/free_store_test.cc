// SPDX-License-Identifier: MIT
// The host's free store: page-aligned arrays, a nothrow array that finds no
// room is null, and a throwing one ends the run with one line and status 1
// rather than an exception.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>

#include "free_store.h"

namespace {

TEST(FreeStore, ArraysStartOnAPage)
{
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{65535}}) {
        unsigned char* block = new (std::nothrow) unsigned char[size];
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 4096, 0u) << size;
        delete[] block;
    }
}

TEST(FreeStore, ANothrowArrayWithoutRoomIsNull)
{
    // A size that rounds up past the end of the address space.
    EXPECT_EQ(::operator new[](SIZE_MAX, std::nothrow), nullptr);
}

TEST(FreeStoreDeath, AThrowingArrayWithoutRoomEndsTheRunWithOneLine)
{
    EXPECT_EXIT(
        {
            begin_free_store();
            [[maybe_unused]] void* block = ::operator new[](SIZE_MAX);
        },
        ::testing::ExitedWithCode(1), "^seekrig: out of memory\n$");
}

}  // namespace
