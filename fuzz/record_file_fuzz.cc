// SPDX-License-Identifier: MIT
// The report's record reader on arbitrary text: it never crashes; a
// refusal is one printable line "N: ..." whose N is a line of the text; an
// accepted record numbers its moves from 1 without a gap, its positions
// from 0 to 1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "record_file.h"
#include "refusal_check.h"

namespace {

[[noreturn]] void fault(const char* what, const std::string& error)
{
    std::fprintf(stderr, "record: %s (error: \"%s\")\n", what, error.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<record_row> rows;
    std::string error;
    if (parse_record(text, rows, error)) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].move != i + 1) fault("moves not numbered from 1 without a gap", "");
            if (rows[i].position && !(*rows[i].position >= 0.0 && *rows[i].position <= 1.0)) fault("a position outside 0 to 1", "");
            if (!(rows[i].latency_us >= 0) || !(rows[i].start_us >= 0)) fault("a time below 0", "");
        }
        return 0;
    }
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    refused_line(error, lines, fault);
    return 0;
}
