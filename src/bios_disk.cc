// SPDX-License-Identifier: MIT
#include "bios_disk.h"

#include <cstdio>

#include "bios.h"

namespace {

// INT 13h Extensions functions.
constexpr uint8_t check_extensions = 0x41;  // installation check
constexpr uint8_t extended_read = 0x42;
constexpr uint8_t extended_write = 0x43;
constexpr uint8_t get_parameters = 0x48;  // get drive parameters

constexpr uint16_t signature_in = 0x55AA;   // BX passed to 41h
constexpr uint16_t signature_out = 0xAA55;  // BX that 41h returns
constexpr uint16_t packet_functions = 0x0001;  // CX bit: 42h-44h, 47h, 48h

constexpr int packet_size = 16;
constexpr int parameter_buffer_size = 30;

struct status_message {
    uint8_t status;
    const char* message;
};

const status_message messages[] = {
    {0x01, "Invalid function"},
    {0x02, "Address mark not found"},
    {0x03, "Disk write protected"},
    {0x04, "Sector not found"},
    {0x07, "Drive parameter activity failed"},
    {0x08, "DMA overrun"},
    {0x09, "Data boundary error"},
    {0x0A, "Bad sector detected"},
    {0x0B, "Bad track detected"},
    {0x0C, "Unsupported track or invalid media"},
    {0x0E, "Control data address mark detected"},
    {0x0F, "DMA arbitration level out of range"},
    {0x10, "Uncorrectable CRC or ECC error on read"},
    {0x11, "Data ECC corrected"},
    {0x31, "No media in drive"},
    {0x80, "Drive not ready"},
    {0xAA, "Drive not ready"},
    {0xB3, "Volume in use"},
    {0xCC, "Write fault"},
    {0xE0, "Status register error"},
    {0xFF, "Sense operation failed"},
};

void put16(unsigned char* at, uint16_t v)
{
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* at, uint32_t v)
{
    put16(at, static_cast<uint16_t>(v));
    put16(at + 2, static_cast<uint16_t>(v >> 16));
}

uint16_t get16(const unsigned char* at)
{
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

uint32_t get32(const unsigned char* at)
{
    return get16(at) | (static_cast<uint32_t>(get16(at + 2)) << 16);
}

// Points DS:SI at a block for the BIOS.
void point_at(biosregs& r, const void* block)
{
    const real_address a = real_address_of(block);
    r.ds = a.segment;
    r.si = a.offset;
}

}  // namespace

void print_error(uint8_t status)
{
    const char* message = "Failure on INT 13";
    for (const status_message& m : messages) {
        if (m.status == status) {
            message = m.message;
            break;
        }
    }
    std::fprintf(stderr, "%02x %s\n", static_cast<unsigned>(status), message);
}

int support_13x(uint8_t drive)
{
    biosregs r = init_regs();
    r.set_ah(check_extensions);
    r.bx = signature_in;
    r.set_dl(drive);
    int13(r);
    if (r.carry) return 0;
    if (r.bx != signature_out) return 0;
    if ((r.cx & packet_functions) == 0) return 0;
    return 1;
}

int get_drive_parameters(uint8_t drive, uint16_t* bytes_per_sector, uint32_t* total_sectors)
{
    unsigned char params[parameter_buffer_size] = {};
    put16(params, parameter_buffer_size);

    biosregs r = init_regs();
    r.set_ah(get_parameters);
    r.set_dl(drive);
    point_at(r, params);
    int13(r);
    if (r.carry) {
        print_error(r.ah());
        return 0;
    }
    *bytes_per_sector = get16(params + 24);
    // A count beyond 32 bits cannot be addressed by a 32-bit sector address:
    // hand back the largest count that can be, not the low half, which
    // would make a large drive look small or empty.
    *total_sectors = get32(params + 20) != 0 ? 0xFFFFFFFFu : get32(params + 16);
    return 1;
}

int xfer_sectors(uint8_t drive, int write, uint32_t sector_address, uint16_t count, void* buffer)
{
    const real_address transfer = real_address_of(buffer);
    unsigned char packet[packet_size];
    packet[0] = packet_size;
    packet[1] = 0;  // reserved
    put16(packet + 2, count);
    put16(packet + 4, transfer.offset);
    put16(packet + 6, transfer.segment);
    put32(packet + 8, sector_address);
    put32(packet + 12, 0);  // high half of the starting block

    biosregs r = init_regs();
    r.set_ah(write ? extended_write : extended_read);
    r.set_al(0);  // write without verify; ignored by a read
    r.set_dl(drive);
    point_at(r, packet);
    int13(r);
    if (r.carry) {
        print_error(r.ah());
        return 0;
    }
    return 1;
}
