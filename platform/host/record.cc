// SPDX-License-Identifier: MIT
#include "record.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "line_writes.h"
#include "messages.h"
#include "pace.h"
#include "printable.h"
#include "record_output.h"
#include "signals.h"

namespace {

constexpr std::string_view header =
    "move,phase,position,sector,sectors,start_us,latency_us,status,seekrig,drive,store,sector_size,sector_count,moves,"
    "passes,started\n";
// The identity's fields in every row but the first.
constexpr std::string_view no_identity = ",,,,,,,,";
// The longest store that the first row names: a reader's field is at most
// 1024 bytes.
constexpr std::size_t longest_store = 1000;
constexpr std::string_view pass_header = "pass,";  // before the header, in a run of passes

// Rows wait here and go out in blocks of about this size.
constexpr std::size_t buffer_size = 64 * 1024;
constexpr std::size_t longest_row = 160;
char buffer[buffer_size];

// Shared with the signal handlers: the bytes of whole rows in the buffer,
// and how many of those have been written. A row is formatted past
// `complete` first and counts once `complete` moves over it. While the
// program's side writes rows, `writing` is set and a handler leaves them
// to it (see signals.h).
volatile sig_atomic_t complete = 0;
volatile sig_atomic_t written = 0;
volatile sig_atomic_t writing = 0;
line_destination destination;  // fd -1 until the record is open
std::string record_path;

run_record record;

// The move that the next read belongs to, as the drive object told it;
// the phase's text is measured when the phase changes.
struct {
    uint32_t number = 0;
    const char* phase = nullptr;
    std::string_view phase_text;
    double position = 0.0;
    bool told = false;
} next_move;

// In a run of passes: the pass column, and the pass being played.
bool pass_column = false;
uint32_t pass = 1;

bool any_read = false;
uint64_t first_start_ns = 0;

// The first row's identity fields, from the comma before the version on;
// when the record was opened, in UTC.
std::string identity(no_identity);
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

// Writes the buffered rows from the program's side. An ending signal that
// comes meanwhile breaks off a write that waits and acts once `written`
// tells what went out; so no row is written twice, or in part.
int write_rows()
{
    begin_guarded_write();
    writing = 1;
    const std::size_t from = static_cast<std::size_t>(written);
    std::size_t done = from;
    // A pipe, FIFO or socket whose reader has gone fails the write with
    // EPIPE, a record's write error like any other, rather than ending the
    // run by the SIGPIPE the write raises.
    begin_write_taking_pipe_as_error();
    const int error = write_lines(destination, buffer, static_cast<std::size_t>(complete), done);
    end_write_taking_pipe_as_error();
    if (error != 0 && error != EINTR) take_back_torn_row(destination.fd, buffer + from, done - from);
    written = static_cast<sig_atomic_t>(done);
    if (error == 0) {
        written = 0;
        complete = 0;
    }
    writing = 0;
    end_guarded_write();
    return error;
}

// A record that can no longer be written ends the run: one line, status 1.
void write_rows_or_end()
{
    const int error = write_rows();
    if (error == 0) return;
    destination.fd = -1;
    say_about(record_path, std::strerror(error));
    std::exit(1);
}

}  // namespace

bool record_open(const char* path, const record_guard& guard, bool passes)
{
    std::string reason;
    const int fd = open_record_output(path, guard, reason);
    if (fd < 0) {
        say_about(path, reason);
        return false;
    }
    record_path = path;
    destination = line_destination_for(fd);
    // The header goes out at once, so that a record that cannot be written
    // (a full file system, /dev/full) refuses the run before its first move.
    std::size_t length = 0;
    if (passes) {
        std::memcpy(buffer, pass_header.data(), pass_header.size());
        length = pass_header.size();
    }
    std::memcpy(buffer + length, header.data(), header.size());
    complete = static_cast<sig_atomic_t>(length + header.size());
    pass_column = passes;
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (::gmtime_r(&now, &utc) == nullptr || std::strftime(started, sizeof started, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) started[0] = '\0';
    const int error = write_rows();
    if (error != 0) {
        say_about(record_path, std::strerror(error));
        ::close(fd);
        destination.fd = -1;
        return false;
    }
    return true;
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
    next_move.told = true;
}

uint64_t run_record::now_ns() { return monotonic_ns(); }

void run_record::pass_begins(uint32_t number) { pass = number; }

void run_record::read_answered(const read_report& read)
{
    if (destination.fd < 0) return;
    const bool first_row = !any_read;
    if (first_row) {
        any_read = true;
        first_start_ns = read.start_ns;
    }
    const std::string_view ending = first_row ? std::string_view(identity) : no_identity;

    if (static_cast<std::size_t>(complete) + longest_row + ending.size() > buffer_size) write_rows_or_end();
    char* const row = buffer + complete;
    char* const end = row + longest_row;
    char* at = row;
    if (pass_column) {
        at = std::to_chars(at, end, pass).ptr;
        *at++ = ',';
    }
    at = std::to_chars(at, end, next_move.number).ptr;
    *at++ = ',';
    if (next_move.told) {
        std::memcpy(at, next_move.phase_text.data(), next_move.phase_text.size());
        at += next_move.phase_text.size();
        *at++ = ',';
        const position_text& text = text_of(next_move.position);
        std::memcpy(at, text.text, text.length);
        at += text.length;
        next_move.told = false;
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
    complete = static_cast<sig_atomic_t>(at - buffer);
}

bool record_close()
{
    const int fd = destination.fd;
    if (fd < 0) return true;
    int error = write_rows();
    destination.fd = -1;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) return true;
    say_about(record_path, std::strerror(error));
    return false;
}

void record_write_from_signal()
{
    if (destination.fd < 0 || writing) return;
    const int saved_errno = errno;
    const sig_atomic_t from = written;
    const sig_atomic_t to = complete;
    if (to > from) {
        const std::size_t done = write_lines_from_signal(destination, buffer + from, static_cast<std::size_t>(to - from));
        take_back_torn_row(destination.fd, buffer + from, done);
        written = static_cast<sig_atomic_t>(from + static_cast<sig_atomic_t>(done));
    }
    // Nothing more goes out: a handler ends the run.
    destination.fd = -1;
    errno = saved_errno;
}
