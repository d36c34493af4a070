// SPDX-License-Identifier: MIT
// seekrig-report: what a seekrig run's record (SEEKRIG_RECORD) says about
// the drive: a summary on standard output, a picture and the summary as
// JSON on request.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "option_refusal.h"
#include "output_file.h"
#include "picture.h"
#include "printable.h"
#include "record_file.h"
#include "seek_profile.h"
#include "summary.h"

namespace {

constexpr const char* usage =
    "usage: seekrig-report RECORD... [--png FILE] [--svg FILE] [--json FILE] [--size WIDTHxHEIGHT] [-- RECORD...]\n"
    "       seekrig-report --help | --version\n";

constexpr const char* help =
    "Prints what each seekrig record (SEEKRIG_RECORD=FILE seekrig ...) says about\n"
    "its drive: the reads, their latency overall and by phase, and the seek profile.\n"
    "\n"
    "  --png FILE             draw the choreography, the seek curve and the latency\n"
    "  --svg FILE               distribution into FILE (gnuplot draws them)\n"
    "  --json FILE            write the summary into FILE as JSON, for scripts;\n"
    "                           - for standard output, the JSON alone there\n"
    "  --size WIDTHxHEIGHT    the picture's size in pixels, each 100 to 20000\n"
    "                           (1000x1200 unless given)\n"
    "  --                     what follows is records, even if it starts with -\n"
    "  -                      as a record: standard input\n"
    "--opt=VALUE is --opt VALUE.\n"
    "  --help, --version      this text; the version\n";

// Ends the process with status 1 through std::exit, which destroys no local object: an output_file
// still open in a caller gets no destructor call, so its methods have to remove their temporary
// before they return false.
[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "seekrig-report: %s\n", what.c_str());
    std::exit(1);
}

