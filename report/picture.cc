// SPDX-License-Identifier: MIT
#include "picture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

#include "output_file.h"
#include "printable.h"

extern char** environ;

// gnuplot is handed nothing of what it is given to draw as its script:
// the script is this file's own text and numbers; the points, and every
// text from outside (a record's name, a phase), are data that it reads
// from descriptor 3 (the key's titles as column headers), and it writes
// the picture to its standard output, which the report writes out
// itself. No name reaches gnuplot, so none can be taken for a command.

namespace {

// One colour per phase, and one per record on the seek curve and the
// distribution, none of them a phase's; failed reads are black crosses.
const char* const phase_colours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                     "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
constexpr std::size_t phase_colour_count = sizeof phase_colours / sizeof phase_colours[0];
const char* const record_colours[] = {"#0047ab", "#b22222", "#006400", "#4b0082"};
const char* const fit_colours[] = {"#000000", "#7f0000", "#004000", "#3f005f"};
constexpr std::size_t record_colour_count = sizeof record_colours / sizeof record_colours[0];
constexpr const char* failed_style = "with points pt 2 ps 0.6 lc rgb '#000000'";

// Histogram bins: thirty a decade, from 0.0001 ms.
constexpr double bins_per_decade = 30;
constexpr double shortest_ms = 1e-4;

// Points along a fitted curve.
constexpr int fit_steps = 200;

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string name_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The data that gnuplot reads from descriptor 3: blocks two blank lines
// apart (gnuplot's "index"), each a header line that titles it in the key
// and rows of two numbers, tab-separated.
class data_blocks {
public:
    // A new block; its index.
    std::size_t begin(std::string_view title)
    {
        if (count_ > 0) text_ += "\n\n";
        text_ += header_label(title);
        text_ += "\tlatency\n";
        return count_++;
    }
    void row(double x, double y)
    {
        text_ += number(x);
        text_ += '\t';
        text_ += number(y);
        text_ += '\n';
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::size_t count_ = 0;
};

// One item of a plot command: a block, titled by its header or not.
std::string from_block(std::size_t block, const std::string& style, bool titled = true)
{
    return "'/proc/self/fd/3' index " + std::to_string(block) + " using 1:2 " + style + (titled ? " title columnheader(1)" : " notitle");
}

std::string plot_of(const std::vector<std::string>& items)
{
    std::string line = "plot ";
    for (std::size_t i = 0; i < items.size(); ++i) line += (i ? ", " : "") + items[i];
    return line + (items.empty() ? "NaN notitle\n" : "\n");
}

// The choreography: the first record's moves, a block a phase (the
// phases past the first nine in one when there are more than ten), and
// its failed reads over them.
std::string choreography(const report_record& first, data_blocks& data)
{
    std::vector<std::string_view> names;
    std::unordered_map<std::string_view, std::size_t> group_of;
    std::vector<std::vector<const record_row*>> groups;
    std::vector<const record_row*> failed;
    for (const record_row& r : first.rows) {
        if (!r.position) continue;
        const auto [found, added] = group_of.try_emplace(r.phase, names.size());
        if (added) names.push_back(r.phase);
        if (found->second >= groups.size()) groups.resize(found->second + 1);
        groups[found->second].push_back(&r);
        if (r.status != 0) failed.push_back(&r);
    }
    if (groups.size() > phase_colour_count) {
        for (std::size_t g = phase_colour_count; g < groups.size(); ++g) {
            groups[phase_colour_count - 1].insert(groups[phase_colour_count - 1].end(), groups[g].begin(), groups[g].end());
        }
        std::sort(groups[phase_colour_count - 1].begin(), groups[phase_colour_count - 1].end(),
                  [](const record_row* a, const record_row* b) { return a->move < b->move; });
        groups.resize(phase_colour_count);
    }
    std::vector<std::string> items;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        std::string title = names[g].empty() ? "(no phase)" : std::string(names[g]);
        if (g == phase_colour_count - 1 && names.size() > phase_colour_count) {
            title = "the other " + std::to_string(names.size() - g) + " phases";
        }
        const std::size_t block = data.begin(title);
        for (const record_row* r : groups[g]) data.row(static_cast<double>(r->move), *r->position);
        items.push_back(from_block(block, std::string("with points pt 7 ps 0.3 lc rgb '") + phase_colours[g] + "'"));
    }
    if (!failed.empty()) {
        const std::size_t block = data.begin("failed reads");
        for (const record_row* r : failed) data.row(static_cast<double>(r->move), *r->position);
        items.push_back(from_block(block, failed_style));
    }
    std::string s =
        "set title 'The choreography: position against move'\n"
        "set xlabel 'move'\nset ylabel 'position'\nset yrange [0:1]\n";
    s += "set xrange [1:" + std::to_string(std::max<std::size_t>(first.rows.size(), 2)) + "]\n";
    return s + plot_of(items);
}

// ": N reads above T ms, on the top edge", for the key.
std::string on_top_edge(std::size_t reads, const char* what, double top_ms)
{
    char text[96];
    std::snprintf(text, sizeof text, ", %zu%s%s above %.4g ms on the top edge", reads, what, reads == 1 || !*what ? "" : "s", top_ms);
    return text;
}

// The seek curves: every read whose distance is known, the failed ones
// as crosses; a read above the panel's top is drawn on it, a triangle, and
// counted in the key.
std::string seek_curves(const std::vector<report_record>& records, data_blocks& data)
{
    double top_ms = 0, right = 1;
    for (const report_record& r : records) {
        const seek_profile& p = r.profile;
        // Past the 99th percentile by half, so that a few stragglers do
        // not flatten the curve.
        double curve_top = std::max(p.all.p99_ms * 1.5, p.still_ms);
        if (p.curve == seek_curve::found) curve_top = std::max(curve_top, p.still_ms + p.a_ms + p.b_ms);
        top_ms = std::max(top_ms, std::min(p.all.max_ms, curve_top));
        for (const seek_point& pt : p.points) right = std::max(right, pt.distance);
        for (const seek_point& pt : p.failed_points) right = std::max(right, pt.distance);
    }
    top_ms = top_ms > 0 ? top_ms * 1.1 : 1;

    std::vector<std::string> items;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const seek_profile& p = records[k].profile;
        const std::string name = name_of(records[k].path);
        const std::string colour = std::string("lc rgb '") + record_colours[k % record_colour_count] + "'";
        std::vector<const seek_point*> inside, above;
        for (const seek_point& pt : p.points) (pt.latency_ms > top_ms ? above : inside).push_back(&pt);
        std::size_t failed_above = 0;
        for (const seek_point& pt : p.failed_points) failed_above += pt.latency_ms > top_ms;
        if (!inside.empty()) {
            const std::size_t block = data.begin(name);
            for (const seek_point* pt : inside) data.row(pt->distance, pt->latency_ms);
            items.push_back(from_block(block, "with points pt 7 ps 0.3 " + colour));
        }
        if (!above.empty()) {
            const std::size_t block = data.begin(name + on_top_edge(above.size(), " read", top_ms));
            for (const seek_point* pt : above) data.row(pt->distance, top_ms);
            items.push_back(from_block(block, "with points pt 9 ps 0.8 " + colour));
        }
        if (!p.failed_points.empty()) {
            const std::size_t block =
                data.begin("failed reads: " + name + (failed_above > 0 ? on_top_edge(failed_above, "", top_ms) : ""));
            for (const seek_point& pt : p.failed_points) data.row(pt.distance, std::min(pt.latency_ms, top_ms));
            items.push_back(from_block(block, failed_style));
        }
        if (p.curve == seek_curve::found) {
            const std::size_t block = data.begin("fit: " + name);
            for (int i = 0; i <= fit_steps; ++i) {
                const double d = static_cast<double>(i) / fit_steps;
                data.row(d, p.still_ms + p.a_ms + p.b_ms * std::sqrt(d));
            }
            items.push_back(from_block(block, std::string("with lines lw 2 lc rgb '") + fit_colours[k % record_colour_count] + "'"));
        }
    }
    // The key in the corner that a curve rising to the right leaves free.
    std::string s =
        "set title 'The seek curve: latency against seek distance'\nset key inside right bottom opaque box\n"
        "set xlabel 'seek distance (fraction of the drive)'\nset ylabel 'latency (ms)'\n";
    s += "set xrange [0:" + number(right) + "]\nset yrange [0:" + number(top_ms) + "]\n";
    return s + plot_of(items);
}

