// SPDX-License-Identifier: MIT
// The report's record reader on arbitrary text: it never crashes; a
// refusal is one printable line "N: ..." whose N is a line of the text; an
// accepted record numbers its moves from 1 without a gap (each pass's,
// the passes from 1, in a record of passes), its positions
// from 0 to 1, no field past its bound; and the text given in pieces (as
// a pipe gives it) reads as the text given whole; a first line that is
// no header of the record's format is refused.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "record_file.h"
#include "record_format.h"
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
    const bool accepted = parse_record(text, rows, error);

    // The same text in pieces of 1 to 7 bytes, their sizes from the text.
    std::vector<record_row> piecewise_rows;
    std::string piecewise_error;
    record_reader reader(piecewise_rows);
    bool piecewise = true;
    for (std::size_t at = 0; at < size && piecewise;) {
        const std::size_t piece = std::min<std::size_t>(1 + data[at] % 7, size - at);
        piecewise = reader.feed(text.substr(at, piece), piecewise_error);
        at += piece;
    }
    piecewise = piecewise && reader.finish(piecewise_error);
    if (piecewise != accepted || piecewise_error != (accepted ? "" : error) || piecewise_rows.size() != rows.size()) {
        fault("the text in pieces reads otherwise than whole", piecewise_error);
    }

    // A first line without quotes is the header's names as they stand:
    // accepted, it is the header with or without the origin's columns and
    // the pass column.
    std::string_view first_line = text.substr(0, text.find('\n'));
    if (!first_line.empty() && first_line.back() == '\r') first_line.remove_suffix(1);
    if (accepted && first_line.find('"') == std::string_view::npos) {
        std::string_view names = first_line;
        if (names.substr(0, record_format::pass_prefix.size()) == record_format::pass_prefix) names.remove_prefix(record_format::pass_prefix.size());
        if (names != record_format::header && names != record_format::move_header) fault("a first line that is no header accepted", "");
    }

    if (accepted) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Without a pass column every row's pass is 0; with one, the
            // first is pass 1 and a pass follows on the one before it.
            const uint64_t pass = i == 0 ? (rows[0].pass == 0 ? 0 : 1) : rows[i - 1].pass;
            const bool next_pass = i > 0 && rows[i].pass == pass + 1 && pass != 0;
            const uint64_t move = next_pass || i == 0 ? 1 : rows[i - 1].move + 1;
            if ((!next_pass && rows[i].pass != pass) || rows[i].move != move) fault("moves not numbered from 1 without a gap", "");
            if (rows[i].position && !(*rows[i].position >= 0.0 && *rows[i].position <= 1.0)) fault("a position outside 0 to 1", "");
            if (!(rows[i].latency_us >= 0) || !(rows[i].start_us >= 0)) fault("a time below 0", "");
            if (rows[i].phase.size() > longest_field) fault("a phase past the longest field", "");
            if (rows[i].phase != piecewise_rows[i].phase || rows[i].sector != piecewise_rows[i].sector) {
                fault("a row read otherwise in pieces", "");
            }
        }
        return 0;
    }
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    refused_line(error, lines, fault);
    return 0;
}
