// SPDX-License-Identifier: MIT
#include "record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "printable.h"
#include "record_format.h"

namespace {

using record_format::move_columns;
constexpr std::size_t column_count = record_format::move_column_count;
// The column before them in the record of a run of passes.
using record_format::pass_column;
// The columns after them that name what the record was made on.
using record_format::origin_columns;
constexpr std::size_t origin_count = record_format::origin_column_count;
// parse_row() reads the move's columns in their order and end_row() the
// origin's: a column added to the format needs its reading there.
static_assert(column_count == 8 && origin_count == 8);

// A field as a message quotes it: its first 40 bytes, shown, and "..."
// when there is more.
std::string quoted(const std::string& field)
{
    constexpr std::size_t longest = 40;
    return shown(std::string_view(field).substr(0, longest)) + (field.size() > longest ? "..." : "");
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

// The fields of a row past the pass column, if any.
bool parse_row(std::vector<std::string>& f, record_row& row, std::string& what)
{
    if (!whole_number(f[0], row.move) || row.move == 0) {
        what = "move '" + quoted(f[0]) + "' is not a move number";
        return false;
    }
    row.phase = std::move(f[1]);  // empty for a move past the choreography
    if (!f[2].empty()) {
        double p;
        if (!decimal(f[2], p) || p < 0.0 || p > 1.0) {
            what = "position '" + quoted(f[2]) + "' is not a number from 0 to 1";
            return false;
        }
        row.position = p;
    }
    if (!whole_number(f[3], row.sector)) {
        what = "sector '" + quoted(f[3]) + "' is not a sector address";
        return false;
    }
    if (!whole_number(f[4], row.sectors) || row.sectors > 0xFFFF) {
        what = "sectors '" + quoted(f[4]) + "' is not a sector count";
        return false;
    }
    // A time past 1e15 microseconds (31.7 years) is no run's, and sums and
    // squares of such times (the total, the fit) would overflow.
    constexpr double longest_us = 1e15;
    const std::string past = "' is not a time of at most 1e15 us";
    if (!decimal(f[5], row.start_us) || row.start_us < 0) {
        what = "start_us '" + quoted(f[5]) + "' is not a time";
        return false;
    }
    if (row.start_us > longest_us) {
        what = "start_us '" + quoted(f[5]) + past;
        return false;
    }
    if (!decimal(f[6], row.latency_us) || row.latency_us < 0) {
        what = "latency_us '" + quoted(f[6]) + "' is not a time";
        return false;
    }
    if (row.latency_us > longest_us) {
        what = "latency_us '" + quoted(f[6]) + past;
        return false;
    }
    unsigned status = 0;
    const auto [end, ec] = std::from_chars(f[7].data(), f[7].data() + f[7].size(), status, 16);
    if (f[7].size() != 2 || ec != std::errc() || end != f[7].data() + f[7].size()) {
        what = "status '" + quoted(f[7]) + "' is not two hexadecimal digits";
        return false;
    }
    row.status = static_cast<uint8_t>(status);
    return true;
}

}  // namespace

bool record_reader::refuse(std::size_t line, const std::string& what, std::string& error)
{
    error = std::to_string(line) + ": " + what;
    failed_ = true;
    return false;
}

// Takes bytes of the row, into the field or not (a comma, a quote, a line
// end); the first byte past the longest field or the longest row is
// refused, whichever comes first, so that a text reads the same in
// pieces of any size.
bool record_reader::take(std::string_view bytes, bool into_field, std::string& error)
{
    const std::size_t field_room = into_field ? longest_field - field_.size() : std::string::npos;
    const std::size_t row_room = longest_row - row_bytes_;
    if (bytes.size() > field_room && field_room <= row_room) {
        return refuse(row_line_, "a field longer than " + std::to_string(longest_field) + " bytes", error);
    }
    if (bytes.size() > row_room) return refuse(row_line_, "a row longer than " + std::to_string(longest_row) + " bytes", error);
    row_bytes_ += bytes.size();
    if (into_field) field_.append(bytes);
    return true;
}

void record_reader::end_field()
{
    fields_.push_back(std::move(field_));
    field_.clear();
}

// A row has ended, at a line end or at the end of the text.
bool record_reader::end_row(bool line_end, std::string& error)
{
    const std::string cut = line_end ? "" : "the record ends inside this line: ";
    if (!header_seen_) {
        pass_column_ = !fields_.empty() && fields_[0] == pass_column;
        const std::size_t first = pass_column_ ? 1 : 0;
        origin_columns_ = fields_.size() == first + column_count + origin_count;
        bool header = fields_.size() == first + column_count || origin_columns_;
        for (std::size_t i = 0; header && i < column_count; ++i) header = fields_[first + i] == move_columns[i];
        for (std::size_t i = 0; header && origin_columns_ && i < origin_count; ++i)
            header = fields_[first + column_count + i] == origin_columns[i];
        if (!header) {
            return refuse(row_line_, "not the header of a seekrig record ([pass,]" + std::string(record_format::move_header) + ")", error);
        }
        header_seen_ = true;
    } else {
        const std::size_t count = (pass_column_ ? 1 : 0) + column_count + (origin_columns_ ? origin_count : 0);
        if (fields_.size() != count) {
            return refuse(row_line_, cut + std::to_string(fields_.size()) + " fields, not " + std::to_string(count), error);
        }
        // The first row names the record's origin; the others leave its
        // fields empty.
        if (origin_columns_) {
            const auto named = fields_.end() - static_cast<std::ptrdiff_t>(origin_count);
            if (rows_.empty()) {
                record_origin o;
                o.seekrig = named[0];
                o.drive = named[1];
                o.store = named[2];
                // The four numbers, sector_size to passes.
                uint64_t* numbers[] = {&o.sector_size, &o.sector_count, &o.moves, &o.passes};
                for (int i = 0; i < 4; ++i) {
                    if (!whole_number(named[3 + i], *numbers[i])) {
                        return refuse(row_line_, cut + std::string(origin_columns[3 + i]) + " '" + quoted(named[3 + i]) + "' is not a whole number",
                                      error);
                    }
                }
                o.started = named[7];
                origin_ = std::move(o);
            }
            fields_.erase(named, fields_.end());
        }
        record_row row;
        std::string what;
        if (pass_column_) {
            if (!whole_number(fields_[0], row.pass) || row.pass == 0) {
                return refuse(row_line_, cut + "pass '" + quoted(fields_[0]) + "' is not a pass number", error);
            }
            fields_.erase(fields_.begin());
        }
        if (!parse_row(fields_, row, what)) return refuse(row_line_, cut + what, error);
        // Moves follow each other in a pass; the next pass starts again at
        // move 1.
        const record_row* last = rows_.empty() ? nullptr : &rows_.back();
        const bool in_order = last == nullptr ? row.pass == (pass_column_ ? 1 : 0) && row.move == 1
                                              : (row.pass == last->pass && row.move == last->move + 1) ||
                                                    (row.pass == last->pass + 1 && row.move == 1);
        if (!in_order) {
            const uint64_t due_move = last == nullptr ? 1 : last->move + 1;
            const std::string due = pass_column_ ? "pass " + std::to_string(last ? last->pass : 1) + " move " + std::to_string(due_move) +
                                                       (last ? " or pass " + std::to_string(last->pass + 1) + " move 1" : "")
                                                 : "move " + std::to_string(due_move);
            const std::string got = pass_column_ ? "pass " + std::to_string(row.pass) + " move " + std::to_string(row.move)
                                                 : "move " + std::to_string(row.move);
            return refuse(row_line_, cut + got + " where " + due + " was due", error);
        }
        rows_.push_back(std::move(row));
    }
    fields_.clear();
    row_bytes_ = 0;
    return true;
}

bool record_reader::feed(std::string_view bytes, std::string& error)
{
    if (failed_) return false;
    if (!bytes.empty()) any_byte_ = true;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // The bytes up to the next that means something in this state
        // are taken whole.
        std::size_t run = at;
        if (state_ == state::unquoted) {
            while (run < bytes.size() && bytes[run] != ',' && bytes[run] != '\n' && bytes[run] != '\r' && bytes[run] != '"') ++run;
        } else if (state_ == state::quoted) {
            while (run < bytes.size() && bytes[run] != '"') {
                if (bytes[run] == '\n') ++line_;
                ++run;
            }
        }
        if (run > at) {
            if (!take(bytes.substr(at, run - at), true, error)) return false;
            at = run;
            continue;
        }
        const char c = bytes[at++];
        const bool line_end = c == '\n';
        // A byte that may be the field's is taken below; the others here.
        const bool field_byte = (state_ == state::field_start || state_ == state::unquoted) && c != '"' && c != '\r' && c != ',' && !line_end;
        const bool quoted_quote = state_ == state::quote_in_quoted && c == '"';
        if (!field_byte && !take(std::string_view(&c, 1), false, error)) return false;
        switch (state_) {
        case state::field_start:
        case state::unquoted:
            if (c == '"' && state_ == state::field_start) {
                state_ = state::quoted;
                continue;
            }
            if (c == '"') return refuse(line_, "a quote inside an unquoted field", error);
            if (c == '\r') {
                state_ = state::carriage_return;
                continue;
            }
            if (field_byte) {
                if (!take(std::string_view(&c, 1), true, error)) return false;
                state_ = state::unquoted;
                continue;
            }
            break;
        case state::quoted:  // c is the quote that ends the field, or the first of two
            state_ = state::quote_in_quoted;
            continue;
        case state::quote_in_quoted:
            if (quoted_quote) {
                // The second of two quotes, counted in the row with the
                // first; the field takes one.
                field_ += '"';
                if (field_.size() > longest_field) return refuse(row_line_, "a field longer than " + std::to_string(longest_field) + " bytes", error);
                state_ = state::quoted;
                continue;
            }
            if (c == '\r') {
                state_ = state::carriage_return;
                continue;
            }
            if (c != ',' && !line_end) return refuse(line_, "a stray character after a field", error);
            break;
        case state::carriage_return:
            if (!line_end) return refuse(line_, "a stray character after a field", error);
            break;
        }
        // A comma or a line end ends the field.
        end_field();
        state_ = state::field_start;
        if (line_end) {
            if (!end_row(true, error)) return false;
            row_line_ = ++line_;
        }
    }
    return true;
}