// The latency distributions of the reads that succeeded.
std::string distributions(const std::vector<report_record>& records, data_blocks& data)
{
    std::vector<std::string> items;
    for (std::size_t k = 0; k < records.size(); ++k) {
        std::map<long, std::size_t> bins;
        for (const record_row& r : records[k].rows) {
            if (r.status != 0) continue;
            const double ms = std::max(r.latency_us / 1000.0, shortest_ms);
            ++bins[std::lround(std::floor(std::log10(ms) * bins_per_decade))];
        }
        if (bins.empty()) continue;
        const std::size_t block = data.begin(name_of(records[k].path));
        const long low = bins.begin()->first, high = bins.rbegin()->first;
        data.row(std::pow(10.0, static_cast<double>(low) / bins_per_decade), 0);
        for (long b = low; b <= high; ++b) {
            const auto found = bins.find(b);
            data.row(std::pow(10.0, static_cast<double>(b) / bins_per_decade), found == bins.end() ? 0.0 : static_cast<double>(found->second));
        }
        data.row(std::pow(10.0, static_cast<double>(high + 1) / bins_per_decade), 0);
        items.push_back(from_block(block, std::string("with fillsteps lc rgb '") + record_colours[k % record_colour_count] + "'"));
    }
    return "set title 'The latency distribution'\nset key outside right top noopaque nobox\nset logscale x\nset xrange [*:*]\nset yrange [0:*]\n"
           "set xlabel 'latency (ms)'\nset ylabel 'reads'\n" +
           plot_of(items);
}

