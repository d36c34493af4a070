// SPDX-License-Identifier: MIT
// The host's start, in the order it happens: the free store's handler,
// the standard streams, the terminal, the signals; then the program on the host's drive object,
// whose opening of its drive brings up the device map, the emulated BIOS
// over it and the record. A run without a drive number thus reads no map
// and makes no record. Every way out through exit() then ends them again
// (at_exit).
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "device_map.h"
#include "edd_bios.h"
#include "free_store.h"
#include "int13.h"
#include "keyboard.h"
#include "main.h"
#include "messages.h"
#include "observed_heads.h"
#include "record.h"
#include "signals.h"
#include "streams.h"

namespace {

// The end of main, ESC, a failure, a record that can no longer be written:
// the record's last rows, then the terminal's settings, then the streams,
// whose write error ends the process with status 1.
void at_exit()
{
    const bool recorded = record_close();
    end_console();
    end_standard_streams();
    // The record's last rows lost: status 1, as when a write fails during
    // the run, whatever status the program ended with.
    if (!recorded) ::_exit(1);
}

// What stands behind the program's drives on the host.
class host_drives final : public drive_host {
public:
    bool bring_up(observed_heads& heads) override
    {
        // The device map that SEEKRIG_DEVICE_MAP names, or the built-in one.
        std::vector<drive_entry> entries;
        std::string error;
        const char* map = named_device_map();
        if (!(map ? load_device_map(map, entries, error) : parse_device_map(built_in_device_map, entries, error))) {
            say(error);
            return false;
        }
        // The emulated BIOS over it; each store is opened at the first
        // request that names its drive.
        bios_.emplace(entries);

        // The record, when SEEKRIG_RECORD names one: refused, before any
        // store is opened, where it would overwrite what the run reads.
        const char* record_path = std::getenv("SEEKRIG_RECORD");
        if (record_path != nullptr && *record_path != '\0') {
            record_guard guard;
            for (const drive_entry& entry : entries)
                if (!entry.simulated) guard.stores.push_back(entry.path);
            if (map) guard.device_map = map;
            if (!record_open(record_path, guard)) return false;
            heads.watch(the_record());
            bios_->observe_reads(&the_record());
        }

        answer_int13_with(&*bios_);
        return true;
    }

private:
    std::optional<edd_bios> bios_;
};

}  // namespace

int main(int argc, char** argv)
{
    begin_free_store();
    begin_standard_streams();
    std::atexit(at_exit);
    begin_console();
    begin_signal_policy();
    enter_key_mode();  // now that every way out puts the terminal back
    write_out_on_ending_signal(record_write_from_signal);
    write_out_on_ending_signal(write_out_standard_output);

    // Static, so that an exit from inside the run (ESC) still gives back
    // the drives and their stores: destroyed before at_exit runs, which
    // needs none of them.
    static host_drives drives;
    const int status = seekrig_main<observed_heads>(argc, argv, drives);
    answer_int13_with(nullptr);
    return status;
}
