// SPDX-License-Identifier: MIT
#include "record.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "printable.h"
#include "record_format.h"

namespace {

using record_format::header;
using record_format::longest_store;
using record_format::no_origin;
using record_format::pass_prefix;  // before the header, in a run of passes
static_assert(pass_prefix.size() + header.size() + 1 <= 256, "record_begin() writes into 256 bytes");
// read_answered() writes the move's columns in their order and
// record_names_drive() the origin's: a column added to the format needs
// its value there.
static_assert(record_format::move_column_count == 8 && record_format::origin_column_count == 8);

constexpr std::size_t longest_row = 160;

run_record record;


// The move that the next read belongs to, as the drive object told it;
// the phase's text is measured when the phase changes.
struct {
    uint32_t number = 0;
    const char* phase = nullptr;
    std::string_view phase_text;
    double position = 0.0;
    bool known = false;
} next_move;

// In a run of passes: the pass column, and the pass being played.
bool pass_column = false;
uint32_t pass = 1;

bool any_read = false;
uint64_t first_start_ns = 0;

// The first row's identity fields, from the comma before the version on;
// when the record was opened, in UTC.
std::string identity(no_origin);
char started[32] = "";

// The text of a position: the shortest decimal that reads back to it.
// Positions come again and again (a chord plays the same few, every wave
// starts at the middle), so the texts of the last ones are kept, each in
// the one slot its bits pick; a few pages, since a fresh page costs more
// than formatting a few numbers.
struct position_text {
    uint64_t bits;
    uint8_t length;  // 0: the slot is empty
    char text[23];
};
constexpr std::size_t text_slots = 256;
position_text texts[text_slots];

const position_text& text_of(double position)
{
    uint64_t bits;
    std::memcpy(&bits, &position, sizeof bits);
    position_text& slot = texts[(bits * 0x9E3779B97F4A7C15u) >> 56];
    if (slot.length == 0 || slot.bits != bits) {
        slot.bits = bits;
        slot.length = static_cast<uint8_t>(std::to_chars(slot.text, slot.text + sizeof slot.text, position).ptr - slot.text);
    }
    return slot;
}

// "000" to "999", for the three decimals of a time in microseconds.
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

// Nanoseconds as microseconds with three decimals.
char* put_microseconds(char* at, char* end, uint64_t ns)
{
    at = std::to_chars(at, end, ns / 1000).ptr;
    *at++ = '.';
    std::memcpy(at, three_digits.digits[ns % 1000], 3);
    return at + 3;
}

}  // namespace

std::size_t record_begin(char* at, bool passes, const char* opened)
{
    std::size_t length = 0;
    if (passes) {
        std::memcpy(at, pass_prefix.data(), pass_prefix.size());
        length = pass_prefix.size();
    }
    std::memcpy(at + length, header.data(), header.size());
    length += header.size();
    at[length++] = '\n';
    pass_column = passes;
    std::snprintf(started, sizeof started, "%s", opened);
    return length;
}

void record_names_drive(const record_drive& drive)
{
    // The store as a message shows it (printable ASCII), cut to its
    // longest, and quoted as CSV where it holds a comma or a quote.
    std::string store = shown(drive.store);
    if (store.size() > longest_store) store = store.substr(0, longest_store - 3) + "...";
    if (store.find_first_of(",\"") != std::string::npos) {
        std::string quoted = "\"";
        for (char c : store) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        store = quoted + "\"";
    }
    char number[8];
    std::snprintf(number, sizeof number, "0x%02x", drive.number);
    identity = std::string(",") + SEEKRIG_VERSION + "," + number + "," + store + "," + std::to_string(drive.sector_size) + "," +
               std::to_string(drive.sector_count) + "," + std::to_string(drive.moves) + "," + std::to_string(drive.passes) + "," +
               started;
}

run_record& the_record() { return record; }

void run_record::before_move(uint32_t move, const char* phase, double position)
{
    next_move.number = move;
    if (phase != next_move.phase) {
        next_move.phase = phase;
        next_move.phase_text = phase;
    }
    next_move.position = position;
    next_move.known = true;
}

void run_record::pass_begins(uint32_t number) { pass = number; }

void run_record::read_answered(const read_report& read)
{
    const bool first_row = !any_read;
    const std::string_view ending = first_row ? std::string_view(identity) : no_origin;
    char* const row = record_row_space(longest_row + ending.size());
    if (row == nullptr) return;
    if (first_row) {
        any_read = true;
        first_start_ns = read.start_ns;
    }
    char* const end = row + longest_row;
    char* at = row;
    if (pass_column) {
        at = std::to_chars(at, end, pass).ptr;
        *at++ = ',';
    }
    at = std::to_chars(at, end, next_move.number).ptr;
    *at++ = ',';
    if (next_move.known) {
        std::memcpy(at, next_move.phase_text.data(), next_move.phase_text.size());
        at += next_move.phase_text.size();
        *at++ = ',';
        const position_text& text = text_of(next_move.position);
        std::memcpy(at, text.text, text.length);
        at += text.length;
        next_move.known = false;
    } else {
        *at++ = ',';  // a read of no move: no phase, no position
    }
    *at++ = ',';
    at = std::to_chars(at, end, read.sector).ptr;
    *at++ = ',';
    at = std::to_chars(at, end, read.sectors).ptr;
    *at++ = ',';
    at = put_microseconds(at, end, read.start_ns - first_start_ns);
    *at++ = ',';
    at = put_microseconds(at, end, read.end_ns - read.start_ns);
    *at++ = ',';
    const uint8_t status = read.failed ? read.status : 0;
    constexpr char digits[] = "0123456789abcdef";
    *at++ = digits[status >> 4];
    *at++ = digits[status & 0xF];
    std::memcpy(at, ending.data(), ending.size());
    at += ending.size();
    *at++ = '\n';
    record_row_done(at);
}

