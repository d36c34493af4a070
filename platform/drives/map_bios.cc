// SPDX-License-Identifier: MIT
#include "map_bios.h"

#include "clock.h"
#include "edd_dispatch.h"
#include "messages.h"
#include "pace.h"

namespace {

bool touches(const bad_range& bad, uint64_t first, uint64_t count)
{
    return count > 0 && first <= bad.last && bad.first <= first + (count - 1);
}

// Opens the drive's store, once; a store that cannot be opened leaves the
// drive absent after one line naming the path and the reason.
void open_store(emulated_drive& d)
{
    d.opened = true;
    if (d.entry.simulated) {
        d.store = make_sim_store(d.entry.sectors, d.entry.sector_size);
    } else {
        std::string reason;
        d.store = open_image_store(d.entry.path, d.entry.sector_size, reason);
        if (!d.store) {
            say_about(d.entry.path, reason);
            return;
        }
    }
    d.sectors = d.store->sector_count();
    d.bytes_per_sector = d.store->sector_size();
}

}  // namespace

namespace {

// The read itself: failed by a bad range that it touches, with the range's
// own status, even one of 0; else the store's.
bool read_through(emulated_drive& d, uint64_t first, uint16_t count, unsigned char* into, uint8_t& status)
{
    d.head = first;
    for (const bad_range& bad : d.entry.bad) {
        if (touches(bad, first, count)) {
            status = bad.status;
            return false;
        }
    }
    status = d.store->read(first, count, into);
    return status == 0;
}

// A paced or delayed drive's read: as long as its pace or delay says.
// Apart from the read at once, which then needs no frame of its own.
[[gnu::noinline]] bool read_timed(emulated_drive& d, uint64_t first, uint16_t count, unsigned char* into,
                                  uint8_t& status)
{
    const uint64_t start = monotonic_ns();
    const uint64_t took =
        d.entry.paced ? drive_pace::read_microseconds(d.head, first, d.sectors, uint64_t{count} * d.bytes_per_sector)
                      : d.entry.delay_microseconds;
    const bool made = read_through(d, first, count, into, status);
    wait_until_elapsed(start, took);
    return made;
}

}  // namespace

bool emulated_drive::read(uint64_t first, uint16_t count, unsigned char* into, uint8_t& status)
{
    // Only a paced or delayed drive looks at the clock; a drive that
    // answers at once costs no clock read a move.
    if (entry.paced || entry.delay_microseconds != 0) return read_timed(*this, first, count, into, status);
    return read_through(*this, first, count, into, status);
}

bool emulated_drive::parameters_refused(uint8_t& status) const
{
    if (!entry.params_status) return false;
    status = *entry.params_status;
    return true;
}

map_bios::map_bios(const std::vector<drive_entry>& entries)
{
    for (const drive_entry& entry : entries) {
        emulated_drive d;
        d.entry = entry;
        drives_.push_back(std::move(d));
    }
}

emulated_drive* map_bios::named(uint8_t number)
{
    for (emulated_drive& d : drives_) {
        if (d.entry.number == number) return &d;
    }
    return nullptr;
}

emulated_drive* map_bios::find(uint8_t number)
{
    emulated_drive* d = named(number);
    if (!d) return nullptr;
    if (!d->opened) open_store(*d);
    return d->store ? d : nullptr;
}

void map_bios::answer_opening(biosregs& r, real_memory& memory)
{
    answer_int13(r, memory, find(r.dl()), reads_seen_, clock_);
}

void map_bios::interrupt(biosregs& r, real_memory& memory)
{
    // A drive whose store has been opened goes straight to the dispatcher;
    // the first request that names a drive, or one that names none, goes
    // through find(), which opens the store, apart.
    emulated_drive* d = named(r.dl());
    if (!d || !d->opened) return answer_opening(r, memory);
    answer_int13(r, memory, d->store ? d : nullptr, reads_seen_, clock_);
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
