// SPDX-License-Identifier: MIT
#include "edd_dispatch.h"

#include <cstddef>

namespace {

constexpr uint8_t status_invalid_function = 0x01;
constexpr uint8_t status_write_protected = 0x03;
constexpr uint8_t status_sector_not_found = 0x04;
constexpr uint8_t status_boundary_error = 0x09;  // transfer leaves its 64 KiB segment

constexpr uint16_t signature_in = 0x55AA;
constexpr uint16_t signature_out = 0xAA55;
constexpr uint8_t edd_version_30 = 0x30;
constexpr uint16_t packet_functions = 0x0001;  // 42h-44h, 47h, 48h
constexpr uint16_t other_function_sets = 0x0006;  // removable media, EDD

constexpr std::size_t packet_size = 16;
constexpr uint16_t edd_11_parameters = 26;  // the shortest parameter buffer
constexpr uint16_t edd_30_parameters = 30;  // with the device parameter table pointer

// Little-endian fields, spelt out byte by byte so that the compiler makes
// each one load or store on a little-endian machine.
uint16_t get16(const unsigned char* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

uint32_t get32(const unsigned char* at)
{
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

uint64_t get64(const unsigned char* at) { return uint64_t{get32(at)} | uint64_t{get32(at + 4)} << 32; }

void put16(unsigned char* at, uint16_t v)
{
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
}

// Bytes past the eighth are 0: a shift by 64 or more is undefined.
void put_le(unsigned char* at, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) at[i] = i < 8 ? static_cast<unsigned char>(v >> (8 * i)) : 0;
}

void succeed(biosregs& r)
{
    r.set_ah(0);
    r.carry = false;
}

void fail(biosregs& r, uint8_t status)
{
    r.set_ah(status);
    r.carry = true;
}

// A block of the caller's, refused when it would run past the end of its
// segment as real-mode addressing would wrap it.
unsigned char* reach_in_segment(real_memory& memory, uint16_t segment, uint16_t offset, std::size_t length)
{
    if (offset + length > 0x10000) return nullptr;
    return memory.reach(segment, offset, length);
}

void disk_1341(biosregs& r, edd_drive* drive)
{
    if (!drive || r.bx != signature_in || drive->extensions() == extensions_answer::absent) {
        fail(r, status_invalid_function);
        return;
    }
    succeed(r);
    r.set_ah(edd_version_30);
    r.bx = drive->extensions() == extensions_answer::no_signature ? signature_in : signature_out;
    r.cx = drive->extensions() == extensions_answer::no_packet_functions ? other_function_sets : packet_functions;
}

void disk_1342(biosregs& r, edd_drive& drive, real_memory& memory)
{
    unsigned char* packet = reach_in_segment(memory, r.ds, r.si, packet_size);
    if (!packet || packet[0] < packet_size) {
        fail(r, status_invalid_function);
        return;
    }
    const uint16_t count = get16(packet + 2);
    const uint16_t buffer_offset = get16(packet + 4);
    const uint16_t buffer_segment = get16(packet + 6);
    const uint64_t first = get64(packet + 8);
    put16(packet + 2, 0);  // blocks transferred, until they are

    const uint64_t sectors = drive.sector_count();
    if (first > sectors || count > sectors - first) {
        fail(r, status_sector_not_found);
        return;
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * drive.sector_size();
    if (buffer_offset + bytes > 0x10000) {
        fail(r, status_boundary_error);
        return;
    }
    unsigned char* into = reach_in_segment(memory, buffer_segment, buffer_offset, bytes);
    if (!into) {
        fail(r, status_invalid_function);
        return;
    }
    uint8_t status = 0;
    if (!drive.read(first, count, into, status)) {
        fail(r, status);
        return;
    }
    put16(packet + 2, count);
    succeed(r);
}

void disk_1348(biosregs& r, edd_drive& drive, real_memory& memory)
{
    uint8_t refused = 0;
    if (drive.parameters_refused(refused)) {
        fail(r, refused);
        return;
    }
    unsigned char* size_word = reach_in_segment(memory, r.ds, r.si, 2);
    if (!size_word || get16(size_word) < edd_11_parameters) {
        fail(r, status_invalid_function);
        return;
    }
    const uint16_t filled = get16(size_word) >= edd_30_parameters ? edd_30_parameters : edd_11_parameters;
    unsigned char* params = reach_in_segment(memory, r.ds, r.si, filled);
    if (!params) {
        fail(r, status_invalid_function);
        return;
    }
    put_le(params, filled, 2);
    put_le(params + 2, 0, 14);  // information flags and geometry: no valid CHS geometry
    put_le(params + 16, drive.sector_count(), 8);
    put_le(params + 24, drive.sector_size(), 2);
    if (filled == edd_30_parameters) put_le(params + 26, 0xFFFFFFFFu, 4);  // no device parameter table
    succeed(r);
}

}  // namespace

void answer_int13(biosregs& r, real_memory& memory, edd_drive* drive)
{
    switch (r.ah()) {
    case 0x41: disk_1341(r, drive); return;  // installation check
    case 0x43: fail(r, status_write_protected); return;  // extended write: every drive is read-only
    case 0x42:  // extended read
        if (drive) disk_1342(r, *drive, memory);
        else fail(r, status_invalid_function);
        return;
    case 0x48:  // get drive parameters
        if (drive) disk_1348(r, *drive, memory);
        else fail(r, status_invalid_function);
        return;
    default: fail(r, status_invalid_function); return;
    }
}
