// SPDX-License-Identifier: MIT
// BIOS disk access: the program's whole way to a disk, through the
// INT 13h Extensions (Enhanced Disk Drive services).
#ifndef SEEKRIG_BIOS_DISK_H
#define SEEKRIG_BIOS_DISK_H

#include <cstdint>

// Writes "SS message" for a disk status to standard error, one line.
void print_error(uint8_t status);

// 1 when the extensions are installed for the drive and offer the packet
// functions, else 0. Writes nothing.
int support_13x(uint8_t drive);

// Queries the drive's sector size and sector count. 1 on success; on
// failure writes the status line, leaves both variables alone and returns 0.
int get_drive_parameters(uint8_t drive, uint16_t* bytes_per_sector, uint32_t* total_sectors);

// Reads (write == 0) or writes count sectors starting at sector_address
// through buffer. 1 on success; on failure writes the status line and
// returns 0.
int xfer_sectors(uint8_t drive, int write, uint32_t sector_address, uint16_t count, void* buffer);

#endif
