// SPDX-License-Identifier: MIT
// The host's emulated EDD BIOS: the drives of a device map behind the
// shared dispatcher (INT 13h functions 41h, 42h, 43h and 48h), every drive
// read-only; each with its store, its failing ranges and its pace.
#ifndef SEEKRIG_DRIVES_MAP_BIOS_H
#define SEEKRIG_DRIVES_MAP_BIOS_H

#include <memory>
#include <vector>

#include "bios.h"
#include "device_map.h"
#include "disk_store.h"
#include "edd_dispatch.h"
#include "edd_drive.h"
#include "real_memory.h"

class emulated_drive final : public edd_drive {
public:
    uint64_t sector_count() const override { return sectors; }
    uint16_t sector_size() const override { return bytes_per_sector; }
    // The store's read, unless a bad range fails it first; as long as the
    // drive's pace or delay says, when it has one.
    bool read(uint64_t first, uint16_t count, unsigned char* into, uint8_t& status) override;
    extensions_answer extensions() const override { return entry.extensions; }
    bool parameters_refused(uint8_t& status) const override;

    drive_entry entry;
    std::unique_ptr<disk_store> store;  // null when the store could not be opened
    bool opened = false;                // its open has been tried
    // The store's size, which does not change, kept as it opens: the
    // dispatcher asks it every request.
    uint64_t sectors = 0;
    uint16_t bytes_per_sector = 0;
    uint64_t head = 0;                  // the sector the heads were last sent to
};

class map_bios {
public:
    explicit map_bios(std::vector<emulated_drive> drives) : drives_(std::move(drives)) {}
    // The drives of a parsed map, each store opened at the first request
    // that names its drive, so that only the drives that are used are
    // ever opened.
    explicit map_bios(const std::vector<drive_entry>& entries);

    // Answers one INT 13h request, reaching the caller's memory through
    // `memory`.
    void interrupt(biosregs& r, real_memory& memory);

    // Tells `observer` of every extended read from now on, timed by
    // `clock` (null: untimed); null for none, as it starts.
    void observe_reads(read_observer* observer, read_clock clock = nullptr)
    {
        reads_seen_ = observer;
        clock_ = clock;
    }

    // Opens the store of drive `number` now rather than at its first
    // request: null when the map has no such drive, or after the store's
    // one line when it does not open.
    const emulated_drive* open_drive(uint8_t number) { return find(number); }

private:
    // The drive that the map gives `number`, opened or not; null for none.
    emulated_drive* named(uint8_t number);
    // The drive of `number` with its store opened, once; null for none
    // and for one whose store does not open.
    emulated_drive* find(uint8_t number);
    [[gnu::noinline]] void answer_opening(biosregs& r, real_memory& memory);

    std::vector<emulated_drive> drives_;
    read_observer* reads_seen_ = nullptr;
    read_clock clock_ = nullptr;
};

// The drives of a parsed map with their stores opened. A store that cannot
// be opened leaves its drive absent, after one line on standard error that
// names the path and the reason.
std::vector<emulated_drive> open_drives(const std::vector<drive_entry>& entries);

#endif
