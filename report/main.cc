// SPDX-License-Identifier: MIT
// seekrig-report: what a seekrig run's record (SEEKRIG_RECORD) says about
// the drive: a summary on standard output, and a picture on request.
//
//   seekrig-report RECORD... [--png FILE] [--svg FILE] [--size WIDTHxHEIGHT]
//   seekrig-report --version
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "picture.h"
#include "record_file.h"
#include "seek_profile.h"

namespace {

constexpr const char* usage =
    "usage: seekrig-report RECORD... [--png FILE] [--svg FILE] [--size WIDTHxHEIGHT]\n"
    "       seekrig-report --version\n";

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "seekrig-report: %s\n", what.c_str());
    std::exit(1);
}

bool parse_size(const char* text, int& width, int& height)
{
    char* end;
    const long w = std::strtol(text, &end, 10);
    if (end == text || (*end != 'x' && *end != 'X')) return false;
    const char* h_text = end + 1;
    const long h = std::strtol(h_text, &end, 10);
    if (end == h_text || *end != '\0' || w < 100 || h < 100 || w > 20000 || h > 20000) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

void print_figures(const latency_figures& f)
{
    std::printf("  %-16s %6zu %10.4f %10.4f %10.4f %10.4f\n", f.name.c_str(), f.reads, f.median_ms, f.p90_ms, f.p99_ms,
                f.max_ms);
}

void print_summary(const report_record& r)
{
    const seek_profile& p = r.profile;
    std::printf("record: %s\n", r.path.c_str());
    std::printf("moves: %zu\n", p.moves);
    std::printf("failed reads: %zu\n", p.failed);
    std::printf("total time: %.3f s\n", p.total_s);
    std::printf("reads per second: %.1f\n", p.reads_per_s);
    std::printf("latency of the reads that succeeded, ms:\n");
    std::printf("  %-16s %6s %10s %10s %10s %10s\n", "phase", "reads", "median", "p90", "p99", "max");
    print_figures(p.all);
    for (const latency_figures& f : p.phases) print_figures(f);
    std::printf("drive span: %llu sectors\n", static_cast<unsigned long long>(p.span));
    std::printf("moves that do not travel: %zu, median latency %.4f ms\n", p.still, p.still_ms);
    if (p.fitted) {
        std::printf("seek profile over %zu travelling moves: latency - %.4f ms = %.4f ms + %.4f ms * sqrt(distance)\n",
                    p.travelling, p.still_ms, p.a_ms, p.b_ms);
        std::printf("stragglers left out of the fit: %zu\n", p.stragglers);
        std::printf("track-to-track: %.4f ms\n", p.a_ms);
        std::printf("full stroke: %.4f ms\n", p.a_ms + p.b_ms);
    } else {
        std::printf("seek profile: too few travelling moves for a fit\n");
    }
    std::printf("reads too fast to have moved heads (under %.1f ms, from a cache): %zu of %zu travelling\n", cache_hit_ms,
                p.cache_hits, p.travelling);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> paths;
    std::string png, svg;
    int width = 1000, height = 1200;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--version") {
            std::printf("seekrig-report %s\n", SEEKRIG_VERSION);
            return 0;
        }
        if (arg == "--png" || arg == "--svg" || arg == "--size") {
            if (i + 1 >= argc) fail(arg + " needs a value\n" + usage);
            const char* value = argv[++i];
            if (arg == "--png") png = value;
            else if (arg == "--svg") svg = value;
            else if (!parse_size(value, width, height)) fail("--size '" + std::string(value) + "': not WIDTHxHEIGHT, each 100 to 20000");
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') fail("unknown option '" + arg + "'\n" + usage);
        paths.push_back(arg);
    }
    if (paths.empty()) {
        std::fputs(usage, stderr);
        return 1;
    }

    std::vector<report_record> records;
    for (const std::string& path : paths) {
        report_record r;
        r.path = path;
        std::string error;
        if (!load_record(path, r.rows, error)) fail(error);
        r.profile = profile_of(r.rows);
        records.push_back(std::move(r));
    }
    for (std::size_t k = 0; k < records.size(); ++k) {
        if (k > 0) std::printf("\n");
        print_summary(records[k]);
    }
    if (std::fflush(stdout) != 0) fail(std::string("standard output: ") + std::strerror(errno));

    std::string error;
    if (!png.empty() && !draw_picture(records, picture_format::png, png, width, height, error)) fail(error);
    if (!svg.empty() && !draw_picture(records, picture_format::svg, svg, width, height, error)) fail(error);
    return 0;
}
