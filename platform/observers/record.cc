// SPDX-License-Identifier: MIT
#include "record.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "choreography.h"
#include "printable.h"
#include "record_format.h"
#include "row_digits.h"

namespace {

using record_format::header;
using record_format::longest_store;
using record_format::no_origin;
using record_format::pass_prefix;  // before the header, in a run of passes
using row_digits::put_decimal;
using row_digits::put_microseconds;
static_assert(pass_prefix.size() + header.size() + 1 <= 256, "record_begin() writes into 256 bytes");
// read_answered() writes the move's columns in their order and
// record_names_drive() the origin's: a column added to the format needs
// its value there.
static_assert(record_format::move_column_count == 8 && record_format::origin_column_count == 8);

// Room for any row's move columns, with the fixed-size copies written past
// their text: a pass and a move of 10 digits, the phase's 16 bytes and the
// position's 24 as copied, a sector of 20 digits, a count of 5, two times
// of 21, the status's 2 and eight commas make 137.
constexpr std::size_t longest_row = 160;

run_record record;


// The move that the next read belongs to, as the drive object told it.
// When the phase changes its name is measured and copied into `phase_text`,
// zero-filled, for a row to take as one fixed copy of 16 bytes: every
// phase's name fits.
constexpr std::size_t phase_room = 16;
static_assert([] {
    for (const choreography_phase& phase : choreography_phases)
        if (std::char_traits<char>::length(phase.name) > phase_room) return false;
    return true;
}());
struct {
    uint32_t number = 0;
    const char* phase = nullptr;
    char phase_text[phase_room];
    std::size_t phase_length = 0;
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
// than formatting a few numbers (a table of 512 slots and more spared
// calls of to_chars but cost more than it spared). A row takes a slot's
// text as one copy of all 24 bytes and then steps over its length, kept
// in the last byte (0: the slot is empty); a position is not negative, so
// its text is at most 23 bytes.
struct position_text {
    uint64_t bits;
    char text[24];
    uint8_t length() const { return static_cast<uint8_t>(text[23]); }
};
constexpr std::size_t text_slots = 256;
position_text texts[text_slots];

const position_text& text_of(double position)
{
    uint64_t bits;
    std::memcpy(&bits, &position, sizeof bits);
    position_text& slot = texts[(bits * 0x9E3779B97F4A7C15u) >> 56];
    if (slot.length() == 0 || slot.bits != bits) {
        slot.bits = bits;
        slot.text[23] = static_cast<char>(std::to_chars(slot.text, slot.text + 23, position).ptr - slot.text);
    }
    return slot;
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
        next_move.phase_length = std::strlen(phase);
        std::memset(next_move.phase_text, 0, phase_room);
        std::memcpy(next_move.phase_text, phase, next_move.phase_length);
    }
    next_move.position = position;
    next_move.known = true;
}

void run_record::pass_begins(uint32_t number) { pass = number; }

void run_record::read_answered(const read_report& read)
{
    const bool first_row = !any_read;
    char* const row = record_row_space(longest_row + (first_row ? identity.size() : no_origin.size()));
    if (row == nullptr) return;
    if (first_row) {
        any_read = true;
        first_start_ns = read.start_ns;
    }
    char* at = row;
    if (pass_column) {
        at = put_decimal(at, pass);
        *at++ = ',';
    }
    at = put_decimal(at, next_move.number);
    *at++ = ',';
    if (next_move.known) {
        std::memcpy(at, next_move.phase_text, phase_room);
        at += next_move.phase_length;
        *at++ = ',';
        const position_text& text = text_of(next_move.position);
        std::memcpy(at, text.text, sizeof text.text);
        at += text.length();
        next_move.known = false;
    } else {
        *at++ = ',';  // a read of no move: no phase, no position
    }
    *at++ = ',';
    at = put_decimal(at, read.sector);
    *at++ = ',';
    at = put_decimal(at, read.sectors);
    *at++ = ',';
    at = put_microseconds(at, read.start_ns - first_start_ns);
    *at++ = ',';
    at = put_microseconds(at, read.end_ns - read.start_ns);
    *at++ = ',';
    const uint8_t status = read.failed ? read.status : 0;
    constexpr char digits[] = "0123456789abcdef";
    *at++ = digits[status >> 4];
    *at++ = digits[status & 0xF];
    if (first_row) {
        std::memcpy(at, identity.data(), identity.size());
        at += identity.size();
    } else {
        std::memcpy(at, no_origin.data(), no_origin.size());
        at += no_origin.size();
    }
    *at++ = '\n';
    record_row_done(at);
}

