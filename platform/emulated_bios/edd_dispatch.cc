// SPDX-License-Identifier: MIT
#include "edd_dispatch.h"

#include <cstddef>

#include "edd.h"

namespace {

// The function sets that 41h reports for a drive whose extensions lack
// the packet functions.
constexpr uint16_t other_function_sets = edd_removable_functions | edd_enhanced_functions;

// Bytes past the eighth are 0: a shift by 64 or more is undefined.
void put_le(unsigned char* at, uint64_t v, int bytes)
{
    // Lowest byte first: 0x1234 in four bytes is 34 12 00 00.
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
    // A block may end exactly at the segment's end: at offset 0xFFF0, 16 bytes fit and 17 do not.
    if (offset + length > 0x10000) return nullptr;
    return memory.reach(segment, offset, length);
}

void disk_1341(biosregs& r, edd_drive* drive)
{
    if (!drive || r.bx != edd_signature_in || drive->extensions() == extensions_answer::absent) {
        fail(r, edd_status_invalid_function);
        return;
    }
    succeed(r);
    // Has to follow succeed(), which sets AH to 0; here AH carries the version instead of a
    // status.
    r.set_ah(edd_version_30);
    // Without the signature BX goes back as it came, 0x55AA, with carry clear, so only a caller
    // that compares BX notices.
    r.bx = drive->extensions() == extensions_answer::no_signature ? edd_signature_in : edd_signature_out;
    r.cx = drive->extensions() == extensions_answer::no_packet_functions ? other_function_sets : edd_packet_functions;
}

// The read that a decoded packet asks for, into segment:offset: true when
// it is made, else false with the status of the failure.
bool transfer(edd_drive& drive, uint64_t first, uint16_t count, uint16_t segment, uint16_t offset, real_memory& memory,
              uint8_t& status)
{
    const uint64_t sectors = drive.sector_count();
    // Subtracts rather than adding first and count, whose sum could wrap for a block number near
    // 2^64. On 100 sectors, a read at 98 passes with a count of 2 and fails with 3.
    if (first > sectors || count > sectors - first) {
        status = edd_status_sector_not_found;
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * drive.sector_size();
    // The same bound as in reach_in_segment(), tested here first so that a buffer crossing its
    // segment gets the boundary status; a null below then comes from reach() itself.
    if (offset + bytes > 0x10000) {
        status = edd_status_boundary_error;
        return false;
    }
    unsigned char* into = reach_in_segment(memory, segment, offset, bytes);
    if (!into) {
        status = edd_status_invalid_function;
        return false;
    }
    return drive.read(first, count, into, status);
}

void disk_1342(biosregs& r, edd_drive& drive, real_memory& memory, read_observer* observer, read_clock clock)
{
    unsigned char* packet = reach_in_segment(memory, r.ds, r.si, edd_packet::length);
    // A packet that states more than 16 bytes is accepted, and the bytes past 16 are not looked
    // at.
    if (!packet || packet[edd_packet::size] < edd_packet::length) {
        fail(r, edd_status_invalid_function);
        return;
    }
    // All fields are copied out before anything is written: the blocks word is cleared just below,
    // and the data read may land on the packet itself.
    const uint16_t count = edd_get16(packet + edd_packet::blocks);
    const uint16_t buffer_offset = edd_get16(packet + edd_packet::buffer_offset);
    const uint16_t buffer_segment = edd_get16(packet + edd_packet::buffer_segment);
    const uint64_t first = edd_get64(packet + edd_packet::first_block);
    edd_put16(packet + edd_packet::blocks, 0);  // blocks transferred, until they are

    // The clock is read only when there is an observer to tell.
    const uint64_t start = observer && clock ? clock() : 0;
    uint8_t status = 0;
    const bool made = transfer(drive, first, count, buffer_segment, buffer_offset, memory, status);
    if (made) {
        edd_put16(packet + edd_packet::blocks, count);
        succeed(r);
        // Whatever the drive left in `status`, the observer sees 0 for a read that was made, as AH
        // does.
        status = 0;
    } else {
        fail(r, status);
    }
    // Comes after the registers and the packet are final. A request turned away before its packet
    // was decoded is not reported, while one that transfer() refuses is, with its status.
    if (observer) observer->read_answered({r.dl(), first, count, status, !made, start, clock ? clock() : 0});
}

void disk_1348(biosregs& r, edd_drive& drive, real_memory& memory)
{
    // A drive that refuses does so before the caller's buffer is looked at, so the buffer stays as
    // it was.
    uint8_t refused = 0;
    if (drive.parameters_refused(refused)) {
        fail(r, refused);
        return;
    }
    // Reaches the size word alone at first, since it says how much of the block the caller has
    // provided.
    unsigned char* size_word = reach_in_segment(memory, r.ds, r.si, 2);
    if (!size_word || edd_get16(size_word) < edd_parameters::edd_11_length) {
        fail(r, edd_status_invalid_function);
        return;
    }
    // A stated size of 26 to 29 gets the 26-byte form and 30 or more the 30-byte one, so nothing
    // past the stated size is written.
    const uint16_t filled =
        edd_get16(size_word) >= edd_parameters::edd_30_length ? edd_parameters::edd_30_length : edd_parameters::edd_11_length;
    unsigned char* params = reach_in_segment(memory, r.ds, r.si, filled);
    if (!params) {
        fail(r, edd_status_invalid_function);
        return;
    }
    edd_put16(params + edd_parameters::size, filled);
    // Information flags and geometry: no valid CHS geometry.
    put_le(params + edd_parameters::flags, 0, edd_parameters::sectors - edd_parameters::flags);
    edd_put64(params + edd_parameters::sectors, drive.sector_count());
    edd_put16(params + edd_parameters::bytes_per_sector, drive.sector_size());
    // This pointer fills bytes 26 to 29, which only the longer form has.
    if (filled == edd_parameters::edd_30_length) edd_put32(params + edd_parameters::device_table, 0xFFFFFFFFu);  // none
    succeed(r);
}

}  // namespace

// `drive` is null when the requested number has no usable drive. Each path ends in succeed() or
// fail(), so the caller can rely on carry whatever function it asked for.
void answer_int13(biosregs& r, real_memory& memory, edd_drive* drive, read_observer* observer, read_clock clock)
{
    switch (r.ah()) {
    case edd_check_extensions: disk_1341(r, drive); return;
    case edd_extended_write: fail(r, edd_status_write_protected); return;  // every drive is read-only
    case edd_extended_read:
        if (drive) disk_1342(r, *drive, memory, observer, clock);
        else fail(r, edd_status_invalid_function);
        return;
    case edd_get_parameters:
        if (drive) disk_1348(r, *drive, memory);
        else fail(r, edd_status_invalid_function);
        return;
    default: fail(r, edd_status_invalid_function); return;
    }
}
