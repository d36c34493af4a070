// SPDX-License-Identifier: MIT
#include "picture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

extern char** environ;

namespace {

// One colour per phase, and one per record on the seek curve.
const char* const phase_colours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                     "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
const char* const record_colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd"};
const char* const fit_colours[] = {"#000000", "#7f0000", "#004000", "#3f005f"};

// A gnuplot string: single quotes, a quote inside doubled.
std::string quoted(const std::string& text)
{
    std::string q = "'";
    for (char c : text) {
        if (c == '\'') q += '\'';
        if (c == '\n' || c == '\r') c = ' ';
        q += c;
    }
    return q + "'";
}

std::string name_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Histogram bins: thirty a decade, from 0.0001 ms.
constexpr double bins_per_decade = 30;
constexpr double shortest_ms = 1e-4;

std::string script_for(const std::vector<report_record>& records, picture_format format, const std::string& path,
                       int width, int height)
{
    std::ostringstream s;
    s.precision(17);
    if (format == picture_format::png) {
        s << "set terminal pngcairo noenhanced size " << width << "," << height << " font 'Sans,10'\n";
    } else {
        s << "set terminal svg noenhanced size " << width << "," << height << " font 'Sans,10' background '#ffffff'\n";
    }
    s << "set output " << quoted(path) << "\n";

    // The first record's moves, one data block per phase.
    const report_record& first = records.front();
    std::vector<std::string> phases;
    std::map<std::string, std::vector<const record_row*>> by_phase;
    for (const record_row& r : first.rows) {
        if (!r.position) continue;
        if (by_phase.find(r.phase) == by_phase.end()) phases.push_back(r.phase);
        by_phase[r.phase].push_back(&r);
    }
    s << "$moves << EOD\n";
    for (std::size_t i = 0; i < phases.size(); ++i) {
        if (i > 0) s << "\n\n";
        for (const record_row* r : by_phase[phases[i]]) s << r->move << " " << *r->position << "\n";
    }
    s << "EOD\n";

    double top_ms = 0;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const seek_profile& p = records[k].profile;
        s << "$seek" << k << " << EOD\n";
        for (const seek_point& pt : p.points) s << pt.distance << " " << pt.latency_ms << "\n";
        s << "EOD\n";
        // The seek curve's height: past the 99th percentile by half, so
        // that a few stragglers do not flatten it.
        top_ms = std::max(top_ms, std::min(p.all.max_ms, std::max(p.all.p99_ms * 1.5, p.still_ms + p.a_ms + p.b_ms)));

        std::map<long, std::size_t> bins;
        for (const record_row& r : records[k].rows) {
            if (r.status != 0) continue;
            const double ms = std::max(r.latency_us / 1000.0, shortest_ms);
            ++bins[std::lround(std::floor(std::log10(ms) * bins_per_decade))];
        }
        s << "$histogram" << k << " << EOD\n";
        if (!bins.empty()) {
            const long low = bins.begin()->first, high = bins.rbegin()->first;
            s << std::pow(10.0, static_cast<double>(low) / bins_per_decade) << " 0\n";
            for (long b = low; b <= high; ++b) {
                const auto found = bins.find(b);
                s << std::pow(10.0, static_cast<double>(b) / bins_per_decade) << " " << (found == bins.end() ? 0 : found->second)
                  << "\n";
            }
            s << std::pow(10.0, static_cast<double>(high + 1) / bins_per_decade) << " 0\n";
        }
        s << "EOD\n";
    }
    if (top_ms <= 0) top_ms = 1;

    std::string title = "seekrig: ";
    for (std::size_t k = 0; k < records.size(); ++k) title += (k ? " and " : "") + name_of(records[k].path);
    s << "set multiplot layout 3,1 title " << quoted(title) << "\n";
    s << "set grid\nset key outside right top\nset style fill transparent solid 0.35 noborder\n";

    s << "set title 'The choreography: position against move'\n"
         "set xlabel 'move'\nset ylabel 'position'\nset yrange [0:1]\n";
    s << "set xrange [1:" << std::max<std::size_t>(first.rows.size(), 2) << "]\n";
    s << "plot ";
    for (std::size_t i = 0; i < phases.size(); ++i) {
        s << (i ? ", " : "") << "$moves index " << i << " using 1:2 with points pt 7 ps 0.3 lc rgb '"
          << phase_colours[i % (sizeof phase_colours / sizeof phase_colours[0])] << "' title " << quoted(phases[i]);
    }
    if (phases.empty()) s << "NaN notitle";
    s << "\n";

    s << "set title 'The seek curve: latency against seek distance'\n"
         "set xlabel 'seek distance (fraction of the drive)'\nset ylabel 'latency (ms)'\nset xrange [0:1]\n";
    s << "set yrange [0:" << top_ms * 1.1 << "]\n";
    s << "plot ";
    bool any_point = false;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const seek_profile& p = records[k].profile;
        if (p.points.empty()) continue;
        const char* colour = record_colours[k % (sizeof record_colours / sizeof record_colours[0])];
        s << (any_point ? ", " : "") << "$seek" << k << " using 1:2 with points pt 7 ps 0.3 lc rgb '" << colour << "' title "
          << quoted(name_of(records[k].path));
        any_point = true;
        if (p.fitted) {
            s << ", [0:1] " << p.still_ms + p.a_ms << " + " << p.b_ms << " * sqrt(x) with lines lw 2 lc rgb '"
              << fit_colours[k % (sizeof fit_colours / sizeof fit_colours[0])] << "' title "
              << quoted("fit: " + name_of(records[k].path));
        }
    }
    if (!any_point) s << "NaN notitle";
    s << "\n";

    s << "set title 'The latency distribution'\nset logscale x\nset xrange [*:*]\nset yrange [0:*]\n"
         "set xlabel 'latency (ms)'\nset ylabel 'reads'\n";
    s << "plot ";
    for (std::size_t k = 0; k < records.size(); ++k) {
        const char* colour = record_colours[k % (sizeof record_colours / sizeof record_colours[0])];
        s << (k ? ", " : "") << "$histogram" << k << " using 1:2 with fillsteps lc rgb '" << colour << "' title "
          << quoted(name_of(records[k].path));
    }
    s << "\nunset multiplot\nset output\n";
    return s.str();
}

bool write_all(int fd, const std::string& text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        at += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool draw_picture(const std::vector<report_record>& records, picture_format format, const std::string& path, int width,
                  int height, std::string& error)
{
    for (const report_record& r : records) {
        if (r.profile.all.reads == 0) {
            error = r.path + ": no read that succeeded, nothing to draw";
            return false;
        }
    }
    // gnuplot names a file it cannot open but goes on: the file is tried here first.
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (out < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    ::close(out);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
    char gnuplot[] = "gnuplot";
    char* argv[] = {gnuplot, nullptr};
    pid_t pid;
    const int spawned = posix_spawnp(&pid, "gnuplot", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[0]);
    if (spawned != 0) {
        ::close(pipe_fds[1]);
        error = std::string("gnuplot: ") + std::strerror(spawned) + " (the pictures are drawn by gnuplot: package gnuplot-nox)";
        return false;
    }

    // A gnuplot that ends early must not end the report by SIGPIPE.
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);
    const bool sent = write_all(pipe_fds[1], script_for(records, format, path, width, height));
    ::close(pipe_fds[1]);
    sigaction(SIGPIPE, &before, nullptr);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !sent) {
        error = path + ": gnuplot could not draw the picture";
        return false;
    }
    return true;
}
