// SPDX-License-Identifier: MIT
// The BIOS disk interface as it crosses the interrupt seam: the INT 13h
// Extensions (Enhanced Disk Drive services) that seekrig uses, their
// register conventions, the disk address packet, the drive parameter
// block, the disk statuses and their texts, and the little-endian fields
// they are made of. One description for both sides: the program that asks
// (src/bios_disk.cc, the boot console) and the BIOS that answers (the
// host's emulated one), and for the record and the tests that read them.
//
// Freestanding: it needs nothing but <stdint.h>, so the 16-bit builds take
// it as it is.
#ifndef SEEKRIG_PLATFORM_EDD_H
#define SEEKRIG_PLATFORM_EDD_H

#include <stdint.h>

// ---- functions (AH) ---------------------------------------------------------

constexpr uint8_t edd_check_extensions = 0x41;  // installation check
constexpr uint8_t edd_extended_read = 0x42;
constexpr uint8_t edd_extended_write = 0x43;  // AL: 0 or 1 write without verify, 2 with
constexpr uint8_t edd_get_parameters = 0x48;  // get drive parameters

// 41h: BX in and out, the version in AH, the function sets in CX.
constexpr uint16_t edd_signature_in = 0x55AA;
constexpr uint16_t edd_signature_out = 0xAA55;
constexpr uint8_t edd_version_30 = 0x30;
constexpr uint16_t edd_packet_functions = 0x0001;       // 42h-44h, 47h, 48h
constexpr uint16_t edd_removable_functions = 0x0002;    // 45h, 46h, 48h, 49h
constexpr uint16_t edd_enhanced_functions = 0x0004;     // 48h, 4Eh

// ---- the disk address packet (42h, 43h; DS:SI) -------------------------------

namespace edd_packet {
constexpr int size = 0;          // byte: the packet's length, at least 16
constexpr int reserved = 1;      // byte: 0
constexpr int blocks = 2;        // word: blocks to transfer; on return, blocks transferred
constexpr int buffer_offset = 4;   // word: the transfer buffer, offset
constexpr int buffer_segment = 6;  // word: and segment
constexpr int first_block = 8;   // quad: the starting block
constexpr int length = 16;
}  // namespace edd_packet

// ---- the drive parameter block (48h; DS:SI) ----------------------------------

namespace edd_parameters {
constexpr int size = 0;              // word: the buffer's length in, the length filled out
constexpr int flags = 2;             // word: information flags
constexpr int cylinders = 4;         // dword: CHS geometry, valid only where the flags say
constexpr int heads = 8;             // dword
constexpr int sectors_per_track = 12;  // dword
constexpr int sectors = 16;          // quad: the drive's sectors
constexpr int bytes_per_sector = 24;  // word
constexpr int device_table = 26;     // dword: the device parameter table, FFFF:FFFF for none
constexpr int edd_11_length = 26;    // the shortest buffer: up to the sector size
constexpr int edd_30_length = 30;    // with the device parameter table's pointer
}  // namespace edd_parameters

// ---- disk statuses (AH on return, carry set) ---------------------------------

constexpr uint8_t edd_status_invalid_function = 0x01;
constexpr uint8_t edd_status_write_protected = 0x03;
constexpr uint8_t edd_status_sector_not_found = 0x04;
constexpr uint8_t edd_status_disk_changed = 0x06;    // the medium is another than the one found
constexpr uint8_t edd_status_boundary_error = 0x09;  // the transfer leaves its 64 KiB segment
constexpr uint8_t edd_status_uncorrectable = 0x10;   // CRC or ECC error on read
constexpr uint8_t edd_status_controller_failure = 0x20;
constexpr uint8_t edd_status_no_media = 0x31;
constexpr uint8_t edd_status_not_ready = 0x80;  // also the BIOS's time-out status

struct edd_status_text {
    uint8_t status;
    const char* text;
};

// The texts of the statuses that a BIOS reports, as the program shows
// them after the status in two hexadecimal digits.
inline constexpr edd_status_text edd_status_texts[] = {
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

// The text of any other status.
inline constexpr const char* edd_status_unknown_text = "Failure on INT 13";

// ---- little-endian fields ----------------------------------------------------
//
// On a little-endian host (every target's) a field is the host's own
// integer, copied whole: one load or store, which the compiler folds into
// its neighbours. Elsewhere it is spelt out byte by byte.

inline constexpr bool edd_host_little_endian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

inline uint16_t edd_get16(const unsigned char* at)
{
    if (edd_host_little_endian) {
        uint16_t v;
        __builtin_memcpy(&v, at, sizeof v);
        return v;
    }
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

inline uint32_t edd_get32(const unsigned char* at)
{
    if (edd_host_little_endian) {
        uint32_t v;
        __builtin_memcpy(&v, at, sizeof v);
        return v;
    }
    return edd_get16(at) | (static_cast<uint32_t>(edd_get16(at + 2)) << 16);
}

inline uint64_t edd_get64(const unsigned char* at)
{
    if (edd_host_little_endian) {
        uint64_t v;
        __builtin_memcpy(&v, at, sizeof v);
        return v;
    }
    return edd_get32(at) | (static_cast<uint64_t>(edd_get32(at + 4)) << 32);
}

inline void edd_put16(unsigned char* at, uint16_t v)
{
    if (edd_host_little_endian) {
        __builtin_memcpy(at, &v, sizeof v);
        return;
    }
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
}

inline void edd_put32(unsigned char* at, uint32_t v)
{
    if (edd_host_little_endian) {
        __builtin_memcpy(at, &v, sizeof v);
        return;
    }
    edd_put16(at, static_cast<uint16_t>(v));
    edd_put16(at + 2, static_cast<uint16_t>(v >> 16));
}

inline void edd_put64(unsigned char* at, uint64_t v)
{
    if (edd_host_little_endian) {
        __builtin_memcpy(at, &v, sizeof v);
        return;
    }
    edd_put32(at, static_cast<uint32_t>(v));
    edd_put32(at + 4, static_cast<uint32_t>(v >> 32));
}

#endif
