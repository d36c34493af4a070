// SPDX-License-Identifier: MIT
// The host's start, in the order it happens: the free store's handler,
// the standard streams; the two options (--help, --version) and the pass
// count (SEEKRIG_PASSES), which end the start there when they answer or
// refuse; the terminal, the signals, the progress line; then the program
// on the host's drive object, whose opening of its drive brings up the
// device map, the emulated BIOS over it and who watches the run: the
// record, the burn-in's passes, the progress line. A run without a drive
// number thus reads no map and makes no record. Every way out through
// exit() then ends them again (at_exit).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "burn_in.h"
#include "device_map.h"
#include "map_bios.h"
#include "free_store.h"
#include "int13.h"
#include "keyboard.h"
#include "main.h"
#include "messages.h"
#include "watched_drive.h"
#include "progress_line.h"
#include "record.h"
#include "signals.h"
#include "streams.h"

namespace {

constexpr char usage[] =
    "usage: seekrig DRIVE\n"
    "       seekrig --help | --version\n"
    "\n"
    "Puts the heads of BIOS drive DRIVE (0x80 for the first fixed disk) through\n"
    "a fixed choreography of %d seeks, one position line a move on standard\n"
    "output. ESC ends the run. The drives are those of an emulated BIOS:\n"
    "\n"
    "  SEEKRIG_DEVICE_MAP=FILE  the device map that names them (by default one\n"
    "                           simulated 1 TB disk at a 7200 rpm disk's pace)\n"
    "  SEEKRIG_RECORD=FILE      a CSV record of every read and how long it took\n"
    "  SEEKRIG_PASSES=N         play the choreography N times (0: until ESC), a\n"
    "                           line after each pass; status 2 if a read failed\n"
    "\n"
    "See seekrig(1).\n";

// The burn-in's passes, when SEEKRIG_PASSES asks for them, and the
// progress line, when the run shows one: what watches the run beside the
// record.
std::optional<burn_in> passes;
std::optional<progress_line> progress;
bool main_returned = false;

// The end of main, ESC, a failure, a record that can no longer be written:
// the progress line taken away, the record's last rows, then the
// terminal's settings, then the streams, whose write error ends the
// process with status 1.
void at_exit(int status, void*)
{
    erase_progress_line();
    const bool recorded = record_close();
    // ESC, the one way out of a run with status 0 but main's return, ends
    // a run of passes in the pass it was pressed in: that pass's line, and
    // the status of every read of every pass.
    int ending = status;
    if (passes && !main_returned && status == 0) {
        passes->end_cut_short();
        ending = passes->status();
    }
    end_console();
    end_standard_streams();
    // The record's last rows lost: status 1, as when a write fails during
    // the run, whatever status the program ended with.
    if (!recorded) ::_exit(1);
    if (ending != status) ::_exit(ending);
}

// The emulated BIOS tells one observer of each read: this one tells each
// of those wired in, in the order they were, by the clock of the first
// that keeps one (a tally keeps none: its now_ns() is 0), so that the
// clock is read no more often for all of them than for one.
class read_watchers final : public read_observer {
public:
    void add(read_observer& observer)
    {
        if (count_ == most) std::abort();
        observers_[count_++] = &observer;
    }

    // The observer for the BIOS: none, the one, or all through this.
    read_observer* for_bios()
    {
        if (count_ <= 1) return count_ == 0 ? nullptr : observers_[0];
        return this;
    }

    uint64_t now_ns() override
    {
        for (int i = 0; i < count_; ++i)
            if (const uint64_t now = observers_[i]->now_ns()) return now;
        return 0;
    }

    void read_answered(const read_report& read) override
    {
        for (int i = 0; i < count_; ++i) observers_[i]->read_answered(read);
    }

private:
    static constexpr int most = 3;
    read_observer* observers_[most] = {};
    int count_ = 0;
};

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
            if (!record_open(record_path, guard, passes.has_value())) return false;
            heads.watch(the_record());
            reads_.add(the_record());
        }
        if (passes) {
            heads.plan_passes(*passes);
            heads.watch(*passes);
            reads_.add(*passes);
        }
        if (progress) {
            heads.watch(*progress);
            reads_.add(*progress);
        }
        bios_->observe_reads(reads_.for_bios());

        answer_int13_with(&*bios_);
        return true;
    }

private:
    std::optional<edd_bios> bios_;
    read_watchers reads_;
};

}  // namespace

int main(int argc, char** argv)
{
    begin_free_store();
    begin_standard_streams();
    ::on_exit(at_exit, nullptr);

    // The two options; any other argument is the drive, as it always was.
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf(usage, choreography_moves);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("seekrig " SEEKRIG_VERSION "\n", stdout);
        return 0;
    }
    // A pass count that is not one refuses the run before anything runs.
    const char* pass_count = std::getenv("SEEKRIG_PASSES");
    if (pass_count != nullptr && *pass_count != '\0') {
        uint32_t count = 0;
        std::string reason;
        if (!parse_pass_count(pass_count, count, reason)) {
            say_about(std::string("SEEKRIG_PASSES=") + pass_count, reason);
            return 1;
        }
        passes.emplace(count);
    }

    begin_console();
    begin_signal_policy();
    enter_key_mode();  // now that every way out puts the terminal back
    write_out_on_ending_signal(record_write_from_signal);
    write_out_on_ending_signal(write_out_standard_output);
    if (progress_line_wanted()) {
        progress.emplace(passes.has_value(), passes ? passes->passes() : 0, choreography_moves);
        before_standard_error_writes(erase_progress_line);
        write_out_on_ending_signal(erase_progress_line);
        clear_on_stop(erase_progress_line);
    }

    // Static, so that an exit from inside the run (ESC) still gives back
    // the drives and their stores: destroyed before at_exit runs, which
    // needs none of them.
    static host_drives drives;
    int status = seekrig_main<observed_heads>(argc, argv, drives);
    main_returned = true;
    answer_int13_with(nullptr);
    if (status == 0 && passes) status = passes->status();
    return status;
}
