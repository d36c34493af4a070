// SPDX-License-Identifier: MIT
// The digits of a record's row: unsigned decimals, and nanoseconds as
// microseconds with three decimals. A row is made of a handful of these
// numbers for every read, so they are written straight into the row, at
// their length counted once, from a table of digit pairs; neither checks room,
// which the row's space gives (at most 20 bytes for a decimal, 21 for a
// time).
#ifndef SEEKRIG_OBSERVERS_ROW_DIGITS_H
#define SEEKRIG_OBSERVERS_ROW_DIGITS_H

#include <bit>
#include <cstdint>
#include <cstring>

namespace row_digits {

namespace detail {

// "00" to "99".
constexpr struct pair_table {
    char digits[100][2];
    constexpr pair_table() : digits{}
    {
        for (int i = 0; i < 100; ++i) {
            digits[i][0] = static_cast<char>('0' + i / 10);
            digits[i][1] = static_cast<char>('0' + i % 10);
        }
    }
} pairs;

// ".000" to ".999": a time's point and decimals, one four-byte store.
constexpr struct decimals_table {
    char text[1000][4];
    constexpr decimals_table() : text{}
    {
        for (int i = 0; i < 1000; ++i) {
            text[i][0] = '.';
            text[i][1] = static_cast<char>('0' + i / 100);
            text[i][2] = static_cast<char>('0' + i / 10 % 10);
            text[i][3] = static_cast<char>('0' + i % 10);
        }
    }
} decimals;

constexpr uint64_t powers_of_ten[20] = {1u,
                                        10u,
                                        100u,
                                        1000u,
                                        10000u,
                                        100000u,
                                        1000000u,
                                        10000000u,
                                        100000000u,
                                        1000000000u,
                                        10000000000u,
                                        100000000000u,
                                        1000000000000u,
                                        10000000000000u,
                                        100000000000000u,
                                        1000000000000000u,
                                        10000000000000000u,
                                        100000000000000000u,
                                        1000000000000000000u,
                                        10000000000000000000u};

}  // namespace detail

// The digits of `value`, 1 to 20: log10 from the bit width (1233 / 4096
// is just under log10 2), then one comparison to put it right.
constexpr unsigned decimal_length(uint64_t value)
{
    const uint64_t v = value | 1;
    const unsigned guess = static_cast<unsigned>(std::bit_width(v) * 1233) >> 12;
    return guess + (v >= detail::powers_of_ten[guess] ? 1 : 0);
}

namespace detail {

// The digits of `value`, at least 10, backwards from `end`: four at a
// time (one division, the two pairs of the four apart by a multiplication:
// x * 5243 >> 19 is x / 100 for every x under 10000), then two at a time,
// at the width of U.
template <class U>
inline void put_digits_before(char* end, U value)
{
    while (value >= 10000) {
        const uint32_t four = static_cast<uint32_t>(value % 10000);
        value /= 10000;
        const uint32_t high = four * 5243 >> 19;
        end -= 4;
        std::memcpy(end, pairs.digits[high], 2);
        std::memcpy(end + 2, pairs.digits[four - high * 100], 2);
    }
    if (value >= 100) {
        end -= 2;
        std::memcpy(end, pairs.digits[value % 100], 2);
        value /= 100;
    }
    if (value >= 10) {
        std::memcpy(end - 2, pairs.digits[value], 2);
    } else {
        end[-1] = static_cast<char>('0' + value);
    }
}

}  // namespace detail

// `value` in decimal at `at`; the end. Most values fit in 32 bits, whose
// division by 100 costs less than a 64-bit one.
inline char* put_decimal(char* at, uint64_t value)
{
    if (value < 10) {
        *at = static_cast<char>('0' + value);
        return at + 1;
    }
    char* const end = at + decimal_length(value);
    if (value <= UINT32_MAX)
        detail::put_digits_before(end, static_cast<uint32_t>(value));
    else
        detail::put_digits_before(end, value);
    return end;
}

// Nanoseconds as microseconds with three decimals ("0.000", "1.175",
// "18446744073709551.615") at `at`; the end.
inline char* put_microseconds(char* at, uint64_t ns)
{
    at = put_decimal(at, ns / 1000);
    std::memcpy(at, detail::decimals.text[ns % 1000], 4);
    return at + 4;
}

}  // namespace row_digits

#endif
