// SPDX-License-Identifier: MIT
// The command tail's split into arguments, as DOS's start-up, the boot
// image and the UEFI application call it: the tail's length held to 127
// characters, and never more words than the arguments hold.
#include "command_tail.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

char program_name[] = "SEEKRIG";

// A tail whose length byte is `length` and whose characters are `text`,
// in a buffer of 512 bytes; every byte past the text is 'z'.
struct tail_buffer {
    char bytes[512];
    tail_buffer(int length, const std::string& text)
    {
        std::memset(bytes, 'z', sizeof bytes);
        bytes[0] = static_cast<char>(length);
        std::memcpy(bytes + 1, text.data(), text.size());
    }
};

// `count` words of two letters, each after a space.
std::string words(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += " w" + std::string(1, static_cast<char>('a' + i % 26));
    return text;
}

TEST(CommandTail, ALengthPast127TakesOnly127Characters)
{
    // 100 words of three bytes: 300 characters, of which the first 127
    // are the tail's (42 words and the space of the 43rd).
    const std::string text = words(100);
    const struct {
        int length;
        int words;  // the arguments after the name
    } cases[] = {{6, 2}, {126, 42}, {127, 42}, {128, 42}, {0xC8, 42}, {0xFF, 42}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        tail_buffer tail(c.length, text);
        const tail_buffer before = tail;
        char* arguments[64 + 1];
        const int count = split_tail(tail.bytes, program_name, arguments, 64);
        ASSERT_EQ(count, 1 + c.words);
        EXPECT_EQ(arguments[0], program_name);
        for (int i = 1; i < count; ++i) {
            EXPECT_STREQ(arguments[i], ("w" + std::string(1, static_cast<char>('a' + (i - 1) % 26))).c_str());
            EXPECT_LT(arguments[i], tail.bytes + 1 + 127);
        }
        EXPECT_EQ(arguments[count], nullptr);
        // The tail's end is where its length says, at most past 127
        // characters; nothing past it is touched.
        const int end = 1 + std::min(c.length, 127);
        EXPECT_EQ(tail.bytes[end], '\0');
        EXPECT_EQ(std::memcmp(tail.bytes + end + 1, before.bytes + end + 1, sizeof tail.bytes - end - 1), 0);
    }
}

TEST(CommandTail, NoMoreWordsThanTheArgumentsHold)
{
    constexpr int largest_count = 15;  // the name and 14 words
    for (const int given : {13, 14, 15, 16, 20, 40}) {
        SCOPED_TRACE(given);
        const std::string text = words(given);
        tail_buffer tail(static_cast<int>(text.size()), text + "\r");
        // The largest_count + 1 pointers the contract asks for, then one
        // that must stay as it is.
        std::vector<char*> arguments(largest_count + 2, tail.bytes);
        const int count = split_tail(tail.bytes, program_name, arguments.data(), largest_count);
        EXPECT_EQ(count, std::min(1 + given, largest_count));
        EXPECT_EQ(arguments[count], nullptr);
        EXPECT_EQ(arguments[largest_count + 1], tail.bytes);
        if (given >= largest_count) {
            EXPECT_STREQ(arguments[largest_count - 1], "wn");
        }
    }
}

}  // namespace
