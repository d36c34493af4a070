// SPDX-License-Identifier: MIT
// The device map: which BIOS drive numbers the emulated BIOS offers, and
// what stands behind each.
//
// One drive a line, `DRIVE STORE [OPTION...]`; `#` starts a comment and
// blank lines are ignored. A token may be double-quoted, with \" and a
// doubled backslash inside, to hold spaces or a `#`.
#ifndef SEEKRIG_DRIVES_DEVICE_MAP_H
#define SEEKRIG_DRIVES_DEVICE_MAP_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edd_drive.h"

// A range of sectors whose reads fail with a status.
struct bad_range {
    uint64_t first;
    uint64_t last;
    uint8_t status;
};

struct drive_entry {
    int line = 0;
    uint8_t number = 0;
    bool simulated = false;
    std::string path;  // the image or device, when not simulated
    uint64_t sectors = 1953525168;  // a simulated drive's size: a 1 TB disk
    uint16_t sector_size = 512;
    std::vector<bad_range> bad;
    std::optional<uint8_t> params_status;  // 48h fails with it
    extensions_answer extensions = extensions_answer::present;
    uint64_t delay_microseconds = 0;  // each read takes at least this long
    bool paced = false;               // each read takes as long as on a 7200 rpm drive
};

// The map that stands when none is named: one simulated 1 TB disk as the
// first fixed disk, answering at the pace of a real one.
inline constexpr std::string_view built_in_device_map = "(hd0) sim pace=7200rpm\n";

// Parses a whole map. On a line that does not parse, returns false with
// `error` as "LINE: what is wrong".
bool parse_device_map(std::string_view text, std::vector<drive_entry>& drives, std::string& error);

// Reads and parses the map file at `path`; each host target gives its own
// (on Linux, device_map_file.cc). On failure returns false with
// `error` as "PATH: what is wrong" or "PATH:LINE: what is wrong".
bool load_device_map(const char* path, std::vector<drive_entry>& drives, std::string& error);

// The map file that SEEKRIG_DEVICE_MAP names, or null when the variable is
// unset or empty: `SEEKRIG_DEVICE_MAP=` means the built-in map, not a file
// with an empty name.
const char* named_device_map();

#endif
