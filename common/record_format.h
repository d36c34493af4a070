// SPDX-License-Identifier: MIT
// The record of a run (SEEKRIG_RECORD, --record): its columns, once, for
// seekrig, which writes it, seekrig-report, which reads it, and the tests
// of both.
//
// A record is CSV (RFC 4180) with LF line ends: a header line of the
// column names, then one row for every read that the emulated BIOS
// answered, in the order of the reads; a failed read has its row like any
// other, and a read that a signal cut short has none. Every row has every
// column. Adding a column is an edit here plus the writer's value for it;
// the reader and the tests take the names from here.
#ifndef SEEKRIG_COMMON_RECORD_FORMAT_H
#define SEEKRIG_COMMON_RECORD_FORMAT_H

#include <array>
#include <cstddef>
#include <string_view>

namespace record_format {

// The columns of a move and its read, in order.
inline constexpr std::string_view move_columns[] = {
    "move",        // the move number, from 1; in a run of passes from 1 again in each pass
    "phase",       // the choreography's phase by its short name (widen, ..., scatter); empty for a read of no move
    "position",    // the position the program computed, 0 to 1, as the shortest decimal that reads back to the same
                   // double (a sector stands for many positions); empty with the phase
    "sector",      // the sector address of the read
    "sectors",     // the sectors it read
    "start_us",    // when the read began, in microseconds since the first read began, three decimals
    "latency_us",  // how long the BIOS took to answer it (a monotonic clock around the answer, the drive's read in
                   // it), in microseconds, three decimals
    "status",      // the disk status in two lower-case hexadecimal digits, 00 on success
};

// The record of a run of burn-in passes has one column before the move's:
// the pass, from 1. A record of a run of one has no such column.
inline constexpr std::string_view pass_column = "pass";

// The columns after the move's that name what the record was made on. The
// first row fills them in and every other row leaves them empty, so that
// every row has the same fields; a record made before them ends at the
// status, and seekrig-report reads both.
inline constexpr std::string_view origin_columns[] = {
    "seekrig",       // the version of seekrig that made the record
    "drive",         // the BIOS drive number, 0x80 (a path given as the drive is 0x80)
    "store",         // sim, or the path of the image or block device as seekrig's messages show it (a byte that is not
                     // printable ASCII as \xHH), CSV-quoted where it holds a comma or a quote, cut to longest_store
    "sector_size",   // the drive's bytes per sector, as it reports them
    "sector_count",  // the drive's sectors, as it reports them: the whole count, also past 2^32 - 1
    "moves",         // the moves of a pass, 5409
    "passes",        // the passes asked for: 1 for a run of one, N for N passes, 0 for a run without end
    "started",       // when the record was opened, in UTC, ISO 8601 (2027-01-01T20:37:35Z)
};

inline constexpr std::size_t move_column_count = std::size(move_columns);
inline constexpr std::size_t origin_column_count = std::size(origin_columns);

// The most bytes of a store that the first row names (a reader's field is
// at most 1024 bytes).
inline constexpr std::size_t longest_store = 1000;

namespace detail {

template <std::size_t N>
struct text {
    std::array<char, N> bytes{};
    constexpr std::string_view view() const { return {bytes.data(), N}; }
};

template <std::size_t M>
constexpr std::size_t joined_length(const std::string_view (&names)[M], std::string_view before, std::string_view after)
{
    std::size_t length = before.size() + after.size() + (M - 1);
    for (std::string_view name : names) length += name.size();
    return length;
}

// The names between commas, with `before` and `after` around them.
template <std::size_t N, std::size_t M>
constexpr text<N> joined(const std::string_view (&names)[M], std::string_view before, std::string_view after)
{
    text<N> t;
    std::size_t at = 0;
    for (char c : before) t.bytes[at++] = c;
    for (std::size_t i = 0; i < M; ++i) {
        if (i > 0) t.bytes[at++] = ',';
        for (char c : names[i]) t.bytes[at++] = c;
    }
    for (char c : after) t.bytes[at++] = c;
    return t;
}

inline constexpr auto move_header_text =
    joined<joined_length(move_columns, "", "")>(move_columns, "", "");
inline constexpr auto origin_header_text =
    joined<joined_length(origin_columns, ",", "")>(origin_columns, ",", "");

template <std::size_t N>
constexpr text<N> commas()
{
    text<N> t;
    for (char& c : t.bytes) c = ',';
    return t;
}

inline constexpr auto no_origin_text = commas<origin_column_count>();

template <std::size_t A, std::size_t B>
constexpr text<A + B> concatenated(const text<A>& a, const text<B>& b)
{
    text<A + B> t;
    for (std::size_t i = 0; i < A; ++i) t.bytes[i] = a.bytes[i];
    for (std::size_t i = 0; i < B; ++i) t.bytes[A + i] = b.bytes[i];
    return t;
}

inline constexpr auto header_text = concatenated(move_header_text, origin_header_text);

}  // namespace detail

// The header line without its line end: every column, the origin's
// included ("move,phase,...,status,seekrig,...,started").
inline constexpr std::string_view header = detail::header_text.view();
// The move's columns alone, the header of a record made before the origin
// ("move,...,status").
inline constexpr std::string_view move_header = detail::move_header_text.view();
// What comes before the header in a record of passes: the pass column and
// its comma.
inline constexpr std::string_view pass_prefix = "pass,";
static_assert(pass_prefix.substr(0, pass_prefix.size() - 1) == pass_column);
// The origin's fields in every row but the first: a comma before each.
inline constexpr std::string_view no_origin = detail::no_origin_text.view();

// Named nowhere but below, and defined nowhere: a name that is no column
// makes column() call it, which a compile-time evaluation cannot.
void no_such_column();

// The place of a column in a row of a record without the pass column (one
// more with it); a name that is not a column does not compile.
consteval std::size_t column(std::string_view name)
{
    for (std::size_t i = 0; i < move_column_count; ++i)
        if (move_columns[i] == name) return i;
    for (std::size_t i = 0; i < origin_column_count; ++i)
        if (origin_columns[i] == name) return move_column_count + i;
    no_such_column();
    return 0;
}

}  // namespace record_format

#endif
