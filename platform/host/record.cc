// SPDX-License-Identifier: MIT
#include "record.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "choreography.h"
#include "pace.h"
#include "printable.h"
#include "real_memory.h"
#include "record_output.h"
#include "streams.h"

namespace {

constexpr char header[] = "move,phase,position,sector,sectors,start_us,latency_us,status\n";

// The choreography's phases in order, by their short names, and their
// moves: fixed, like the rest of the choreography.
struct phase {
    std::string_view name;
    int moves;
};
constexpr phase phases[] = {
    {"widen", 504},       {"converge", 168},      {"grow", 650},        {"shrink", 715},     {"mirror-grow", 640},
    {"mirror-shrink", 704}, {"chord-rise", 795}, {"chord-fall", 633}, {"scatter", 600},
};
constexpr int phase_count = sizeof phases / sizeof phases[0];
constexpr std::size_t choreography_moves = [] {
    std::size_t moves = 0;
    for (const phase& p : phases) moves += static_cast<std::size_t>(p.moves);
    return moves;
}();
static_assert(choreography_moves < 65536, "a move's distinct position is numbered in 16 bits");

constexpr uint8_t extended_read = 0x42;
constexpr std::size_t packet_size = 16;

// Rows wait here and go out in blocks of about this size.
constexpr std::size_t buffer_size = 64 * 1024;
constexpr std::size_t longest_row = 160;
char buffer[buffer_size];

// Shared with the signal handlers: the descriptor, the bytes of whole rows
// in the buffer, and how many of those have been written. A row is
// formatted past `complete` first and counts once `complete` moves over it.
volatile sig_atomic_t record_fd = -1;
volatile sig_atomic_t complete = 0;
volatile sig_atomic_t written = 0;

// The signals that end a run. While rows are written SIGTSTP is held back
// too, since the console's handler for it writes rows as well.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

const char* record_path = nullptr;
// Move n's position as text: distinct position d = position_of[n - 1],
// position_text from distinct_at[d] to distinct_at[d + 1].
std::string position_text;
std::vector<uint32_t> distinct_at;
std::vector<uint16_t> position_of;
uint64_t moves = 0;  // rows so far
uint64_t first_start_ns = 0;
int phase_index = 0;
int phase_left = phases[0].moves;

[[noreturn]] void refuse(const char* reason)
{
    std::fprintf(stderr, "seekrig: %s: %s\n", shown(record_path).c_str(), reason);
    std::exit(1);
}

// Writes the buffered rows with the signals that write them held back, so
// that a handler never writes a row a second time.
int write_rows()
{
    sigset_t held, before;
    sigemptyset(&held);
    for (int number : ending_signals) sigaddset(&held, number);
    sigaddset(&held, SIGTSTP);
    sigprocmask(SIG_BLOCK, &held, &before);
    const int error = write_record_rows(record_fd, buffer + written, static_cast<std::size_t>(complete - written));
    complete = 0;
    written = 0;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return error;
}

// A record that can no longer be written ends the run: one line, status 1.
void write_rows_or_end()
{
    const int error = write_rows();
    if (error == 0) return;
    record_fd = -1;
    refuse(std::strerror(error));
}

// At exit (ESC, the end of main, a failure): the rows not yet written. A
// failure is named, and the run ends with status 1 as when a write fails
// during it.
void write_rows_at_exit()
{
    if (record_fd < 0) return;
    int error = write_rows();
    const int fd = record_fd;
    record_fd = -1;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) return;
    std::fprintf(stderr, "seekrig: %s: %s\n", shown(record_path).c_str(), std::strerror(error));
    fail_at_exit();
}

void on_ending_signal(int number)
{
    record_flush_from_signal();
    raise(number);  // the handler was reset: the signal now does what it does by default
}

// Where nothing else handles a signal that ends the run, writes the rows
// before it does; the console's handlers call record_flush_from_signal().
void write_rows_on_signals()
{
    for (int number : ending_signals) {
        struct sigaction current {};
        if (sigaction(number, nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = on_ending_signal;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(number, &action, nullptr);
    }
}

// Takes the choreography's positions as it plays and formats each
// distinct value once (fewer than half are distinct), so that a row only
// copies its own text. The values already formatted are found through a
// table keyed by their bits, open addressing with linear probing, never
// more than two thirds full. A run touches every page of these tables
// once, and a fresh page costs more than formatting a few numbers; so they
// are kept small.
class position_texts {
public:
    position_texts()
    {
        values_.reserve(choreography_moves);
        position_of.reserve(choreography_moves);
        distinct_at.reserve(choreography_moves + 1);
        position_text.reserve(choreography_moves * 8);  // 2314 texts of 18 characters on average: 41358
    }

    void move_head(double position)
    {
        if (position_of.size() == choreography_moves) return;  // room for the choreography's moves alone
        uint64_t bits;
        std::memcpy(&bits, &position, sizeof bits);
        if (position == 0.0) bits = 0;  // -0.0 equals 0.0
        std::size_t slot = static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15u) >> 40) & (slot_count - 1);
        while (slots_[slot] != 0 && values_[slots_[slot] - 1u] != position) slot = (slot + 1) & (slot_count - 1);
        if (slots_[slot] == 0) {
            values_.push_back(position);
            slots_[slot] = static_cast<uint16_t>(values_.size());
            distinct_at.push_back(static_cast<uint32_t>(position_text.size()));
            char text[32];
            const char* end = std::to_chars(text, text + sizeof text, position).ptr;
            position_text.append(text, static_cast<std::size_t>(end - text));
        }
        position_of.push_back(static_cast<uint16_t>(slots_[slot] - 1u));
    }

    // The end of the last distinct position's text.
    void finish() { distinct_at.push_back(static_cast<uint32_t>(position_text.size())); }

private:
    static constexpr std::size_t slot_count = [] {
        std::size_t count = 16;
        while (count < choreography_moves + choreography_moves / 2) count *= 2;
        return count;
    }();
    std::vector<double> values_;  // the distinct positions
    std::vector<uint16_t> slots_ = std::vector<uint16_t>(slot_count, 0);  // a distinct position's number, plus 1; 0 for none
};

