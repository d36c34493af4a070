// SPDX-License-Identifier: MIT
// seekrig-report as a process: what it writes besides the summary (the
// picture, the JSON) and the outputs that cannot be written: refused
// before anything, or left as they were.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "printable.h"
#include "process_runner.h"
#include "ramfs_mount.h"
#include "record_format.h"
#include "report_fixtures.h"
#include "report_checks.h"
#include "sanitized.h"

extern char** environ;

namespace {

// The JSON for scripts: its format's version, the report's version and
// command line, and for each record the drive it names, whether the run
// is whole (null where the record does not say), where it ended, and the
// failed sectors. `--json -` writes it alone to standard output, and `-`
// as a record is standard input; `--json=FILE` is `--json FILE`.
TEST(Report, TheJsonSaysWhatMadeItAndWhereTheReadsFailed)
{
    const std::string cut = write_temp_file("cut.csv", named_record("9"));
    const std::string old = write_temp_file("old.csv", hand_made);
    process_run run;
    run.arguments = {"--json", "-", "-", old};
    run.input_path = cut;
    const process_result r = run_process(SEEKRIG_REPORT_BINARY, run);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.front(), '{') << r.out;  // the JSON alone: no summary
    const std::string json = write_temp_file("out.json", r.out);
    const struct {
        const char* expression;
        std::string value;
    } keys[] = {
        {"d['format_version']", "2"},
        {"(d['tool'], d['tool_version'])", std::string("('seekrig-report', '") + SEEKRIG_VERSION + "')"},
        {"d['command_line'][1:]", "['--json', '-', '-', '" + old + "']"},
        {"[r['record'] for r in d['records']]", "['-', '" + old + "']"},
        {"d['records'][0]['drive']",
         "{'number': '0x81', 'store': 'a,b \"disk\".img', 'sector_size': 512, 'sector_count': 10001, 'seekrig_version': '1.0', "
         "'started': '2027-01-01T00:00:00Z', 'moves_per_pass': 9, 'passes_asked': 1}"},
        {"(d['records'][0]['complete'], d['records'][0]['ended_at'])", "(False, {'pass': 1, 'move': 5})"},
        {"d['records'][0]['failed_sectors']",
         "[{'first': 0, 'last': 0, 'reads': 1, 'statuses': ['10']}, {'first': 5000, 'last': 5100, 'reads': 2, 'statuses': ['04', '10']}]"},
        {"(d['records'][1]['drive'], d['records'][1]['complete'], 'ended_at' in d['records'][1])", "(None, None, False)"},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.expression);
        const process_result value = python_on_json(json, k.expression);
        EXPECT_EQ(value.exit_status, 0) << value.err;
        EXPECT_EQ(value.out, k.value);
    }

    // --json=FILE, beside the summary on standard output.
    const std::string file = temp_path("equals.json");
    ::unlink(file.c_str());
    const process_result equals = run_report({"--json=" + file, write_temp_file("whole.csv", named_record("5"))});
    ASSERT_EQ(equals.exit_status, 0) << equals.err;
    EXPECT_EQ(equals.out.rfind("record: ", 0), 0u) << equals.out;
    const process_result whole = python_on_json(file, "d['records'][0]['complete']");
    EXPECT_EQ(whole.out, "True") << whole.err;
}

