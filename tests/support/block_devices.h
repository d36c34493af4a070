// SPDX-License-Identifier: MIT
// Block devices made for the length of a test: a read-only loop device
// over an image, a read-only device-mapper device from a table. They are
// the machine's to give: where one cannot be made, the maker says why and
// the test skips with that reason.
#ifndef SEEKRIG_TESTS_BLOCK_DEVICES_H
#define SEEKRIG_TESTS_BLOCK_DEVICES_H

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "process_runner.h"

// The path of a system tool, or "" when the machine has none.
inline std::string find_tool(const std::string& name)
{
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// A read-only loop device over an image, detached when it goes.
class loop_device {
public:
    static std::unique_ptr<loop_device> attach(const std::string& image, int sector_size, std::string& why)
    {
        const std::string losetup = find_tool("losetup");
        if (losetup.empty() || ::access("/dev/loop-control", F_OK) != 0) {
            why = "this machine has no loop devices";
            return nullptr;
        }
        process_run run;
        run.arguments = {"-f", "--show", "-r", "--sector-size", std::to_string(sector_size), image};
        const process_result r = run_process(losetup, run);
        if (r.exit_status != 0 || r.out.empty()) {
            why = "losetup cannot attach a loop device here: " + r.err;
            return nullptr;
        }
        return std::unique_ptr<loop_device>(new loop_device(losetup, r.out.substr(0, r.out.find('\n'))));
    }
    ~loop_device()
    {
        process_run run;
        run.arguments = {"-d", path};
        run_process(losetup_, run);
    }
    loop_device(const loop_device&) = delete;
    loop_device& operator=(const loop_device&) = delete;

    // Makes the device take up the backing file's present size.
    bool refresh_capacity()
    {
        process_run run;
        run.arguments = {"-c", path};
        return run_process(losetup_, run).exit_status == 0;
    }
    // Reads completed and 512-byte sectors read, from the device's stat.
    std::pair<uint64_t, uint64_t> read_counts() const
    {
        std::ifstream stat("/sys/block/" + path.substr(path.rfind('/') + 1) + "/stat");
        uint64_t reads = 0, merged = 0, sectors = 0;
        stat >> reads >> merged >> sectors;
        return {reads, sectors};
    }
    // The counts once nothing else (a udev probe of the new device) reads it.
    std::pair<uint64_t, uint64_t> settled_read_counts() const
    {
        auto counts = read_counts();
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const auto again = read_counts();
            if (again == counts) break;
            counts = again;
        }
        return counts;
    }

    const std::string path;

private:
    loop_device(std::string losetup, std::string device) : path(std::move(device)), losetup_(std::move(losetup)) {}
    std::string losetup_;
};

// A read-only device-mapper device made from `table`, removed when it
// goes; its path is /dev/mapper/NAME.
class mapped_device {
public:
    static std::unique_ptr<mapped_device> create(const std::string& name, const std::string& table, std::string& why)
    {
        const std::string dmsetup = find_tool("dmsetup");
        if (dmsetup.empty() || ::access("/dev/mapper/control", F_OK) != 0) {
            why = "this machine has no device-mapper";
            return nullptr;
        }
        process_run create;
        create.arguments = {"create", name, "--readonly", "--table", table};
        const process_result made = run_process(dmsetup, create);
        if (made.exit_status != 0) {
            why = "device-mapper is not usable here: " + made.err.substr(0, made.err.find('\n'));
            return nullptr;
        }
        return std::unique_ptr<mapped_device>(new mapped_device(dmsetup, name));
    }
    ~mapped_device()
    {
        process_run remove;
        remove.arguments = {"remove", name_};
        run_process(dmsetup_, remove);
    }
    mapped_device(const mapped_device&) = delete;
    mapped_device& operator=(const mapped_device&) = delete;

    const std::string path;

private:
    mapped_device(std::string dmsetup, std::string name)
        : path("/dev/mapper/" + name), dmsetup_(std::move(dmsetup)), name_(std::move(name))
    {
    }
    std::string dmsetup_;
    std::string name_;
};

#endif
