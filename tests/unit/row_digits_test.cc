// SPDX-License-Identifier: MIT
// The record row's digits against the writers they replaced, kept here as
// they were: std::to_chars for a decimal, and for a time its whole
// microseconds by std::to_chars, a point and three decimals from a table.
// Each writer must give the same bytes, and touch none past its end.
#include "row_digits.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

std::string reference_decimal(uint64_t value)
{
    char text[24];
    return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

constexpr struct three_digit_table {
    char digits[1000][3];
    constexpr three_digit_table() : digits{}
    {
        for (int i = 0; i < 1000; ++i) {
            digits[i][0] = static_cast<char>('0' + i / 100);
            digits[i][1] = static_cast<char>('0' + i / 10 % 10);
            digits[i][2] = static_cast<char>('0' + i % 10);
        }
    }
} three_digits;

char* reference_put_microseconds(char* at, char* end, uint64_t ns)
{
    at = std::to_chars(at, end, ns / 1000).ptr;
    *at++ = '.';
    std::memcpy(at, three_digits.digits[ns % 1000], 3);
    return at + 3;
}

std::string reference_microseconds(uint64_t ns)
{
    char text[32];  // room for the point and decimals past the whole's 24
    return std::string(text, static_cast<std::size_t>(reference_put_microseconds(text, text + 24, ns) - text));
}

// What a writer puts into a buffer of '#', and whether it left every byte
// past the end it returned as it was.
template <class Writer>
std::string written(Writer put, uint64_t value, bool& kept_the_rest)
{
    char buffer[48];
    std::memset(buffer, '#', sizeof buffer);
    const char* const end = put(buffer, value);
    kept_the_rest = true;
    for (const char* p = end; p < buffer + sizeof buffer; ++p) kept_the_rest = kept_the_rest && *p == '#';
    return std::string(buffer, static_cast<std::size_t>(end - buffer));
}

// The edges of each width: 0, every power of ten and the values either
// side of it, 32 bits' end (where the writer changes its arithmetic), the
// largest, a time under 1 us and every time of four digits and fewer;
// then a spread over every bit width.
std::vector<uint64_t> values()
{
    constexpr uint64_t largest = std::numeric_limits<uint64_t>::max();
    std::vector<uint64_t> v = {0,        1,          9,          10,         99,         100,     999,
                               1000,     1001,       999999,     1000000,    4294967295, 4294967296,
                               largest,  largest - 1, largest / 1000, 18446744073709551000u};
    uint64_t power = 1;
    for (int i = 0; i < 20; ++i, power *= 10) {
        v.push_back(power - 1);
        v.push_back(power);
        v.push_back(power + 1);
    }
    for (uint64_t n = 0; n < 100000; ++n) v.push_back(n);
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 20000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        v.push_back(state >> (i % 64));
    }
    return v;
}

// Every value of values() as the writer and as the reference write it.
template <class Writer, class Reference>
void expect_as_reference(Writer put, Reference reference)
{
    for (uint64_t value : values()) {
        bool kept = false;
        ASSERT_EQ(written(put, value, kept), reference(value)) << value;
        ASSERT_TRUE(kept) << value;
    }
}

TEST(RowDigits, DecimalsAreThoseOfToChars)
{
    expect_as_reference(row_digits::put_decimal, reference_decimal);
    for (uint64_t value : values()) ASSERT_EQ(row_digits::decimal_length(value), reference_decimal(value).size()) << value;
}

TEST(RowDigits, MicrosecondsAreThoseOfTheWholeAndTheTable)
{
    expect_as_reference(row_digits::put_microseconds, reference_microseconds);
    // Where the tables and the count of digits have their ends.
    const struct {
        uint64_t ns;
        const char* text;
    } cases[] = {
        {0, "0.000"},
        {999, "0.999"},
        {1000, "1.000"},
        {999999, "999.999"},
        {1000000, "1000.000"},
        {std::numeric_limits<uint64_t>::max(), "18446744073709551.615"},
    };
    for (const auto& c : cases) {
        bool kept = false;
        EXPECT_EQ(written(row_digits::put_microseconds, c.ns, kept), c.text);
    }
}

}  // namespace
