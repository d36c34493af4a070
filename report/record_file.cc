// SPDX-License-Identifier: MIT
#include "record_file.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* columns[] = {"move", "phase", "position", "sector", "sectors", "start_us", "latency_us", "status"};
constexpr std::size_t column_count = sizeof columns / sizeof columns[0];

// Splits one record (one line, or more where a quoted field holds a line
// end) into fields at `at`, moving `at` past its line end and counting
// the lines it spans in `line`. False with `error` when it is not CSV.
bool next_record(std::string_view text, std::size_t& at, int& line, std::vector<std::string>& fields, std::string& error)
{
    fields.clear();
    std::string field;
    const int first_line = line;
    for (;;) {
        if (at < text.size() && text[at] == '"') {
            ++at;
            for (;;) {
                if (at >= text.size()) {
                    error = std::to_string(first_line) + ": a quoted field does not end";
                    return false;
                }
                const char c = text[at++];
                if (c == '"') {
                    if (at < text.size() && text[at] == '"') {
                        field += '"';
                        ++at;
                        continue;
                    }
                    break;
                }
                if (c == '\n') ++line;
                field += c;
            }
        } else {
            while (at < text.size() && text[at] != ',' && text[at] != '\n' && text[at] != '\r') {
                if (text[at] == '"') {
                    error = std::to_string(line) + ": a quote inside an unquoted field";
                    return false;
                }
                field += text[at++];
            }
        }
        fields.push_back(std::move(field));
        field.clear();
        if (at < text.size() && text[at] == ',') {
            ++at;
            continue;
        }
        if (at < text.size() && text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
        if (at >= text.size() || text[at] != '\n') {
            error = std::to_string(line) + (at >= text.size() ? ": the record ends inside this line" : ": a stray character after a field");
            return false;
        }
        ++at;
        ++line;
        return true;
    }
}

// A field as a message shows it: at most 40 characters, a byte that is not
// printable as \xHH.
std::string shown(const std::string& field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size() && i < 40; ++i) {
        const unsigned char c = static_cast<unsigned char>(field[i]);
        if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789abcdef";
            text += "\\x";
            text += hex[c >> 4];
            text += hex[c & 0xF];
        }
    }
    if (field.size() > 40) text += "...";
    return text;
}

template <class T>
bool whole_number(const std::string& s, T& value)
{
    if (s.empty()) return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

bool decimal(const std::string& s, double& value)
{
    if (s.empty()) return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size() && std::isfinite(value);
}

bool parse_row(const std::vector<std::string>& f, record_row& row, std::string& what)
{
    if (!whole_number(f[0], row.move) || row.move == 0) {
        what = "move '" + shown(f[0]) + "' is not a move number";
        return false;
    }
    row.phase = f[1];  // empty for a move past the choreography
    if (!f[2].empty()) {
        double p;
        if (!decimal(f[2], p) || p < 0.0 || p > 1.0) {
            what = "position '" + shown(f[2]) + "' is not a number from 0 to 1";
            return false;
        }
        row.position = p;
    }
    if (!whole_number(f[3], row.sector)) {
        what = "sector '" + shown(f[3]) + "' is not a sector address";
        return false;
    }
    if (!whole_number(f[4], row.sectors) || row.sectors > 0xFFFF) {
        what = "sectors '" + shown(f[4]) + "' is not a sector count";
        return false;
    }
    if (!decimal(f[5], row.start_us) || row.start_us < 0) {
        what = "start_us '" + shown(f[5]) + "' is not a time";
        return false;
    }
    if (!decimal(f[6], row.latency_us) || row.latency_us < 0) {
        what = "latency_us '" + shown(f[6]) + "' is not a time";
        return false;
    }
    unsigned status = 0;
    const auto [end, ec] = std::from_chars(f[7].data(), f[7].data() + f[7].size(), status, 16);
    if (f[7].size() != 2 || ec != std::errc() || end != f[7].data() + f[7].size()) {
        what = "status '" + shown(f[7]) + "' is not two hexadecimal digits";
        return false;
    }
    row.status = static_cast<uint8_t>(status);
    return true;
}

}  // namespace

bool parse_record(std::string_view text, std::vector<record_row>& rows, std::string& error)
{
    rows.clear();
    std::size_t at = 0;
    int line = 1;
    std::vector<std::string> fields;
    if (text.empty()) {
        error = "1: empty: no header";
        return false;
    }
    if (!next_record(text, at, line, fields, error)) return false;
    bool header = fields.size() == column_count;
    for (std::size_t i = 0; header && i < column_count; ++i) header = fields[i] == columns[i];
    if (!header) {
        error = "1: not the header of a seekrig record (move,phase,position,sector,sectors,start_us,latency_us,status)";
        return false;
    }
    while (at < text.size()) {
        const int row_line = line;
        if (!next_record(text, at, line, fields, error)) return false;
        if (fields.size() != column_count) {
            error = std::to_string(row_line) + ": " + std::to_string(fields.size()) + " fields, not " + std::to_string(column_count);
            return false;
        }
        record_row row;
        std::string what;
        if (!parse_row(fields, row, what)) {
            error = std::to_string(row_line) + ": " + what;
            return false;
        }
        const uint64_t expected = rows.empty() ? 1 : rows.back().move + 1;
        if (row.move != expected) {
            error = std::to_string(row_line) + ": move " + std::to_string(row.move) + " where move " + std::to_string(expected) + " was due";
            return false;
        }
        rows.push_back(std::move(row));
    }
    return true;
}

bool load_record(const std::string& path, std::vector<record_row>& rows, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!parse_record(text.str(), rows, error)) {
        error = path + ":" + error;
        return false;
    }
    return true;
}