void set_positions()
{
    position_texts list;
    play_choreography(list);
    list.finish();
}

}  // namespace

bool record_state::active = false;

void record_begin(const record_guard& guard)
{
    record_path = std::getenv("SEEKRIG_RECORD");
    if (record_path == nullptr || *record_path == '\0') return;

    std::string reason;
    const int fd = open_record_output(record_path, guard, reason);
    if (fd < 0) refuse(reason.c_str());
    // The header goes out at once, so that a record that cannot be written
    // (a full file system, /dev/full) refuses the run before its first move.
    const int error = write_record_rows(fd, header, sizeof header - 1);
    if (error != 0) refuse(std::strerror(error));

    set_positions();

    record_fd = fd;
    record_state::active = true;
    std::atexit(write_rows_at_exit);
    write_rows_on_signals();
}

namespace {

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

// Little-endian fields, spelt out byte by byte so that the compiler makes
// each one load on a little-endian host.
uint16_t get16(const unsigned char* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

uint32_t get32(const unsigned char* at)
{
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

uint64_t get64(const unsigned char* at) { return uint64_t{get32(at)} | uint64_t{get32(at + 4)} << 32; }

}  // namespace

record_mark record_before(const biosregs& regs)
{
    record_mark mark;
    if (record_fd < 0 || regs.ah() != extended_read) return mark;
    const unsigned char* packet = emulated_memory().reach(regs.ds, regs.si, packet_size);
    if (packet == nullptr || packet[0] < packet_size) return mark;  // no sector to name
    mark.read = true;
    mark.sectors = get16(packet + 2);
    mark.sector = get64(packet + 8);
    mark.start_ns = monotonic_ns();
    return mark;
}

void record_after(const biosregs& regs, const record_mark& mark)
{
    if (!mark.read) return;
    const uint64_t end_ns = monotonic_ns();
    if (record_fd < 0) return;
    if (moves == 0) first_start_ns = mark.start_ns;
    ++moves;

    if (static_cast<std::size_t>(complete) + longest_row > buffer_size) write_rows_or_end();
    char* const row = buffer + complete;
    char* const end = row + longest_row;
    char* at = std::to_chars(row, end, moves).ptr;
    *at++ = ',';
    if (phase_index < phase_count) {
        const std::string_view name = phases[phase_index].name;
        std::memcpy(at, name.data(), name.size());
        at += name.size();
        if (--phase_left == 0 && ++phase_index < phase_count) phase_left = phases[phase_index].moves;
    }
    *at++ = ',';
    if (moves <= position_of.size()) {
        const uint16_t d = position_of[moves - 1];
        const std::size_t length = distinct_at[d + 1u] - distinct_at[d];
        std::memcpy(at, position_text.data() + distinct_at[d], length);
        at += length;
    }
    *at++ = ',';
    at = std::to_chars(at, end, mark.sector).ptr;
    *at++ = ',';
    at = std::to_chars(at, end, mark.sectors).ptr;
    *at++ = ',';
    at = put_microseconds(at, end, mark.start_ns - first_start_ns);
    *at++ = ',';
    at = put_microseconds(at, end, end_ns - mark.start_ns);
    *at++ = ',';
    const uint8_t status = regs.carry ? regs.ah() : 0;
    constexpr char digits[] = "0123456789abcdef";
    *at++ = digits[status >> 4];
    *at++ = digits[status & 0xF];
    *at++ = '\n';
    complete = static_cast<sig_atomic_t>(at - buffer);

    // The choreography's last move: the record is whole.
    if (moves == position_of.size()) write_rows_or_end();
}

void record_flush_from_signal()
{
    const int fd = record_fd;
    if (fd < 0) return;
    const int saved_errno = errno;
    const sig_atomic_t from = written;
    const sig_atomic_t to = complete;
    if (to > from && write_record_rows(fd, buffer + from, static_cast<std::size_t>(to - from)) == 0) written = to;
    errno = saved_errno;
}
