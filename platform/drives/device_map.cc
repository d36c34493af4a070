// SPDX-License-Identifier: MIT
#include "device_map.h"

#include <cstdlib>
#include <cstring>

#include "printable.h"

namespace {

// Turns the text of a device map into drive_entry records, a line at a time. parse_device_map cuts
// and numbers the lines; parse_line has split() make tokens of one, reads the drive and its store
// from the first two, and gives each further token to apply_option, which writes into the entry
// being built. An entry joins the caller's vector only once its whole line is accepted, so after a
// failure the vector still holds the entries of the earlier lines. The reason in `error` starts
// out bare, and parse_device_map puts the line number before it.
constexpr uint64_t largest_delay = 60'000'000;  // a minute per read

// `\r` counts as blank, so a line that ends in CR LF parses like one that ends in LF.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits a line into tokens, stopping at a `#` outside quotes.
bool split(std::string_view line, std::vector<std::string>& tokens, std::string& error)
{
    std::size_t i = 0;
    for (;;) {
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i == line.size() || line[i] == '#') return true;
        std::string token;
        // Only a quote that opens a token quotes it; one further in, as in a"b, is kept as an
        // ordinary character.
        if (line[i] == '"') {
            ++i;
            for (;;) {
                if (i == line.size()) {
                    error = "unterminated quoted text";
                    return false;
                }
                char c = line[i++];
                if (c == '"') break;
                // A backslash escapes only a quote or another backslash. Before anything else it
                // stays, so "a\b" keeps all three characters.
                if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) c = line[i++];
                token += c;
            }
            if (i < line.size() && !is_blank(line[i]) && line[i] != '#') {
                error = "quoted text must end its token";
                return false;
            }
        } else {
            while (i < line.size() && !is_blank(line[i]) && line[i] != '#') token += line[i++];
        }
        tokens.push_back(std::move(token));
    }
}

// A whole token as an unsigned number in C notation (0x hexadecimal,
// leading 0 octal, else decimal), at most `largest`.
bool parse_number(std::string_view text, uint64_t largest, uint64_t& value)
{
    // The prefix picks the base: 0x10 is 16, 010 is 8, and a lone 0 stays decimal. A bare 0x is
    // too short for the first test, goes on as octal and fails at the x.
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 1 && text[0] == '0') {
        base = 8;
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        if (digit >= base) return false;
        // Tested before the multiplication, so that value never passes `largest` or wraps. With a
        // limit of 255 in base 10, 25 followed by 5 passes, as (255 - 5) / 10 is 25; followed by 6
        // it fails, as (255 - 6) / 10 is 24. The limits passed in this file are all above 15, the
        // largest digit, so `largest - digit` cannot wrap either.
        if (value > (largest - digit) / base) return false;
        value = value * base + digit;
    }
    return true;
}

bool parse_status(std::string_view text, uint8_t& status)
{
    uint64_t v;
    if (!parse_number(text, 0xFF, v)) return false;
    status = static_cast<uint8_t>(v);
    return true;
}

// (hdN), (fdN) or a BIOS number.
bool parse_drive(std::string_view text, uint8_t& number)
{
    uint64_t v;
    // The shortest form, (hd0), has five characters, so the index below holds at least one.
    if (text.size() > 4 && text.front() == '(' && text.back() == ')') {
        const std::string_view kind = text.substr(1, 2);
        const std::string_view index = text.substr(3, text.size() - 4);
        if (kind != "hd" && kind != "fd") return false;
        // parse_number would take a leading 0 for octal and read (hd010) as drive 8.
        if (index.size() > 1 && index[0] == '0') return false;
        for (char c : index) {
            if (c < '0' || c > '9') return false;
        }
        if (!parse_number(index, 0x7F, v)) return false;
        // (fd1) becomes 0x01 and (hd1) 0x81. The limit of 0x7F on the index keeps hd within the
        // byte, (hd127) being 0xff.
        number = static_cast<uint8_t>(kind == "hd" ? 0x80 + v : v);
        return true;
    }
    if (!parse_number(text, 0xFF, v)) return false;
    number = static_cast<uint8_t>(v);
    return true;
}

std::string drive_name(uint8_t number)
{
    static const char digits[] = "0123456789abcdef";
    std::string name = "0x";
    name += digits[number >> 4];
    name += digits[number & 0xF];
    return name;
}

