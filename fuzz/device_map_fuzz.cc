// SPDX-License-Identifier: MIT
// The device-map parser on arbitrary text: it never crashes; a refusal is
// one printable line "N: ..." whose N is the first line that does not
// parse; an accepted map holds sound drives.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "device_map.h"
#include "refusal_check.h"

namespace {

[[noreturn]] void fault(const char* what, const std::string& error)
{
    std::fprintf(stderr, "device map: %s (error: \"%s\")\n", what, error.c_str());
    std::abort();
}

// The text's first n lines, each with its newline.
std::string_view first_lines(std::string_view text, std::size_t n)
{
    std::size_t end = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t newline = text.find('\n', end);
        if (newline == std::string_view::npos) return text;
        end = newline + 1;
    }
    return text.substr(0, end);
}

std::size_t line_count(std::string_view text)
{
    std::size_t n = 0;
    for (char c : text) n += c == '\n';
    return n + (!text.empty() && text.back() != '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<drive_entry> drives;
    std::string error;
    const std::size_t lines = line_count(text);

    if (parse_device_map(text, drives, error)) {
        for (std::size_t i = 0; i < drives.size(); ++i) {
            const drive_entry& d = drives[i];
            if (d.line < 1 || static_cast<std::size_t>(d.line) > lines) fault("a drive names a line outside the map", "");
            if (i > 0 && d.line <= drives[i - 1].line) fault("drives out of line order", "");
            for (std::size_t j = 0; j < i; ++j) {
                if (drives[j].number == d.number) fault("a drive number mapped twice", "");
            }
            if (!d.simulated && (d.path.empty() || d.sector_size == 0)) fault("an image without a path or sector size", "");
            if (d.paced && d.delay_microseconds != 0) fault("both delay= and pace=", "");
            for (const bad_range& b : d.bad) {
                if (b.first > b.last) fault("a bad range backwards", "");
            }
        }
        return 0;
    }

    const std::size_t number = refused_line(error, lines, fault);

    // Everything before the named line parses; the named line is refused
    // with the same words.
    std::vector<drive_entry> again;
    std::string before_error;
    if (!parse_device_map(first_lines(text, number - 1), again, before_error)) {
        fault("the lines before the named one are refused too", error);
    }
    again.clear();
    std::string through_error;
    if (parse_device_map(first_lines(text, number), again, through_error) || through_error != error) {
        fault("the named line alone does not give the refusal", error);
    }
    return 0;
}
