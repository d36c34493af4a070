// SPDX-License-Identifier: MIT
#include "process_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "temporary_folder.h"

// Starts a program with its standard streams tied to files, waits for it, and turns what the files
// hold into strings. Using files rather than pipes means that a child with much to say cannot
// block on a full pipe while the parent sits in waitpid(). run_process() builds the arguments,
// environment and stream actions, and leans on write_temp_file() for standard input and slurp()
// for the captures. Its file names carry the pid and a counter, which keeps one run's files apart
// from another's.
extern char** environ;

// The test process's own folder, made at the first use and removed with
// all it holds when the process exits.
const std::string& temp_folder()
{
    static const temporary_folder folder("seekrig-test");
    return folder.path();
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string write_temp_file(const std::string& name, const std::string& text)
{
    const std::string path = temp_folder() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

// A final newline ends the last line rather than opening an empty one: "a\n\nb\n" gives "a", ""
// and "b", and empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

process_result run_process(const std::string& program, const process_run& run)
{
    static int serial = 0;
    const std::string tag = std::to_string(getpid()) + "-" + std::to_string(++serial);
    const std::string out_path = temp_folder() + "/out-" + tag;
    const std::string err_path = temp_folder() + "/err-" + tag;
    std::string in_path = "/dev/null";
    if (run.input) in_path = write_temp_file("in-" + tag, *run.input);
    // When both are set, input_path wins over input.
    if (run.input_path) in_path = *run.input_path;

    // Keyed by name, so an entry from the run replaces the inherited one instead of standing
    // beside it as a duplicate.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::size_t eq = entry.find('=');
        env[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
    }
    for (const std::string& entry : run.environment) {
        const std::size_t eq = entry.find('=');
        if (eq == std::string::npos) env.erase(entry);
        else env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : run.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // These pointers go into the strings of env_text, which must stay unchanged until the spawn is
    // done.
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (run.input_closed) posix_spawn_file_actions_addclose(&actions, 0);
    else posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
    // A caller's output_path is opened without O_CREAT, so it has to exist already. Closed or sent
    // there, the stream leaves no capture file, and slurp() then gives an empty string. Standard
    // error below works the same way.
    if (run.output_closed) posix_spawn_file_actions_addclose(&actions, 1);
    else if (run.output_path) posix_spawn_file_actions_addopen(&actions, 1, run.output_path->c_str(), O_WRONLY, 0);
    else posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (run.error_closed) posix_spawn_file_actions_addclose(&actions, 2);
    else if (run.error_path) posix_spawn_file_actions_addopen(&actions, 2, run.error_path->c_str(), O_WRONLY, 0);
    else posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn() returns the error number itself, so the message is made from that and not from
    // errno.
    if (spawned != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    process_result result;
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return result;
}
