// SPDX-License-Identifier: MIT
// BIOS disk access: the program's whole way to a disk, through the
// INT 13h Extensions (Enhanced Disk Drive services).
#ifndef SEEKRIG_BIOS_DISK_H
#define SEEKRIG_BIOS_DISK_H

#include <cstdint>

#include "bios.h"
#include "edd.h"

// Writes "SS message" for a disk status to standard error, one line.
void print_error(uint8_t status);

// 1 when the extensions are installed for the drive and offer the packet
// functions, else 0. Writes nothing.
int support_13x(uint8_t drive);

// Points DS:SI at a block for the BIOS.
inline void point_ds_si_at(biosregs& r, const void* block)
{
    const real_address a = real_address_of(block);
    r.ds = a.segment;
    r.si = a.offset;
}

// Asks the BIOS for a drive's parameters (48h) into `params`, which it
// clears first; the registers it answered with, carry set on a failure
// with the status in AH. Every caller of 48h asks through this one
// request, so that all ask for the same block.
inline biosregs request_drive_parameters(uint8_t drive, unsigned char (&params)[edd_parameters::edd_30_length])
{
    for (unsigned char& byte : params) byte = 0;
    edd_put16(params + edd_parameters::size, edd_parameters::edd_30_length);
    biosregs r = init_regs();
    r.set_ah(edd_get_parameters);
    r.set_dl(drive);
    point_ds_si_at(r, params);
    int13(r);
    return r;
}

// Queries the drive's sector size and sector count. 1 on success; on
// failure writes the status line, leaves both variables alone and returns 0.
int get_drive_parameters(uint8_t drive, uint16_t* bytes_per_sector, uint32_t* total_sectors);

// Reads (write == 0) or writes count sectors starting at sector_address
// through buffer. 1 on success; on failure writes the status line and
// returns 0.
int xfer_sectors(uint8_t drive, int write, uint32_t sector_address, uint16_t count, void* buffer);

#endif
