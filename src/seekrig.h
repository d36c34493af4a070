// SPDX-License-Identifier: MIT
// The drive object: one BIOS fixed disk opened for head movement, its
// parameters and the transfer buffer that every read lands in.
#ifndef SEEKRIG_SEEKRIG_H
#define SEEKRIG_SEEKRIG_H

#include <cstdint>

class seekrig {
public:
    seekrig();
    ~seekrig();
    seekrig(const seekrig&) = delete;
    seekrig& operator=(const seekrig&) = delete;

    // Binds the object to a drive and prepares the transfer buffer. 1 when
    // the drive is open; 0 after writing why it is not.
    int open_drive(uint8_t drive_number);

    // Sets the sectors per transfer, at most max_chunk.
    void set_chunk(uint16_t sectors);

    // Writes the position line for a position in [0.0, 1.0], reads one chunk
    // at the matching place and polls the keyboard; ESC ends the program.
    // A position outside [0.0, 1.0] is first held in it (held_position).
    void move_head(double position);

    // The choreography announces each phase by its name; the plain drive
    // object has no use for it.
    void phase(const char*) {}

    // Asked after each play of the choreography whether it plays again:
    // on the plain drive object it plays once.
    bool play_again() { return false; }

    uint8_t drive;
    uint16_t bytes_per_sector;
    uint32_t total_sectors;
    uint16_t max_chunk;
    uint16_t chunk;
    uint16_t buffer_size;
    void* buffer;
};

// A position held in [0.0, 1.0]: below it (-0.0 aside) at 0.0, above it at
// 1.0, and a NaN, which compares with nothing, at 0.0. Outside that range
// the line's column would leave the line and the address the drive.
inline double held_position(double position)
{
    if (!(position >= 0.0)) return 0.0;
    if (position > 1.0) return 1.0;
    return position;
}

// scale × position as an x87 extended multiply gives it (rounded to nearest
// with a 64-bit significand), truncated toward zero; the low 32 bits of the
// integer. position must not be negative. Computed with integers, so every
// target gets the same bits whatever its floating-point unit. Inline, so
// that a build for speed folds the line's constant scale into it.
inline uint32_t extended_scale(double position, uint32_t scale)
{
    uint64_t bits;
    __builtin_memcpy(&bits, &position, sizeof bits);  // a move of the bits, on every target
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
        shift = 64 - __builtin_clzll(high);  // the bits of high, which is not 0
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

#endif
