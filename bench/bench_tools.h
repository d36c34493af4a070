// SPDX-License-Identifier: MIT
// What the benchmarks that time whole processes share: a monotonic clock,
// a tool found on PATH (or in the system folders), and a quantile of
// measured figures, a folder of a run's own.
#ifndef SEEKRIG_BENCH_TOOLS_H
#define SEEKRIG_BENCH_TOOLS_H

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "temporary_folder.h"

inline uint64_t now_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(t.tv_nsec);
}

// The path of the program `name` on PATH, then in the system's folders
// (losetup lives in /usr/sbin, outside a user's PATH); "" when none.
inline std::string find_tool(const std::string& name)
{
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/usr/bin:/sbin";
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    }
    return "";
}

// The q-quantile of v (0 to 1), interpolated between the nearest ranks.
inline double quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    const double at = q * static_cast<double>(v.size() - 1);
    const std::size_t low = static_cast<std::size_t>(at);
    const std::size_t high = std::min(low + 1, v.size() - 1);
    return v[low] + (v[high] - v[low]) * (at - static_cast<double>(low));
}

// A new folder NAME-XXXXXX of this run's own inside `folder`, so that two
// benchmarks at once in one folder (/dev/shm is the whole machine's) never
// take each other's files; the caller removes it. Ends the benchmark with
// one line on standard error when it cannot be made.
inline std::string own_folder(const std::string& folder, const std::string& name)
{
    try {
        return make_own_folder(folder, name);
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
        std::exit(1);
    }
}

#endif
