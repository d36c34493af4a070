// SPDX-License-Identifier: MIT
// INT 13h on the host: the emulated EDD BIOS over the drives of the device
// map that SEEKRIG_DEVICE_MAP names, or of the built-in map.
#include <cstdio>
#include <cstdlib>

#include "bios.h"
#include "device_map.h"
#include "edd_bios.h"
#include "real_memory.h"
#include "record.h"

namespace {

// The map is read at the first request, so that a program which never
// reaches a drive never needs one; a map that does not parse ends the
// program before any drive is used. The map, its drives and their stores
// live in the free store, whose handler (memory.cc) ends the run with one
// line when there is no room for them.
edd_bios& host_bios()
{
    static edd_bios bios = [] {
        std::vector<drive_entry> entries;
        std::string error;
        const char* path = named_device_map();
        const bool loaded = path ? load_device_map(path, entries, error) : parse_device_map(built_in_device_map, entries, error);
        if (!loaded) {
            std::fprintf(stderr, "seekrig: %s\n", error.c_str());
            std::exit(1);
        }
        record_guard guard;
        for (const drive_entry& entry : entries)
            if (!entry.simulated) guard.stores.push_back(entry.path);
        if (path) guard.device_map = path;
        record_begin(guard);
        return edd_bios(entries);
    }();
    return bios;
}

}  // namespace

void int13(biosregs& regs)
{
    edd_bios& bios = host_bios();
    if (!recording()) {
        bios.interrupt(regs, emulated_memory());
        return;
    }
    const record_mark mark = record_before(regs);
    bios.interrupt(regs, emulated_memory());
    record_after(regs, mark);
}