// Sets width and height only when the whole text fits, so a refused size leaves both as they were.
// For "800x600" the first strtol stops at the x and the second at the final null; "800x600px" is
// refused for what follows the 600.
bool parse_size(const char* text, int& width, int& height)
{
    char* end;
    const long w = std::strtol(text, &end, 10);
    if (end == text || (*end != 'x' && *end != 'X')) return false;
    const char* h_text = end + 1;
    const long h = std::strtol(h_text, &end, 10);
    // A number too large for long needs no look at errno: strtol then gives LONG_MAX or LONG_MIN,
    // and both lie outside 100 to 20000.
    if (end == h_text || *end != '\0' || w < 100 || h < 100 || w > 20000 || h > 20000) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// What the command line asks for. An empty png, svg or json means that the output is not wanted.
struct request {
    std::vector<std::string> command_line;  // as given, the program's name first
    std::vector<std::string> records;
    std::string png, svg, json;
    int width = 1000, height = 1200;
};

// The options, getopt_long's: anywhere among the records, --opt VALUE or
// --opt=VALUE; `--` ends them, so that a record may begin with '-'; `-`
// is a record, standard input.
request arguments(int argc, char** argv)
{
    // The values start at 1 and stay small, so that none can be mistaken for what getopt_long
    // itself returns: -1 at the end, '?' or ':' for a refusal.
    enum { png_option = 1, svg_option, json_option, size_option, help_option, version_option };
    static const ::option options[] = {
        {"png", required_argument, nullptr, png_option},
        {"svg", required_argument, nullptr, svg_option},
        {"json", required_argument, nullptr, json_option},
        {"size", required_argument, nullptr, size_option},
        {"help", no_argument, nullptr, help_option},
        {"version", no_argument, nullptr, version_option},
        {nullptr, 0, nullptr, 0},
    };
    request r;
    // Copied before the first getopt_long, which may reorder argv; the JSON summary is given the
    // order as typed.
    r.command_line.assign(argv, argv + argc);
    ::opterr = 0;
    for (;;) {
        // No short options. The leading colon makes a missing value come back as ':' instead of
        // '?', so that option_refusal can tell the two apart.
        const int found = ::getopt_long(argc, argv, ":", options, nullptr);
        if (found == -1) break;
        switch (found) {
        case help_option:
            std::fputs(usage, stdout);
            std::fputs(help, stdout);
            // Output to a file or a pipe is buffered, so a full disk may show only at this flush;
            // without it the exit status would be 0.
            if (std::fflush(stdout) != 0) fail(std::string("standard output: ") + std::strerror(errno));
            std::exit(0);
        case version_option:
            std::printf("seekrig-report %s\n", SEEKRIG_VERSION);
            if (std::fflush(stdout) != 0) fail(std::string("standard output: ") + std::strerror(errno));
            std::exit(0);
        case size_option:
            if (!parse_size(::optarg, r.width, r.height)) fail("--size '" + shown(::optarg) + "': not WIDTHxHEIGHT, each 100 to 20000");
            break;
        case png_option:
        case svg_option:
        case json_option: {
            const char* name = found == png_option ? "--png" : found == svg_option ? "--svg" : "--json";
            // "--png=" gives an empty value, which would otherwise pass for an option not given
            // and be dropped silently.
            if (!*::optarg) fail(std::string(name) + ": an empty file name");
            (found == png_option ? r.png : found == svg_option ? r.svg : r.json) = ::optarg;
            break;
        }
        default:
            fail(option_refusal(found, argv[::optind - 1]) + "\n" + usage);
        }
    }
    // By now the options stand ahead of the records in argv: "a --png p b" leaves a and b from
    // optind on, in that order.
    for (int i = ::optind; i < argc; ++i) r.records.push_back(argv[i]);
    if (r.records.empty()) {
        std::fputs(usage, stderr);
        std::exit(1);
    }
    return r;
}

// Loads every record before it writes anything, then goes from the text summary to the pictures
// and the JSON file. The first failure ends the program, and outputs finished before it stay.
int report(const request& asked)
{
    std::vector<report_record> records;
    // Device and inode of each record read, by which check_output knows a record even under
    // another name or through a link.
    std::vector<record_identity> read;
    for (const std::string& path : asked.records) {
        report_record r;
        r.path = path;
        record_identity identity;
        std::string error;
        try {
            if (!load_record(path, r.rows, identity, r.origin, error)) fail(error);
        } catch (const std::bad_alloc&) {
            fail(shown(path) + ": out of memory");
        }
        read.push_back(identity);
        r.profile = profile_of(r.rows);
        // Moved, since a copy would hold the record's rows twice for a moment; r is not used
        // afterwards.
        records.push_back(std::move(r));
    }
    // What is to be written is checked before anything is, so that a name
    // that cannot be written costs no summary.
    // `--json -` is standard output, as it stands, with the JSON alone on
    // it: the text summary is then left out.
    const bool json_out = asked.json == "-";
    const std::string* outputs[] = {&asked.png, &asked.svg, &asked.json};
    for (const std::string* o : outputs) {
        std::string error;
        // The comparison is of addresses, so "-" is exempt for --json alone; "--png -" is checked
        // as a file named "-".
        if (!o->empty() && !(o == &asked.json && json_out) && !check_output(*o, read, error)) fail(error);
    }

    for (std::size_t k = 0; k < records.size() && !json_out; ++k) {
        if (k > 0) std::fputc('\n', stdout);
        print_summary(stdout, records[k]);
    }
    // A failed standard output is told before any picture is drawn.
    if (std::fflush(stdout) != 0) fail(std::string("standard output: ") + std::strerror(errno));

    std::string error;
    if (!asked.png.empty() && !draw_picture(records, picture_format::png, asked.png, asked.width, asked.height, error)) fail(error);
    if (!asked.svg.empty() && !draw_picture(records, picture_format::svg, asked.svg, asked.width, asked.height, error)) fail(error);
    if (json_out) {
        const std::string json = json_summary(records, asked.command_line);
        if (std::fwrite(json.data(), 1, json.size(), stdout) != json.size() || std::fflush(stdout) != 0) {
            fail(std::string("standard output: ") + std::strerror(errno));
        }
    } else if (!asked.json.empty()) {
        output_file out;
        // For a regular file or a new one, the name changes hands only in commit, so a failure
        // before that leaves an older file whole. "--json /dev/stdout" also comes this way, and
        // its JSON follows the text summary.
        if (!out.open(asked.json, error) || !out.write(json_summary(records, asked.command_line), error) || !out.commit(error)) {
            fail(error);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const request asked = arguments(argc, argv);
    // Has to come before report, which makes the first temporary; an interrupt during the writing
    // would otherwise leave it in the output's folder.
    remove_temporaries_on_signals();
    try {
        return report(asked);
    } catch (const std::bad_alloc&) {
        // The exception has unwound report by now, so an output_file that was open has already
        // removed its temporary.
        fail("out of memory");
    }
}
