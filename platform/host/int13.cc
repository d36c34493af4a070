// SPDX-License-Identifier: MIT
// INT 13h on the host: the emulated EDD BIOS over the drives of the device
// map that SEEKRIG_DEVICE_MAP names, or of the built-in map.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "bios.h"
#include "device_map.h"
#include "edd_bios.h"
#include "real_memory.h"
#include "record.h"

namespace {

[[noreturn]] void out_of_memory()
{
    std::fputs("seekrig: out of memory\n", stderr);
    std::exit(1);
}

// The map is read at the first request, so that a program which never
// reaches a drive never needs one; a map that does not parse ends the
// program before any drive is used.
edd_bios& host_bios()
{
    static edd_bios bios = [] {
        std::vector<drive_entry> entries;
        std::string error;
        const char* path = std::getenv("SEEKRIG_DEVICE_MAP");
        const bool loaded = path ? load_device_map(path, entries, error) : parse_device_map(built_in_device_map, entries, error);
        if (!loaded) {
            std::fprintf(stderr, "seekrig: %s\n", error.c_str());
            std::exit(1);
        }
        return edd_bios(entries);
    }();
    return bios;
}

}  // namespace

void int13(biosregs& regs)
{
    // The map, its drives and their stores live in the free store, read and
    // opened from here; without room for them the run cannot go on. No
    // exception is thrown for it, since throwing one needs memory too.
    const std::new_handler previous = std::set_new_handler(out_of_memory);
    edd_bios& bios = host_bios();
    const record_mark mark = record_before(regs);
    bios.interrupt(regs, host_memory());
    record_after(regs, mark);
    std::set_new_handler(previous);
}
