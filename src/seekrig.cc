// SPDX-License-Identifier: MIT
#include "seekrig.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bios_disk.h"
#include "console.h"

namespace {

// The largest transfer in bytes: whole sectors that fit a 16-bit byte count,
// hence 65535 and not 65536.
constexpr int32_t largest_transfer = 65535;

constexpr int line_columns = 79;
constexpr int escape_key = 27;

// The position line, rebuilt whole by every move: 79 columns and the
// terminating 0.
char line[line_columns + 1];

}  // namespace

seekrig::seekrig()
{
    drive = 0;
    bytes_per_sector = 0;
    total_sectors = 0;
    max_chunk = 0;
    buffer_size = 0;
    buffer = nullptr;
}

seekrig::~seekrig()
{
    if (buffer != nullptr) delete[] static_cast<unsigned char*>(buffer);
}

int seekrig::open_drive(uint8_t drive_number)
{
    drive = drive_number;
    if (!support_13x(drive)) {
        std::fputs("Drive not present or INT 13 Extensions not supported\n", stderr);
        return 0;
    }
    if (!get_drive_parameters(drive, &bytes_per_sector, &total_sectors)) {
        std::fputs("Failed to query drive capacity\n", stderr);
        return 0;
    }
    // A drive that reports no sector size or no sectors has nothing to seek
    // over, and the size would divide by zero below.
    if (bytes_per_sector == 0) {
        std::fputs("Drive reports a sector size of 0 bytes\n", stderr);
        return 0;
    }
    if (total_sectors == 0) {
        std::fputs("Drive reports a capacity of 0 sectors\n", stderr);
        return 0;
    }
    max_chunk = static_cast<uint16_t>(largest_transfer / static_cast<int32_t>(bytes_per_sector));
    buffer_size = static_cast<uint16_t>(max_chunk * bytes_per_sector);
    buffer = new (std::nothrow) unsigned char[buffer_size];
    if (buffer == nullptr) {
        std::fputs("Failed to allocate sector buffer.  DOS sucks.\n", stderr);
        return 0;
    }
    set_chunk(1);
    return 1;
}

void seekrig::set_chunk(uint16_t sectors)
{
    chunk = sectors;
    if (chunk > max_chunk) chunk = max_chunk;
}

void seekrig::move_head(double position)
{
    position = held_position(position);

    // The line goes out before the read, so that a console shows where the
    // heads are going while they travel there.
    std::memset(line, ' ', line_columns);
    line[extended_scale(position, line_columns)] = '#';
    line[line_columns] = '\0';  // for 1.0 this replaces the '#' at index 79
    std::puts(line);

    const uint32_t span = total_sectors - chunk;
    const uint32_t sector_address = extended_scale(position, span);
    xfer_sectors(drive, 0, sector_address, chunk, buffer);

    // Polled only after the read, so ESC takes effect between two moves.
    if (kbhit()) {
        if (getch() == escape_key) std::exit(0);
    }
}
