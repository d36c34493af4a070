// SPDX-License-Identifier: MIT
// The drive argument's conversion.
#include "drive_number.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DriveNumber, ConvertsWithAutomaticBaseAndSaturates)
{
    const struct {
        std::string text;
        uint32_t value;
    } cases[] = {
        {"0x80", 0x80}, {"0X80", 0x80}, {"128", 128}, {"0200", 0200}, {"+0x80", 0x80},
        {"0x81", 0x81}, {"80", 80}, {"0x180", 0x180}, {"0x1ab", 0x1AB}, {"0x1AB", 0x1AB},
        {"0x80zz", 0x80}, {"128abc", 128}, {"0777", 0777}, {"0z", 0},
        {" \t\n\v\f\r0x80", 0x80}, {"  +128", 128},
        // A minus sign gives 0, whatever follows; so does no digit at all.
        {"-128", 0}, {"-0x80", 0}, {" -1", 0}, {"abc", 0}, {"0x", 0}, {"0xg", 0}, {"08", 0},
        {"", 0}, {"+", 0}, {"+-1", 0}, {"++1", 0}, {"x80", 0}, {"0", 0}, {"00", 0},
        // Beyond 32 bits the value stays at the largest.
        {"4294967295", 0xFFFFFFFF}, {"4294967296", 0xFFFFFFFF}, {"4294967424", 0xFFFFFFFF},
        {"0xFFFFFFFF", 0xFFFFFFFF}, {"0x100000080", 0xFFFFFFFF}, {"037777777777", 0xFFFFFFFF},
        {"040000000000", 0xFFFFFFFF}, {"99999999999999999999999999", 0xFFFFFFFF},
        {"4294967294", 0xFFFFFFFE}, {"0x0000000000000080", 0x80},
    };
    for (const auto& c : cases) EXPECT_EQ(convert_number(c.text.c_str()), c.value) << '"' << c.text << '"';
}

}  // namespace