std::string script_for(const std::vector<report_record>& records, picture_format format, int width, int height, data_blocks& data)
{
    const std::string size = std::to_string(width) + "," + std::to_string(height);
    std::string s = format == picture_format::png ? "set terminal pngcairo noenhanced size " + size + " font 'Sans,10'\n"
                                                  : "set terminal svg noenhanced size " + size + " font 'Sans,10' background '#ffffff'\n";
    // To standard output; the data's fields are tab-separated, none a comment.
    s += "set output\nset datafile separator \"\\t\"\nset datafile commentschars \"\"\n";
    s += "set multiplot layout 3,1 title 'seekrig-report'\n";
    // The panels one width, the keys of the first and last to their right.
    s += "set grid\nset lmargin at screen 0.08\nset rmargin at screen 0.80\nset key outside right top\n"
         "set style fill transparent solid 0.35 noborder\n";
    s += choreography(records.front(), data);
    s += seek_curves(records, data);
    s += distributions(records, data);
    return s + "unset multiplot\n";
}

bool write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A descriptor closed when it goes out of scope.
struct descriptor {
    int fd = -1;
    descriptor() = default;
    explicit descriptor(int f) : fd(f) {}
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    ~descriptor() { reset(); }
    void reset()
    {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// An anonymous file holding `text`, at a descriptor above the standard
// ones and 3, which the spawned gnuplot's are made from.
int anonymous_file(const char* name, std::string_view text)
{
    const int made = ::memfd_create(name, MFD_CLOEXEC);
    if (made < 0) return -1;
    const int fd = ::fcntl(made, F_DUPFD_CLOEXEC, 10);
    ::close(made);
    if (fd < 0) return -1;
    if (!write_all(fd, text) || ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// gnuplot's last line on standard error, shown, for the refusal.
std::string last_words(int fd)
{
    std::string text;
    char buffer[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::size_t start = text.rfind('\n');
    start = start == std::string::npos ? 0 : start + 1;
    while (start < text.size() && text[start] == ' ') ++start;
    return shown(std::string_view(text).substr(start, 200));
}

}  // namespace

std::string header_label(std::string_view text)
{
    const std::string plain = shown(text);
    std::string label;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const char c = plain[i];
        if (c == '"' || (c == ' ' && (i == 0 || i + 1 == plain.size()))) label += c == '"' ? "\\\\x22" : "\\\\x20";
        else if (c == '\\') label += "\\\\";
        else label += c;
    }
    return label;
}

bool draw_picture(const std::vector<report_record>& records, picture_format format, const std::string& path, int width,
                  int height, std::string& error)
{
    for (const report_record& r : records) {
        if (r.profile.all.reads == 0) {
            error = shown(r.path) + ": no read that succeeded, nothing to draw";
            return false;
        }
    }
    data_blocks data;
    const std::string script = script_for(records, format, width, height, data);
    const descriptor script_fd(anonymous_file("seekrig-report-script", script));
    const descriptor data_fd(anonymous_file("seekrig-report-data", data.text()));
    const descriptor said_fd(anonymous_file("seekrig-report-gnuplot-errors", ""));
    int pipe_fds[2];
    if (script_fd.fd < 0 || data_fd.fd < 0 || said_fd.fd < 0 || ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        error = std::string("gnuplot's input: ") + std::strerror(errno);
        return false;
    }
    descriptor picture(pipe_fds[0]), picture_end(pipe_fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, script_fd.fd, 0);
    posix_spawn_file_actions_adddup2(&actions, picture_end.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, said_fd.fd, 2);
    posix_spawn_file_actions_adddup2(&actions, data_fd.fd, 3);
    // gnuplot ends by SIGPIPE, as it would, should the report go away.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // -d: no initialisation file of the user's, so that a picture is the same everywhere.
    char gnuplot[] = "gnuplot", defaults[] = "-d";
    char* argv[] = {gnuplot, defaults, nullptr};
    pid_t pid;
    const int spawned = posix_spawnp(&pid, "gnuplot", &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    picture_end.reset();
    if (spawned != 0) {
        error = std::string("gnuplot: ") + std::strerror(spawned) + " (the pictures are drawn by gnuplot: package gnuplot-nox)";
        return false;
    }
    end_with_the_report(pid);
    auto gnuplot_status = [&] {
        // Waited for without reaping first, so that a signal's handler never
        // ends another process that took the number meanwhile.
        siginfo_t ended{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        end_with_the_report(0);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    };

    output_file out;
    if (!out.open(path, error)) {
        picture.reset();
        gnuplot_status();
        return false;
    }
    std::size_t drawn = 0;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(picture.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("gnuplot's picture: ") + std::strerror(errno);
            picture.reset();
            gnuplot_status();
            return false;
        }
        if (n == 0) break;
        if (!out.write(std::string_view(buffer, static_cast<std::size_t>(n)), error)) {
            picture.reset();
            gnuplot_status();
            return false;
        }
        drawn += static_cast<std::size_t>(n);
    }
    const int status = gnuplot_status();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || drawn == 0) {
        const std::string said = last_words(said_fd.fd);
        error = shown(path) + ": gnuplot could not draw the picture" + (said.empty() ? "" : " (" + said + ")");
        return false;
    }
    return out.commit(error);
}
