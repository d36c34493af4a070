// SPDX-License-Identifier: MIT
// The host's emulated EDD BIOS: INT 13h functions 41h, 42h, 43h and 48h
// for the drives of a device map, every drive read-only.
#ifndef SEEKRIG_HOST_EDD_BIOS_H
#define SEEKRIG_HOST_EDD_BIOS_H

#include <memory>
#include <vector>

#include "bios.h"
#include "device_map.h"
#include "disk_store.h"
#include "real_memory.h"

struct emulated_drive {
    drive_entry entry;
    std::unique_ptr<disk_store> store;  // null when the store could not be opened
    bool opened = false;                // its open has been tried
    uint64_t head = 0;                  // the sector the heads were last sent to
};

// What the emulated BIOS tells of each extended read that it has decoded,
// once it has answered it: the drive, the request's starting sector and
// count, the disk status and whether the carry flag said it failed (a bad
// range may fail with status 0), and CLOCK_MONOTONIC nanoseconds when the
// BIOS began the read and when it had answered.
struct read_report {
    uint8_t drive;
    uint64_t sector;
    uint16_t sectors;
    uint8_t status;
    bool failed;
    uint64_t start_ns;
    uint64_t end_ns;
};

class read_observer {
public:
    virtual void read_answered(const read_report& read) = 0;

protected:
    ~read_observer() = default;
};

class edd_bios {
public:
    explicit edd_bios(std::vector<emulated_drive> drives) : drives_(std::move(drives)) {}
    // The drives of a parsed map, each store opened at the first request
    // that names its drive, so that only the drives that are used are
    // ever opened.
    explicit edd_bios(const std::vector<drive_entry>& entries);

    // Answers one INT 13h request, reaching the caller's memory through
    // `memory`.
    void interrupt(biosregs& r, real_memory& memory);

    // Tells `observer` of every extended read from now on; null for none,
    // as it starts. Only a watched read, or one of a paced or delayed
    // drive, reads the clock.
    void observe_reads(read_observer* observer) { reads_seen_ = observer; }

private:
    struct read_outcome {
        uint8_t status;
        bool failed;
    };

    emulated_drive* find(uint8_t number);
    void disk_1341(biosregs& r, emulated_drive* drive);
    void disk_1342(biosregs& r, emulated_drive& drive, real_memory& memory);
    void disk_1348(biosregs& r, emulated_drive& drive, real_memory& memory);
    read_outcome transfer(emulated_drive& drive, uint64_t first, uint16_t count, uint16_t segment, uint16_t offset,
                          real_memory& memory, uint64_t start);

    std::vector<emulated_drive> drives_;
    read_observer* reads_seen_ = nullptr;
};

// The drives of a parsed map with their stores opened. A store that cannot
// be opened leaves its drive absent, after one line on standard error that
// names the path and the reason.
std::vector<emulated_drive> open_drives(const std::vector<drive_entry>& entries);

#endif
