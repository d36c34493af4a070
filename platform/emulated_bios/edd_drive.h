// SPDX-License-Identifier: MIT
// A drive as the emulated EDD BIOS sees it: its size, its reads and how it
// answers the two queries. The host puts a device map's drive behind it,
// the UEFI application a Block I/O device.
#ifndef SEEKRIG_EMULATED_BIOS_EDD_DRIVE_H
#define SEEKRIG_EMULATED_BIOS_EDD_DRIVE_H

#include <stdint.h>

// How the installation check (41h) answers for a drive.
enum class extensions_answer { present, absent, no_signature, no_packet_functions };

class edd_drive {
public:
    virtual uint64_t sector_count() const = 0;
    virtual uint16_t sector_size() const = 0;
    // Reads count sectors from first on into `into`, which holds
    // count × sector_size() bytes; the range lies on the drive. True when
    // they are read; else false with the disk status of the failure, which
    // may be any value, 0 too.
    virtual bool read(uint64_t first, uint16_t count, unsigned char* into, uint8_t& status) = 0;
    virtual extensions_answer extensions() const { return extensions_answer::present; }
    // True when the parameter query (48h) is to fail, with the status it
    // fails with.
    virtual bool parameters_refused(uint8_t&) const { return false; }

protected:
    ~edd_drive() = default;
};

#endif
