// SPDX-License-Identifier: MIT
#include "seekrig.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bios_disk.h"
#include "console.h"

namespace {

// The largest transfer in bytes: whole sectors that fit a 16-bit byte count,
// hence 65535 and not 65536.
constexpr int32_t largest_transfer = 65535;

constexpr int line_columns = 79;
constexpr int escape_key = 27;

// The position line, rebuilt whole by every move: 79 columns and the
// terminating 0.
char line[line_columns + 1];

// The number of bits of v, which is not 0: one instruction or two on
// either target, where a loop would take one round a bit.
int bit_length(uint64_t v) { return 64 - __builtin_clzll(v); }

}  // namespace

uint32_t extended_scale(double position, uint32_t scale)
{
    uint64_t bits;
    std::memcpy(&bits, &position, sizeof bits);
    const int exponent_field = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    int exponent;  // position = mantissa × 2^exponent
    if (exponent_field == 0) {
        exponent = -1074;
    } else {
        mantissa |= uint64_t{1} << 52;
        exponent = exponent_field - 1075;
    }
    if (mantissa == 0 || scale == 0) return 0;

    // The exact product, at most 85 bits, as high:low 64-bit halves; built
    // from 32-bit pieces so that no target needs a wider multiply.
    const uint64_t low_piece = (mantissa & 0xFFFFFFFFu) * scale;
    const uint64_t high_piece = (mantissa >> 32) * scale;
    uint64_t low = low_piece + (high_piece << 32);
    const uint64_t high = (high_piece >> 32) + (low < low_piece ? 1 : 0);

    // Round to a 64-bit significand, to nearest with ties to even.
    uint64_t significand = low;
    int shift = 0;
    if (high != 0) {
        shift = bit_length(high);
        significand = (high << (64 - shift)) | (low >> shift);
        const uint64_t rest = low & ((uint64_t{1} << shift) - 1);
        const uint64_t half = uint64_t{1} << (shift - 1);
        if (rest > half || (rest == half && (significand & 1) != 0)) {
            ++significand;
            if (significand == 0) {  // carried out of the top bit
                significand = uint64_t{1} << 63;
                ++shift;
            }
        }
    }

    // Truncate significand × 2^(shift + exponent) toward zero.
    const int scale_exponent = shift + exponent;
    uint64_t whole;
    if (scale_exponent >= 0) {
        whole = scale_exponent >= 64 ? 0 : significand << scale_exponent;
    } else {
        whole = -scale_exponent >= 64 ? 0 : significand >> -scale_exponent;
    }
    return static_cast<uint32_t>(whole);
}

seekrig::seekrig()
{
    drive = 0;
    bytes_per_sector = 0;
    total_sectors = 0;
    max_chunk = 0;
    buffer_size = 0;
    buffer = nullptr;
}

seekrig::~seekrig()
{
    if (buffer != nullptr) delete[] static_cast<unsigned char*>(buffer);
}

int seekrig::open_drive(uint8_t drive_number)
{
    drive = drive_number;
    if (!support_13x(drive)) {
        std::fputs("Drive not present or INT 13 Extensions not supported\n", stderr);
        return 0;
    }
    if (!get_drive_parameters(drive, &bytes_per_sector, &total_sectors)) {
        std::fputs("Failed to query drive capacity\n", stderr);
        return 0;
    }
    // A drive that reports no sector size or no sectors has nothing to seek
    // over, and the size would divide by zero below.
    if (bytes_per_sector == 0) {
        std::fputs("Drive reports a sector size of 0 bytes\n", stderr);
        return 0;
    }
    if (total_sectors == 0) {
        std::fputs("Drive reports a capacity of 0 sectors\n", stderr);
        return 0;
    }
    max_chunk = static_cast<uint16_t>(largest_transfer / static_cast<int32_t>(bytes_per_sector));
    buffer_size = static_cast<uint16_t>(max_chunk * bytes_per_sector);
    buffer = new (std::nothrow) unsigned char[buffer_size];
    if (buffer == nullptr) {
        std::fputs("Failed to allocate sector buffer.  DOS sucks.\n", stderr);
        return 0;
    }
    set_chunk(1);
    return 1;
}

void seekrig::set_chunk(uint16_t sectors)
{
    chunk = sectors;
    if (chunk > max_chunk) chunk = max_chunk;
}

void seekrig::move_head(double position)
{
    position = held_position(position);

    // The line goes out before the read, so that a console shows where the
    // heads are going while they travel there.
    std::memset(line, ' ', line_columns);
    line[extended_scale(position, line_columns)] = '#';
    line[line_columns] = '\0';  // for 1.0 this replaces the '#' at index 79
    std::puts(line);

    const uint32_t span = total_sectors - chunk;
    const uint32_t sector_address = extended_scale(position, span);
    xfer_sectors(drive, 0, sector_address, chunk, buffer);

    // Polled only after the read, so ESC takes effect between two moves.
    if (kbhit()) {
        if (getch() == escape_key) std::exit(0);
    }
}