// The pictures: a PNG of the size asked, which libpng decodes whole; an
// SVG; two records drawn over each other.
TEST(Report, DrawsAValidPngOfTheSizeAskedAndAnSvg)
{
    const std::string record = write_temp_file("picture.csv", hand_made);
    const std::string png = temp_path("picture.png");
    const std::string svg = temp_path("picture.svg");
    const process_result r = run_report({record, "--png", png, "--svg", svg, "--size", "640x480"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(png_size(png), std::make_pair(png_uint_32{640}, png_uint_32{480}));
    const std::string drawn = slurp(svg);
    EXPECT_NE(drawn.find("<svg"), std::string::npos);
    EXPECT_NE(drawn.find("width=\"640\""), std::string::npos);

    const std::string both = temp_path("both.png");
    const process_result two = run_report({record, write_temp_file("other.csv", hand_made), "--png", both});
    ASSERT_EQ(two.exit_status, 0) << two.err;
    EXPECT_EQ(png_size(both), std::make_pair(png_uint_32{1000}, png_uint_32{1200}));
    EXPECT_EQ(std::count(two.out.begin(), two.out.end(), '\n'), 2 * std::count(r.out.begin(), r.out.end(), '\n') + 1);

    const process_result nowhere = run_report({record, "--png", temp_path("no-such-folder/x.png")});
    EXPECT_EQ(nowhere.exit_status, 1);
    EXPECT_EQ(nowhere.err, "seekrig-report: " + temp_path("no-such-folder/x.png") + ": No such file or directory\n");
}

// What the report writes to is a new or regular file or a pipe; else one
// line, status 1, before any summary, and the record as it was.
TEST(ReportOutputs, WhatCannotTakeAnOutputIsRefusedBeforeAnything)
{
    const std::string folder = fresh_folder("refused");
    const std::string record = folder + "/r.csv";
    ASSERT_TRUE(std::ofstream(record) << hand_made);
    const struct {
        std::string option, path, error;
    } cases[] = {
        {"--png", "/dev/full", "/dev/full: not a regular file or a pipe (a character device)"},
        {"--json", "/dev/full", "/dev/full: not a regular file or a pipe (a character device)"},
        {"--svg", "/dev/null", "/dev/null: not a regular file or a pipe (a character device)"},
        {"--png", folder, folder + ": Is a directory"},
        {"--png", record, record + ": a record that the report reads, not written over"},
        {"--json", folder + "/../" + folder.substr(folder.rfind('/') + 1) + "/r.csv",
         folder + "/../" + folder.substr(folder.rfind('/') + 1) + "/r.csv: a record that the report reads, not written over"},
        {"--svg", folder + "/no-such-folder/x.svg", folder + "/no-such-folder/x.svg: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option + " " + c.path);
        const process_result r = run_report({record, c.option, c.path});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "seekrig-report: " + c.error + "\n");
        EXPECT_EQ(slurp(record), hand_made);
    }
    EXPECT_EQ(names_in(folder), std::set<std::string>{"r.csv"});
}

// The summary for scripts sent to the report's own standard output, a
// file, by /dev/stdout or by the file's name: written there after the
// printed summary, which it does not replace.
TEST(ReportOutputs, AnOutputThatIsStandardOutputFollowsTheSummary)
{
    const std::string folder = fresh_folder("own-output");
    const std::string record = folder + "/r.csv";
    ASSERT_TRUE(std::ofstream(record) << hand_made);
    const std::string json = folder + "/s.json";
    const process_result apart = run_report({record, "--json", json});
    ASSERT_EQ(apart.exit_status, 0) << apart.err;
    const std::string out = folder + "/out.txt";
    for (const std::string& name : {std::string("/dev/stdout"), out}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(std::ofstream(out) << "what was there before");
        process_result r;
        {
            process_run run;
            run.arguments = {record, "--json", name};
            run.output_path = out;
            r = run_process(SEEKRIG_REPORT_BINARY, run);
        }
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The same summary, but for the output's name in its command line.
        std::string expected = slurp(json);
        const std::size_t named = expected.find('"' + json + '"');
        ASSERT_NE(named, std::string::npos);
        expected.replace(named + 1, json.size(), name);
        EXPECT_EQ(slurp(out), apart.out + expected);
        EXPECT_EQ(names_in(folder), (std::set<std::string>{"r.csv", "s.json", "out.txt"}));
    }
}

// A file that is there is replaced only where a shell's `>` would write
// it, and keeps its group; a symbolic link to nothing is refused, not
// replaced by a file of its own name.
TEST(ReportOutputs, AnOutputIsReplacedOnlyAsAShellsRedirectWouldWriteIt)
{
    const std::string folder = fresh_folder("replaced");
    const std::string record = folder + "/r.csv";
    ASSERT_TRUE(std::ofstream(record) << hand_made);

    const std::string grouped = folder + "/grouped.json";
    ASSERT_TRUE(std::ofstream(grouped) << "the summary before");
    ASSERT_EQ(::chown(grouped.c_str(), static_cast<uid_t>(-1), 4321), 0);
    ASSERT_EQ(::chmod(grouped.c_str(), 0640), 0);
    const process_result kept = run_report({record, "--json", grouped});
    EXPECT_EQ(kept.exit_status, 0) << kept.err;
    struct stat st;
    ASSERT_EQ(::stat(grouped.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, 4321u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(slurp(grouped), "the summary before");

    const std::string link = folder + "/dangling.json";
    ASSERT_EQ(::symlink("nothing-here.json", link.c_str()), 0);
    const process_result dangling = run_report({record, "--json", link});
    EXPECT_EQ(dangling.exit_status, 1);
    EXPECT_EQ(dangling.out, "");
    EXPECT_EQ(dangling.err, "seekrig-report: " + link + ": a symbolic link to nothing; a file is made new only under its own name\n");
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A read-only file, in a folder that anyone may write, for a user
    // whom its mode does not let write it.
    // Beside the test's own folder, which another user may not enter.
    const char* tmpdir = std::getenv("TMPDIR");
    std::string shared = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/seekrig-report-read-only-XXXXXX";
    ASSERT_NE(::mkdtemp(shared.data()), nullptr);
    const std::string open_folder = shared;
    ASSERT_EQ(::chmod(open_folder.c_str(), 0777), 0);
    const std::string readable = open_folder + "/r.csv", read_only = open_folder + "/read-only.json";
    ASSERT_TRUE(std::ofstream(readable) << hand_made);
    ASSERT_TRUE(std::ofstream(read_only) << "the summary before");
    ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);
    const std::string setpriv = "/usr/bin/setpriv";
    if (::access(setpriv.c_str(), X_OK) == 0 && ::geteuid() == 0) {
        process_run run;
        run.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", SEEKRIG_REPORT_BINARY, readable, "--json", read_only};
        const process_result refused = run_process(setpriv, run);
        // 126 or 127: the build's folder is closed to that user.
        if (refused.exit_status == 126 || refused.exit_status == 127) std::printf("skipped the read-only file: %s", refused.err.c_str());
        else EXPECT_EQ(refused.exit_status, 1);
        if (refused.exit_status != 126 && refused.exit_status != 127) {
            EXPECT_EQ(refused.out, "");
            EXPECT_EQ(refused.err, "seekrig-report: " + read_only + ": Permission denied\n");
        }
        EXPECT_EQ(slurp(read_only), "the summary before");
    } else {
        std::printf("skipped the read-only file: no setpriv, or not root to run as another user\n");
    }
    for (const std::string& name : names_in(open_folder)) ::unlink((open_folder + "/" + name).c_str());
    ::rmdir(open_folder.c_str());
}

// A file system that fills up while the picture or the summary is
// written: one line, status 1, the file that was there as it was, a new
// name not made, and no temporary left.
TEST(ReportOutputs, AFullFileSystemLeavesWhatWasThere)
{
    const scratch_mount small(temp_path("report-tmpfs"), "tmpfs", "size=16k,mode=0700");
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (" << small.failure() << "): not root?";
    const std::string record = write_temp_file("full.csv", hand_made);
    const std::string kept = small.path() + "/kept.png";
    ASSERT_TRUE(std::ofstream(kept) << "the picture before");
    // A summary of about 1.5 KB does not fit in what this leaves.
    const std::string filler = small.path() + "/filler";
    ASSERT_TRUE(std::ofstream(filler) << std::string(16384 - 4096 - 1024, 'f'));
    const struct {
        std::string option, path;
    } cases[] = {
        {"--png", kept}, {"--svg", small.path() + "/new.svg"}, {"--json", small.path() + "/new.json"}, {"--json", kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option + " " + c.path);
        const process_result r = run_report({record, c.option, c.path});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, "seekrig-report: " + c.path + ": No space left on device\n");
        EXPECT_EQ(slurp(kept), "the picture before");
        EXPECT_EQ(names_in(small.path()), (std::set<std::string>{"kept.png", "filler"}));
    }
}

// A gnuplot that is missing, fails, or draws nothing: one line, status 1,
// the picture that was there as it was and no temporary beside it.
TEST(ReportOutputs, AGnuplotThatCannotDrawLeavesThePictureThatWasThere)
{
    const struct {
        const char* gnuplot;  // the script on the PATH as gnuplot; none when null
        std::string error;
    } cases[] = {
        {nullptr, "gnuplot: No such file or directory (the pictures are drawn by gnuplot: package gnuplot-nox)"},
        {"#!/bin/sh\nprintf 'half a picture'\necho 'line 3: out of ink' >&2\nexit 1\n",
         "PICTURE: gnuplot could not draw the picture (line 3: out of ink)"},
        {"#!/bin/sh\nexit 0\n", "PICTURE: gnuplot could not draw the picture"},
        {"#!/bin/sh\nprintf 'half a picture'\nkill -9 $$\n", "PICTURE: gnuplot could not draw the picture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const std::string folder = fresh_folder("gnuplot");
        const std::string bin = folder + "/bin";
        ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
        if (c.gnuplot) {
            ASSERT_TRUE(std::ofstream(bin + "/gnuplot") << c.gnuplot);
            ASSERT_EQ(::chmod((bin + "/gnuplot").c_str(), 0700), 0);
        }
        const std::string picture = folder + "/p.png";
        ASSERT_TRUE(std::ofstream(picture) << "the picture before");
        ASSERT_TRUE(std::ofstream(folder + "/r.csv") << hand_made);
        const process_result r = run_report_in(folder, {"r.csv", "--png", "p.png"}, {"PATH=" + bin});
        EXPECT_EQ(r.exit_status, 1);
        std::string error = c.error;
        if (error.rfind("PICTURE", 0) == 0) error.replace(0, 7, "p.png");
        EXPECT_EQ(r.err, "seekrig-report: " + error + "\n");
        EXPECT_EQ(slurp(picture), "the picture before");
        EXPECT_EQ(names_in(folder), (std::set<std::string>{"bin", "p.png", "r.csv"}));
    }
}

// A picture to a FIFO is written into it as it stands; one through a
// symbolic link replaces the file linked to and keeps the link.
TEST(ReportOutputs, APipeTakesThePictureAndALinkIsKept)
{
    const std::string folder = fresh_folder("pipe");
    const std::string record = folder + "/r.csv";
    ASSERT_TRUE(std::ofstream(record) << hand_made);
    const std::string fifo = folder + "/p.svg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string drawn;
    std::thread reader([&] { drawn = slurp(fifo); });
    const process_result r = run_report({record, "--svg", fifo});
    reader.join();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(drawn.find("<svg"), std::string::npos);
    EXPECT_NE(drawn.find("</svg>", drawn.size() - 10), std::string::npos);

    const std::string real = folder + "/real.png", link = folder + "/link.png";
    ASSERT_TRUE(std::ofstream(real) << "the picture before");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(::symlink("real.png", link.c_str()), 0);
    const process_result linked = run_report({record, "--png", link, "--size", "100x100"});
    EXPECT_EQ(linked.exit_status, 0) << linked.err;
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(png_size(real), std::make_pair(png_uint_32{100}, png_uint_32{100}));
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"r.csv", "p.svg", "real.png", "link.png"}));
}

