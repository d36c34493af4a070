// SPDX-License-Identifier: MIT
#include "edd_bios.h"

#include <cstring>

#include "edd.h"
#include "pace.h"
#include "messages.h"

namespace {

// The function sets that 41h reports for a drive whose extensions lack
// the packet functions.
constexpr uint16_t other_function_sets = edd_removable_functions | edd_enhanced_functions;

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

bool touches(const bad_range& bad, uint64_t first, uint64_t count)
{
    return count > 0 && first <= bad.last && bad.first <= first + (count - 1);
}

// Opens the drive's store, once; a store that cannot be opened leaves the
// drive absent after one line naming the path and the reason.
void open_store(emulated_drive& d)
{
    if (d.opened) return;
    d.opened = true;
    if (d.entry.simulated) {
        d.store = make_sim_store(d.entry.sectors, d.entry.sector_size);
        return;
    }
    std::string reason;
    d.store = open_image_store(d.entry.path, d.entry.sector_size, reason);
    if (!d.store) say_about(d.entry.path, reason);
}

}  // namespace

edd_bios::edd_bios(const std::vector<drive_entry>& entries)
{
    for (const drive_entry& entry : entries) {
        emulated_drive d;
        d.entry = entry;
        drives_.push_back(std::move(d));
    }
}

emulated_drive* edd_bios::find(uint8_t number)
{
    for (emulated_drive& d : drives_) {
        if (d.entry.number != number) continue;
        open_store(d);
        return d.store ? &d : nullptr;
    }
    return nullptr;
}

void edd_bios::interrupt(biosregs& r, real_memory& memory)
{
    emulated_drive* drive = find(r.dl());
    switch (r.ah()) {
    case edd_check_extensions: disk_1341(r, drive); return;
    case edd_extended_write: fail(r, edd_status_write_protected); return;  // every drive is read-only
    case edd_extended_read:
        if (drive) disk_1342(r, *drive, memory);
        else fail(r, edd_status_invalid_function);
        return;
    case edd_get_parameters:
        if (drive) disk_1348(r, *drive, memory);
        else fail(r, edd_status_invalid_function);
        return;
    default: fail(r, edd_status_invalid_function); return;
    }
}

void edd_bios::disk_1341(biosregs& r, emulated_drive* drive)
{
    if (!drive || r.bx != edd_signature_in || drive->entry.extensions == extensions_answer::absent) {
        fail(r, edd_status_invalid_function);
        return;
    }
    succeed(r);
    r.set_ah(edd_version_30);
    r.bx = drive->entry.extensions == extensions_answer::no_signature ? edd_signature_in : edd_signature_out;
    r.cx = drive->entry.extensions == extensions_answer::no_packet_functions ? other_function_sets : edd_packet_functions;
}

// The read that a decoded packet asks for, into segment:offset, timed
// from `start` when the drive is paced or delayed.
edd_bios::read_outcome edd_bios::transfer(emulated_drive& drive, uint64_t first, uint16_t count, uint16_t segment,
                                          uint16_t offset, real_memory& memory, uint64_t start)
{
    disk_store& store = *drive.store;
    const uint64_t sectors = store.sector_count();
    if (first > sectors || count > sectors - first) return {edd_status_sector_not_found, true};
    const std::size_t bytes = static_cast<std::size_t>(count) * store.sector_size();
    if (offset + bytes > 0x10000) return {edd_status_boundary_error, true};
    unsigned char* into = reach_in_segment(memory, segment, offset, bytes);
    if (!into) return {edd_status_invalid_function, true};

    uint64_t took = drive.entry.delay_microseconds;
    if (drive.entry.paced) took = drive_pace::read_microseconds(drive.head, first, sectors, bytes);
    drive.head = first;

    // A bad range fails with its own status, even one of 0.
    read_outcome outcome{0, false};
    for (const bad_range& bad : drive.entry.bad) {
        if (touches(bad, first, count)) {
            outcome = {bad.status, true};
            break;
        }
    }
    if (!outcome.failed) {
        outcome.status = store.read(first, count, into);
        outcome.failed = outcome.status != 0;
    }
    if (drive.entry.paced || drive.entry.delay_microseconds != 0) wait_until_elapsed(start, took);
    return outcome;
}

void edd_bios::disk_1342(biosregs& r, emulated_drive& drive, real_memory& memory)
{
    unsigned char* packet = reach_in_segment(memory, r.ds, r.si, edd_packet::length);
    if (!packet || packet[edd_packet::size] < edd_packet::length) {
        fail(r, edd_status_invalid_function);
        return;
    }
    const uint16_t count = edd_get16(packet + edd_packet::blocks);
    const uint16_t buffer_offset = edd_get16(packet + edd_packet::buffer_offset);
    const uint16_t buffer_segment = edd_get16(packet + edd_packet::buffer_segment);
    const uint64_t first = edd_get64(packet + edd_packet::first_block);
    edd_put16(packet + edd_packet::blocks, 0);  // blocks transferred, until they are

    // Only a paced or delayed drive, or a read that is watched, looks at
    // the clock; a drive that answers at once costs no clock read a move.
    const bool timed = drive.entry.paced || drive.entry.delay_microseconds != 0;
    const uint64_t start = timed || reads_seen_ ? monotonic_ns() : 0;
    const read_outcome outcome = transfer(drive, first, count, buffer_segment, buffer_offset, memory, start);
    if (outcome.failed) {
        fail(r, outcome.status);
    } else {
        edd_put16(packet + edd_packet::blocks, count);
        succeed(r);
    }
    if (reads_seen_) reads_seen_->read_answered({drive.entry.number, first, count, outcome.status, outcome.failed, start, monotonic_ns()});
}

void edd_bios::disk_1348(biosregs& r, emulated_drive& drive, real_memory& memory)
{
    if (drive.entry.params_status) {
        fail(r, *drive.entry.params_status);
        return;
    }
    unsigned char* size_word = reach_in_segment(memory, r.ds, r.si, 2);
    if (!size_word || edd_get16(size_word) < edd_parameters::edd_11_length) {
        fail(r, edd_status_invalid_function);
        return;
    }
    const uint16_t filled =
        edd_get16(size_word) >= edd_parameters::edd_30_length ? edd_parameters::edd_30_length : edd_parameters::edd_11_length;
    unsigned char* params = reach_in_segment(memory, r.ds, r.si, filled);
    if (!params) {
        fail(r, edd_status_invalid_function);
        return;
    }
    edd_put16(params + edd_parameters::size, filled);
    // Information flags and geometry: no valid CHS geometry.
    std::memset(params + edd_parameters::flags, 0, edd_parameters::sectors - edd_parameters::flags);
    edd_put64(params + edd_parameters::sectors, drive.store->sector_count());
    edd_put16(params + edd_parameters::bytes_per_sector, drive.store->sector_size());
    if (filled == edd_parameters::edd_30_length) edd_put32(params + edd_parameters::device_table, 0xFFFFFFFFu);  // none
    succeed(r);
}

std::vector<emulated_drive> open_drives(const std::vector<drive_entry>& entries)
{
    std::vector<emulated_drive> drives;
    for (const drive_entry& entry : entries) {
        emulated_drive d;
        d.entry = entry;
        open_store(d);
        drives.push_back(std::move(d));
    }
    return drives;
}