bool record_reader::finish(std::string& error)
{
    if (failed_) return false;
    if (!any_byte_) return refuse(1, "empty: no header", error);
    if (state_ == state::quoted) return refuse(row_line_, "a quoted field does not end", error);
    // RFC 4180 lets the last row end without a line end; a row that the
    // text cuts short is refused as one whose fields are wrong.
    if (state_ != state::field_start || !fields_.empty() || row_bytes_ > 0) {
        end_field();
        if (!end_row(false, error)) return false;
        state_ = state::field_start;
    }
    return true;
}

bool parse_record(std::string_view text, std::vector<record_row>& rows, std::string& error)
{
    record_reader reader(rows);
    return reader.feed(text, error) && reader.finish(error);
}

const char* kind_of(mode_t mode)
{
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISDIR(mode)) return "a directory";
    return "not a file";
}

namespace {

// A record is read from a regular file or a pipe; anything else (a
// device, whose bytes may never end, a socket) is refused by its kind.
bool readable_kind(const struct stat& st, const std::string& name, std::string& error)
{
    if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) return true;
    if (S_ISDIR(st.st_mode)) error = name + ": " + std::strerror(EISDIR);
    else error = name + ": not a regular file or a pipe (" + kind_of(st.st_mode) + ")";
    return false;
}

}  // namespace

