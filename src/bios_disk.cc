// SPDX-License-Identifier: MIT
#include "bios_disk.h"

#include <cstdio>

#include "bios.h"
#include "edd.h"

void print_error(uint8_t status)
{
    const char* message = edd_status_unknown_text;
    for (const edd_status_text& m : edd_status_texts) {
        if (m.status == status) {
            message = m.text;
            break;
        }
    }
    std::fprintf(stderr, "%02x %s\n", static_cast<unsigned>(status), message);
}

int support_13x(uint8_t drive)
{
    biosregs r = init_regs();
    r.set_ah(edd_check_extensions);
    r.bx = edd_signature_in;
    r.set_dl(drive);
    int13(r);
    if (r.carry) return 0;
    if (r.bx != edd_signature_out) return 0;
    if ((r.cx & edd_packet_functions) == 0) return 0;
    return 1;
}

int get_drive_parameters(uint8_t drive, uint16_t* bytes_per_sector, uint32_t* total_sectors)
{
    unsigned char params[edd_parameters::edd_30_length];
    const biosregs r = request_drive_parameters(drive, params);
    if (r.carry) {
        print_error(r.ah());
        return 0;
    }
    *bytes_per_sector = edd_get16(params + edd_parameters::bytes_per_sector);
    // A count beyond 32 bits cannot be addressed by a 32-bit sector address:
    // hand back the largest count that can be, not the low half, which
    // would make a large drive look small or empty.
    const unsigned char* sectors = params + edd_parameters::sectors;
    *total_sectors = edd_get32(sectors + 4) != 0 ? 0xFFFFFFFFu : edd_get32(sectors);
    return 1;
}

int xfer_sectors(uint8_t drive, int write, uint32_t sector_address, uint16_t count, void* buffer)
{
    const real_address transfer = real_address_of(buffer);
    unsigned char packet[edd_packet::length];
    packet[edd_packet::size] = edd_packet::length;
    packet[edd_packet::reserved] = 0;
    edd_put16(packet + edd_packet::blocks, count);
    edd_put16(packet + edd_packet::buffer_offset, transfer.offset);
    edd_put16(packet + edd_packet::buffer_segment, transfer.segment);
    // One store of the whole field, which the BIOS may read as one.
    edd_put64(packet + edd_packet::first_block, sector_address);

    biosregs r = init_regs();
    r.set_ah(write ? edd_extended_write : edd_extended_read);
    r.set_al(0);  // write without verify; ignored by a read
    r.set_dl(drive);
    point_ds_si_at(r, packet);
    int13(r);
    if (r.carry) {
        print_error(r.ah());
        return 0;
    }
    return 1;
}
