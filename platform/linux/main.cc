// SPDX-License-Identifier: MIT
// The host's start, in the order it happens: the free store's handler,
// the standard streams; the options (--help, --version, and --map,
// --record, --passes over their variables) and the pass count, which end
// the start there when they answer or refuse; the terminal, the signals,
// the progress line; then, for the drive named, the device map (or the
// one line of a path given as the drive), the emulated BIOS over it and
// who watches the run: the record, the burn-in's passes, the progress
// line, handed to the program's drive object. A run without a drive
// number reads no map and makes no record. Every way out through exit()
// then ends them again (at_exit).
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "burn_in.h"
#include "clock.h"
#include "device_map.h"
#include "drive_number.h"
#include "free_store.h"
#include "int13.h"
#include "keyboard.h"
#include "main.h"
#include "map_bios.h"
#include "messages.h"
#include "option_refusal.h"
#include "progress_line.h"
#include "record.h"
#include "record_writer.h"
#include "signals.h"
#include "streams.h"
#include "watched_drive.h"

namespace {

constexpr char usage[] =
    "usage: seekrig [OPTION...] DRIVE\n"
    "       seekrig --help | --version\n";

constexpr char help[] =
    "\n"
    "Puts the heads of BIOS drive DRIVE (0x80 for the first fixed disk) through\n"
    "a fixed choreography of %d seeks, one position line a move on standard\n"
    "output. ESC ends the run. The drives are those of an emulated BIOS, which\n"
    "a device map names. A DRIVE that holds a / is a path, a block device or an\n"
    "image file, played as drive 0x80 of a map of that one drive:\n"
    "  seekrig /dev/sdb    sudo seekrig --record run.csv ./disk.img\n"
    "\n"
    "Options, before DRIVE, each over the variable beside it:\n"
    "  --map FILE      SEEKRIG_DEVICE_MAP=FILE  the device map (by default one\n"
    "                      simulated 1 TB disk at a 7200 rpm disk's pace)\n"
    "  --record FILE   SEEKRIG_RECORD=FILE      a CSV record of every read and\n"
    "                      how long it took\n"
    "  --passes N      SEEKRIG_PASSES=N         play the choreography N times\n"
    "                      (0: until ESC), a line after each pass; status 2 if\n"
    "                      a read failed\n"
    "  --help          this text\n"
    "  --version       the version\n"
    "--opt=VALUE is --opt VALUE; -- ends the options. A drive with a / in it\n"
    "is played whatever map is named.\n"
    "\n"
    "See seekrig(1).\n";

// What the options named; null where an option was not given, and the
// variable beside it then holds.
struct options_given {
    const char* map = nullptr;
    const char* record = nullptr;
    const char* passes = nullptr;
};
options_given given;

// The drive as a path (an argument that holds a '/'): the store of a map
// of that one drive, 0x80.
const char* drive_path = nullptr;

// The options, every word from the first that begin with "--" (a word
// with one '-' is the drive); `drive_at` is the index
// of the word after them. Returns -1 to go on, else the status to end
// with: 0 after --help or --version, 1 after a usage error.
int read_options(int argc, char** argv, int& drive_at)
{
    enum { map_option = 1, record_option, passes_option, help_option, version_option };
    static const ::option options[] = {
        {"map", required_argument, nullptr, map_option},
        {"record", required_argument, nullptr, record_option},
        {"passes", required_argument, nullptr, passes_option},
        {"help", no_argument, nullptr, help_option},
        {"version", no_argument, nullptr, version_option},
        {nullptr, 0, nullptr, 0},
    };
    ::opterr = 0;
    int next = 1;
    while (next < argc && std::strncmp(argv[next], "--", 2) == 0) {
        if (argv[next][2] == '\0') {
            ++next;
            break;
        }
        ::optind = next;
        const int found = ::getopt_long(argc, argv, "+:", options, nullptr);
        const char* word = argv[next];
        next = ::optind;
        switch (found) {
        case map_option: given.map = ::optarg; break;
        case record_option: given.record = ::optarg; break;
        case passes_option: given.passes = ::optarg; break;
        case help_option: std::printf("%s", usage); std::printf(help, choreography_moves); return 0;
        case version_option: std::fputs("seekrig " SEEKRIG_VERSION "\n", stdout); return 0;
        default:
            say(option_refusal(found, word));
            std::fputs(usage, stderr);
            return 1;
        }
    }
    drive_at = next;
    return -1;
}

// The option's value where it was given, else the variable's.
const char* option_or_variable(const char* option, const char* variable)
{
    return option != nullptr ? option : std::getenv(variable);
}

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

// The device map (or a path given as the drive's map of one drive), its
// emulated BIOS and who watches the run, brought up for `drive_number`
// and wired into `wiring` in the order they tell: the record, the
// burn-in's passes, the progress line. False after one line saying why
// the run cannot go on.
std::optional<map_bios> bios;

bool bring_up(uint8_t drive_number, std::optional<run_wiring>& wiring)
{
    // The drive's path as a map of that one drive; else the device map
    // that --map or SEEKRIG_DEVICE_MAP names, or the built-in one.
    std::vector<drive_entry> entries;
    const char* map = nullptr;
    if (drive_path != nullptr) {
        drive_entry entry;
        entry.number = 0x80;
        entry.path = drive_path;
        entries.push_back(entry);
    } else {
        std::string error;
        map = given.map != nullptr ? (*given.map != '\0' ? given.map : nullptr) : named_device_map();
        if (!(map ? load_device_map(map, entries, error) : parse_device_map(built_in_device_map, entries, error))) {
            say(error);
            return false;
        }
    }
    // The emulated BIOS over it; each store is opened at the first
    // request that names its drive.
    bios.emplace(entries);
    wiring.emplace(*bios);

    // The record, when --record or SEEKRIG_RECORD names one: refused,
    // before any store is opened, where it would overwrite what the run
    // reads.
    const char* record_path = option_or_variable(given.record, "SEEKRIG_RECORD");
    const bool recording = record_path != nullptr && *record_path != '\0';
    if (recording) {
        record_guard guard;
        for (const drive_entry& entry : entries)
            if (!entry.simulated) guard.stores.push_back(entry.path);
        if (map) guard.device_map = map;
        if (!record_open(record_path, guard, passes.has_value())) return false;
        wiring->watch(the_record());
    }
    if (passes) {
        wiring->plan = &*passes;
        wiring->watch(*passes);
    }
    if (progress) wiring->watch(*progress);
    // The record's and the progress line's times; a tally of passes needs
    // none, and a run that only counts reads the clock no more for it.
    if (recording || progress) wiring->clock = monotonic_ns;

    // A path that does not open is the one line that names it, and no
    // run.
    if (drive_path != nullptr && !bios->open_drive(0x80)) return false;
    // The record names the drive that it is made on, whose store opens
    // now (a store that does not is its one line, as at its first
    // request, and no row follows).
    if (recording) {
        if (const emulated_drive* drive = bios->open_drive(drive_number)) {
            record_drive named;
            named.number = drive_number;
            named.store = drive->entry.simulated ? "sim" : drive->entry.path;
            named.sector_size = drive->sector_size();
            named.sector_count = drive->sector_count();
            named.moves = choreography_moves;
            named.passes = passes ? passes->passes() : 1;
            record_names_drive(named);
        }
    }

    answer_int13_with(&*bios);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    begin_free_store();
    begin_standard_streams();
    ::on_exit(at_exit, nullptr);

    // The options; the word after them is the drive.
    int drive_at = argc;
    if (const int ended = read_options(argc, argv, drive_at); ended >= 0) return ended;
    // A pass count that is not one refuses the run before anything runs.
    const char* pass_count = option_or_variable(given.passes, "SEEKRIG_PASSES");
    if (pass_count != nullptr && *pass_count != '\0') {
        uint32_t count = 0;
        std::string reason;
        if (!parse_pass_count(pass_count, count, reason)) {
            say_about(std::string(given.passes != nullptr ? "--passes=" : "SEEKRIG_PASSES=") + pass_count, reason);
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

    // The program takes the drive as its first argument: a path's drive is
    // 0x80.
    char drive_0x80[] = "0x80";
    char* program_arguments[] = {argv[0], drive_at < argc ? argv[drive_at] : nullptr, nullptr};
    if (drive_at < argc && std::strchr(argv[drive_at], '/') != nullptr) {
        drive_path = argv[drive_at];
        program_arguments[1] = drive_0x80;
    }
    // Without a drive the program says what is missing, over the plain
    // drive object: no map is read and no record made.
    if (drive_at >= argc) return seekrig_main<seekrig>(1, program_arguments);

    // Static, so that an exit from inside the run (ESC) still gives back
    // the drives and their stores: destroyed before at_exit runs, which
    // needs none of them.
    static std::optional<run_wiring> wiring;
    if (!bring_up(static_cast<uint8_t>(convert_number(program_arguments[1])), wiring)) return 1;
    int status = seekrig_main<watched_drive>(2, program_arguments, *wiring);
    main_returned = true;
    answer_int13_with(nullptr);
    if (status == 0 && passes) status = passes->status();
    return status;
}