bool load_record(const std::string& path, std::vector<record_row>& rows, record_identity& identity,
                 std::optional<record_origin>& origin, std::string& error)
{
    const std::string name = shown(path);
    auto failure = [&](int number) {
        error = name + ": " + std::strerror(number);
        return false;
    };
    // `-` is standard input, as it stands (a terminal is refused by its
    // kind). A path's kind is checked before the open, which a device
    // could answer by waiting or by acting, and again on what was opened.
    struct stat st;
    const bool standard_input = path == "-";
    int fd = STDIN_FILENO;
    if (!standard_input) {
        if (::stat(path.c_str(), &st) != 0) return failure(errno);
        if (!readable_kind(st, name, error)) return false;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return failure(errno);
    }
    struct closer {
        int fd;
        ~closer()
        {
            if (fd != STDIN_FILENO) ::close(fd);
        }
    } closing{fd};
    if (::fstat(fd, &st) != 0) return failure(errno);
    if (!readable_kind(st, name, error)) return false;
    identity = {st.st_dev, st.st_ino};

    record_reader reader(rows);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return failure(errno);
        }
        if (n == 0) break;
        if (!reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), error)) {
            error = name + ":" + error;
            return false;
        }
    }
    if (!reader.finish(error)) {
        error = name + ":" + error;
        return false;
    }
    origin = reader.origin();
    return true;
}