// One option token into the drive; false with `error` set when it is wrong.
bool apply_option(const std::string& token, drive_entry& drive, std::vector<std::string>& seen, std::string& error)
{
    const std::size_t eq = token.find('=');
    if (eq == std::string::npos) {
        error = "option '" + shown(token) + "' is not key=value";
        return false;
    }
    const std::string key = token.substr(0, eq);
    const std::string_view value = std::string_view(token).substr(eq + 1);
    // bad= may be repeated, each one adding a range; any other key is taken once. delay= and pace=
    // also shut each other out, in either order.
    if (key != "bad") {
        for (const std::string& s : seen) {
            if (s == key || ((key == "delay" || key == "pace") && (s == "delay" || s == "pace"))) {
                error = s == key ? "option " + shown(key) + "= given twice" : "options delay= and pace= exclude each other";
                return false;
            }
        }
        seen.push_back(key);
    }
    auto wrong = [&](const char* what) {
        error = "option " + shown(key) + "=" + shown(value) + ": " + what;
        return false;
    };

    uint64_t v;
    if (key == "sectors") {
        if (!drive.simulated) return wrong("only a sim drive takes a sector count");
        if (!parse_number(value, UINT64_MAX, v)) return wrong("not a number from 0 to 18446744073709551615");
        drive.sectors = v;
    } else if (key == "sector-size") {
        if (!parse_number(value, 0xFFFF, v)) return wrong("not a number from 0 to 65535");
        if (v == 0 && !drive.simulated) return wrong("an image needs a sector size of at least 1");
        drive.sector_size = static_cast<uint16_t>(v);
    } else if (key == "bad") {
        // Cuts at the first dash and the first colon: 10-20:0x10 has them at 2 and 5, which gives
        // 10, 20 and 0x10. The tests of the positions stand first in the condition because the
        // substr() arithmetic relies on both marks being there in that order.
        const std::size_t dash = value.find('-');
        const std::size_t colon = value.find(':');
        bad_range range{};
        if (dash == std::string_view::npos || colon == std::string_view::npos || colon < dash ||
            !parse_number(value.substr(0, dash), UINT64_MAX, range.first) ||
            !parse_number(value.substr(dash + 1, colon - dash - 1), UINT64_MAX, range.last) ||
            !parse_status(value.substr(colon + 1), range.status)) {
            return wrong("not FIRST-LAST:STATUS");
        }
        // Both ends belong to the range, so 5-5 marks the single sector 5.
        if (range.first > range.last) return wrong("FIRST is past LAST");
        // Status 0 is a read that succeeded: the record and the report
        // would count as sound a read that the run counts as failed.
        if (range.status == 0) return wrong("a failed read's status is from 0x01 to 0xff (0 is success)");
        drive.bad.push_back(range);
    } else if (key == "params") {
        uint8_t status;
        if (!parse_status(value, status)) return wrong("not a status from 0 to 0xff");
        drive.params_status = status;
    } else if (key == "ext") {
        if (value == "absent") drive.extensions = extensions_answer::absent;
        else if (value == "no-signature") drive.extensions = extensions_answer::no_signature;
        else if (value == "no-packet-functions") drive.extensions = extensions_answer::no_packet_functions;
        else return wrong("not absent, no-signature or no-packet-functions");
    } else if (key == "delay") {
        if (!parse_number(value, largest_delay, v)) return wrong("not a number of microseconds from 0 to 60000000");
        drive.delay_microseconds = v;
    } else if (key == "pace") {
        if (value != "7200rpm") return wrong("the only pace is 7200rpm");
        drive.paced = true;
    } else {
        error = "unknown option '" + shown(key) + "'";
        return false;
    }
    return true;
}

bool parse_line(std::string_view line, int number, std::vector<drive_entry>& drives, std::string& error)
{
    std::vector<std::string> tokens;
    if (!split(line, tokens, error)) return false;
    // A blank line or one with only a comment adds no drive, but parse_device_map still counts it.
    if (tokens.empty()) return true;
    if (tokens.size() < 2) {
        error = "a drive needs a store: sim or the path of an image";
        return false;
    }
    drive_entry drive;
    drive.line = number;
    if (!parse_drive(tokens[0], drive.number)) {
        error = "drive '" + shown(tokens[0]) + "' is not (hdN), (fdN) or a BIOS number from 0 to 0xff";
        return false;
    }
    // Compares numbers, not spellings, so (hd0) and 0x80 clash. Lookups by number rely on this:
    // they stop at the first match.
    for (const drive_entry& earlier : drives) {
        if (earlier.number == drive.number) {
            error = "drive " + drive_name(drive.number) + " is already mapped on line " + std::to_string(earlier.line);
            return false;
        }
    }
    // Only a quoted "" can give an empty token here.
    if (tokens[1].empty()) {
        error = "the store's path is empty";
        return false;
    }
    // Must be set before the options are applied, as sectors= and sector-size= are judged by it.
    // An image file named sim has to be written with a directory, as ./sim.
    drive.simulated = tokens[1] == "sim";
    if (!drive.simulated) drive.path = tokens[1];
    std::vector<std::string> seen;
    for (std::size_t i = 2; i < tokens.size(); ++i) {
        if (!apply_option(tokens[i], drive, seen, error)) return false;
    }
    drives.push_back(std::move(drive));
    return true;
}

}  // namespace

bool parse_device_map(std::string_view text, std::vector<drive_entry>& drives, std::string& error)
{
    int number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a newline takes all that is left; otherwise the newline goes too, so
        // that each pass shortens the text and the loop ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Checked before the split, so no token, and so no path, can hold a NUL.
        if (line.find('\0') != std::string_view::npos) {
            error = std::to_string(number) + ": the line holds a NUL byte";
            return false;
        }
        if (!parse_line(line, number, drives, error)) {
            error = std::to_string(number) + ": " + error;
            return false;
        }
    }
    return true;
}

const char* named_device_map()
{
    const char* path = std::getenv("SEEKRIG_DEVICE_MAP");
    // The result points into the environment: it is not the caller's to free, and a later change
    // of the variable may invalidate it.
    return path && *path ? path : nullptr;
}
