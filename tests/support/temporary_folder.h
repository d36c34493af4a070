// SPDX-License-Identifier: MIT
// A folder of a test's own under the temporary folder ($TMPDIR, else /tmp),
// removed with all it holds when the object goes: at the end of its scope,
// or at exit for one kept in a static, whether the test passed or failed.
#ifndef SEEKRIG_TESTS_TEMPORARY_FOLDER_H
#define SEEKRIG_TESTS_TEMPORARY_FOLDER_H

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// Makes a new folder PARENT/PREFIX-XXXXXX, mode 0700 (mkdtemp), and gives
// its path; throws std::runtime_error with the reason when it cannot.
inline std::string make_own_folder(const std::string& parent, const std::string& prefix)
{
    const std::string pattern = parent + "/" + prefix + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    return name.data();
}

class temporary_folder {
public:
    // A new folder named PREFIX-XXXXXX under the temporary folder.
    explicit temporary_folder(const std::string& prefix)
    {
        const char* base = std::getenv("TMPDIR");
        path_ = make_own_folder(base && *base ? base : "/tmp", prefix);
    }
    // Only the process that made the folder removes it: a child forked by a
    // test that leaves through exit() runs this destructor too.
    ~temporary_folder()
    {
        if (::getpid() != owner_) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    temporary_folder(const temporary_folder&) = delete;
    temporary_folder& operator=(const temporary_folder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    pid_t owner_ = ::getpid();
};

#endif