// A signal that ends a process, sent to the report alone while gnuplot
// draws, ends the report as it would, the picture that was there as it
// was, no temporary left, and gnuplot ended with it, not left running.
TEST(ReportOutputs, ASignalWhileDrawingLeavesNoTemporaryAndNoGnuplot)
{
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGRTMIN}) {
        SCOPED_TRACE(strsignal(signal_number));
        const std::string folder = fresh_folder("signal");
        const std::string bin = folder + "/bin";
        ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
        ASSERT_TRUE(std::ofstream(bin + "/gnuplot") << "#!/bin/sh\necho $$ >'" + folder + "/gnuplot.pid'\nprintf 'half a picture'\nexec /bin/sleep 60\n");
        ASSERT_EQ(::chmod((bin + "/gnuplot").c_str(), 0700), 0);
        ASSERT_TRUE(std::ofstream(folder + "/r.csv") << hand_made);
        ASSERT_TRUE(std::ofstream(folder + "/p.png") << "the picture before");

        const std::string path = "PATH=" + bin;
        std::vector<std::string> arguments = {SEEKRIG_REPORT_BINARY, folder + "/r.csv", "--png", folder + "/p.png"};
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp = {const_cast<char*>(path.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setpgroup(&attributes, 0);  // its own group, gnuplot's sleep in it
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        // The temporary is there once the half picture has come through.
        auto temporary = [&] {
            for (const std::string& name : names_in(folder)) {
                if (name.rfind(".seekrig-report-", 0) == 0 && slurp(folder + "/" + name) == "half a picture") return true;
            }
            return false;
        };
        for (int tries = 0; tries < 1000 && !temporary(); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(temporary());
        const pid_t gnuplot = std::atoi(slurp(folder + "/gnuplot.pid").c_str());
        ASSERT_GT(gnuplot, 0);
        ASSERT_EQ(::kill(pid, signal_number), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        // Ended, or a zombie that init has yet to reap.
        auto running = [&] {
            const std::string stat = slurp("/proc/" + std::to_string(gnuplot) + "/stat");
            const std::size_t state = stat.rfind(')');
            return state != std::string::npos && stat.size() > state + 2 && stat[state + 2] != 'Z';
        };
        for (int tries = 0; tries < 500 && running(); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(running()) << "gnuplot runs on after the report";
        ::kill(-pid, SIGKILL);
        EXPECT_EQ(slurp(folder + "/p.png"), "the picture before");
        EXPECT_EQ(names_in(folder), (std::set<std::string>{"bin", "gnuplot.pid", "p.png", "r.csv"}));
    }
}

// --json: a document python3's json.tool takes, holding for each record
// every figure the text shows, to the text's rounding.
TEST(ReportJson, TheSummaryForScriptsHoldsEveryFigureOfTheText)
{
    const std::string folder = fresh_folder("json");
    const std::string with_curve = folder + "/curve.csv", without = folder + "/cached.csv";
    ASSERT_TRUE(std::ofstream(with_curve) << hand_made << "11,scatter,0,0,1,1000000.000,100000.000,00\n"
                                          << "12,scatter,0.25,2500,1,1100000.000,50.000,00\n");
    ASSERT_TRUE(std::ofstream(without) << header << "\n1,grow,0,0,1,0.000,50.000,00\n2,grow,1,10000,1,100.000,60.000,00\n"
                                       << "3,grow,0.5,5000,1,200.000,40.000,00\n");
    const std::string json = folder + "/s.json";
    const process_result r = run_report({with_curve, without, "--json", json});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    process_run tool;
    tool.arguments = {"-m", "json.tool", json};
    const process_result valid = run_process("/usr/bin/python3", tool);
    EXPECT_EQ(valid.exit_status, 0) << valid.err;

    const std::size_t split = r.out.find("\n\n");
    ASSERT_NE(split, std::string::npos);
    const std::string texts[] = {r.out.substr(0, split + 1), r.out.substr(split + 2)};
    // The text's line, and the JSON's expression for its figure.
    const struct {
        std::string line, expression;
        double rounding;
    } figures[] = {
        {"moves", "r['moves']", 0},
        {"failed reads", "r['failed_reads']", 0},
        {"total time", "r['total_time_s']", 0.0005},
        {"reads per second", "r['reads_per_second']", 0.05},
        {"drive span", "r['drive_span_sectors']", 0},
        {"reads too fast to have moved heads (under 0.1 ms, from a cache)", "r['cache_hits']", 0},
    };
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const std::string r_of = "d['records'][" + std::to_string(k) + "]";
        auto value = [&](const std::string& expression) {
            std::string e = expression;
            for (std::size_t at; (at = e.find("r[")) != std::string::npos;) e.replace(at, 1, r_of);
            const process_result got = python_on_json(json, e);
            EXPECT_EQ(got.exit_status, 0) << got.err;
            return got.out;
        };
        const std::string& text = texts[k];
        EXPECT_EQ("record: " + value("r['record']") + "\n", text.substr(0, text.find('\n') + 1));
        for (const auto& f : figures) EXPECT_NEAR(std::stod(value(f.expression)), figure(text, f.line), f.rounding + 1e-12) << f.line;
        EXPECT_EQ(std::stod(value("r['travelling_moves']")), std::stod(text.substr(text.rfind(" of ") + 4)));
        // The latency table, a row a phase: reads, median, p90, p99, max.
        const std::string table = value("'\\n'.join('%s %d %.4f %.4f %.4f %.4f' % (p['phase'], p['reads'], p['median_ms'], p['p90_ms'],"
                                        " p['p99_ms'], p['max_ms']) for p in [dict(r['latency'], phase='all')] + r['phases'])");
        std::string from_text;
        for (const std::string& line : lines_of(text)) {
            std::istringstream in(line);
            std::string name, reads, median, p90, p99, max;
            if (line.rfind("  ", 0) == 0 && (in >> name >> reads >> median >> p90 >> p99 >> max) && name != "phase") {
                from_text += (from_text.empty() ? "" : "\n") + name + " " + reads + " " + median + " " + p90 + " " + p99 + " " + max;
            }
        }
        EXPECT_EQ(table, from_text);
        const std::string still = value("'moves that do not travel: %d, median latency %.4f ms' % (r['still_moves'], r['still_median_ms'])");
        EXPECT_NE(text.find("\n" + still + "\n"), std::string::npos) << still;
        if (value("r['seek_profile']['found']") == "True") {
            const std::string fit = value(
                "'seek profile over %d travelling moves: latency - %.4f ms = %.4f ms + %.4f ms * sqrt(distance)' % "
                "(r['seek_profile']['moves'], r['still_median_ms'], r['seek_profile']['a_ms'], r['seek_profile']['b_ms'])");
            EXPECT_NE(text.find("\n" + fit + "\n"), std::string::npos) << fit;
            EXPECT_EQ(std::stod(value("r['seek_profile']['stragglers']")), figure(text, "stragglers left out of the fit"));
            EXPECT_NEAR(std::stod(value("r['seek_profile']['track_to_track_ms']")), figure(text, "track-to-track"), 0.00005);
            EXPECT_NEAR(std::stod(value("r['seek_profile']['full_stroke_ms']")), figure(text, "full stroke"), 0.00005);
        } else {
            EXPECT_NE(text.find("\nseek profile: no seek curve: " + value("r['seek_profile']['why_not']") + "\n"), std::string::npos);
        }
    }
    EXPECT_EQ(python_on_json(json, "[r['seek_profile']['found'] for r in d['records']]").out, "[True, False]");
}

// The picture marks every failed read, on the choreography and on the
// seek curve, and draws every read whose distance is known: one above
// the panel's top lies on its top edge, counted in the key. Past ten
// phases, the tenth colour is the rest's.
TEST(ReportPicture, FailedReadsAreMarkedAndNoReadIsClippedOff)
{
    const std::string folder = fresh_folder("picture");
    // hand_made (its failed read of 50 ms), 100 reads that do not travel,
    // a straggler of 100 ms far over the top, a failed read of 200 ms
    // (over it too, as the one of 50 ms) and one of 3 ms.
    std::string text = hand_made;
    for (int move = 11; move <= 110; ++move) text += std::to_string(move) + ",scatter,0.5,5000,1," + std::to_string(move) + "00000.000,2000.000,00\n";
    text += "111,scatter,0,0,1,20000000.000,100000.000,00\n"
            "112,scatter,0.5,5000,1,21000000.000,200000.000,80\n"
            "113,scatter,0.5,5000,1,22000000.000,3000.000,04\n";
    ASSERT_TRUE(std::ofstream(folder + "/r.csv") << text);
    const process_result r = run_report_in(folder, {"r.csv", "--svg", "r.svg"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::string svg = slurp(folder + "/r.svg");
    const auto points = svg_points(svg);
    auto count = [&](const char* symbol, const char* colour) {
        const auto found = points.find({symbol, colour});
        return found == points.end() ? std::size_t{0} : found->second;
    };
    // Black crosses (pt 2): the three failed reads on the choreography and
    // on the seek curve, and a sample in each key.
    EXPECT_EQ(count("gpPt1", "0,0,0"), 3u + 3u + 2u);
    // The reads that succeeded after the first, 109, in the record's
    // colour: filled circles (pt 7) within the panel and a triangle (pt 9)
    // on its top, and a sample of each in the key.
    EXPECT_EQ(count("gpPt6", "0,71,171"), 108u + 1u);
    EXPECT_EQ(count("gpPt8", "0,71,171"), 1u + 1u);
    const std::vector<std::string> texts = svg_texts(svg);
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return std::regex_match(t, std::regex(R"(r\.csv, 1 read above [0-9.]+ ms on the top edge)"));
    }));
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return std::regex_match(t, std::regex(R"(failed reads: r\.csv, 2 above [0-9.]+ ms on the top edge)"));
    }));
    EXPECT_TRUE(has_text(texts, "failed reads"));

    std::string phased = header + "\n";
    for (int i = 1; i <= 12; ++i) phased += std::to_string(i) + ",phase" + std::to_string(i) + ",0.5,5000,1," + std::to_string(i) + "000.000,2000.000,00\n";
    ASSERT_TRUE(std::ofstream(folder + "/phased.csv") << phased);
    const process_result many = run_report_in(folder, {"phased.csv", "--svg", "phased.svg"});
    ASSERT_EQ(many.exit_status, 0) << many.err;
    const std::vector<std::string> keys = svg_texts(slurp(folder + "/phased.svg"));
    EXPECT_TRUE(has_text(keys, "phase9"));
    EXPECT_FALSE(has_text(keys, "phase10"));
    EXPECT_TRUE(has_text(keys, "the other 3 phases"));
}

}  // namespace
