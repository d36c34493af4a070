// SPDX-License-Identifier: MIT
// The report's record reader on texts as a pipe hands them over: cut at
// every byte, a record reads as it reads whole, refusals included; the
// bounds hold at their exact sizes; the first row's origin is read, CSV
// quoting and all.
#include "record_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "record_format.h"

namespace {

const std::string header(record_format::header);
const std::string moves_header(record_format::move_header);

struct reading {
    bool accepted;
    std::string error;
    std::vector<record_row> rows;
    std::optional<record_origin> origin;
};

// The text fed in the given pieces, then its end.
reading read_in_pieces(const std::string& text, const std::vector<std::size_t>& cuts)
{
    reading r;
    record_reader reader(r.rows);
    std::size_t from = 0;
    r.accepted = true;
    for (std::size_t cut : cuts) {
        if (r.accepted) r.accepted = reader.feed(std::string_view(text).substr(from, cut - from), r.error);
        from = cut;
    }
    if (r.accepted) r.accepted = reader.feed(std::string_view(text).substr(from), r.error);
    if (r.accepted) r.accepted = reader.finish(r.error);
    r.origin = reader.origin();
    return r;
}

void expect_same(const reading& got, const reading& whole, const std::string& where)
{
    EXPECT_EQ(got.accepted, whole.accepted) << where;
    EXPECT_EQ(got.error, whole.error) << where;
    ASSERT_EQ(got.rows.size(), whole.rows.size()) << where;
    for (std::size_t i = 0; i < got.rows.size(); ++i) {
        EXPECT_EQ(got.rows[i].move, whole.rows[i].move) << where;
        EXPECT_EQ(got.rows[i].phase, whole.rows[i].phase) << where;
        EXPECT_EQ(got.rows[i].sector, whole.rows[i].sector) << where;
        EXPECT_EQ(got.rows[i].status, whole.rows[i].status) << where;
    }
    EXPECT_EQ(got.origin.has_value(), whole.origin.has_value()) << where;
    if (got.origin && whole.origin) {
        EXPECT_EQ(got.origin->store, whole.origin->store) << where;
    }
}

TEST(RecordReader, ReadsTheSameCutAtAnyByteAndAnyTwo)
{
    const std::string texts[] = {
        // CRLF line ends, a quoted phase holding a line end, a comma and
        // a doubled quote, and a last row without its line end.
        moves_header + "\r\n1,\"wi\r\n,\"\"den\",0,0,1,0.000,3000.000,00\r\n2,widen,0.5,50,1,10.000,7000.000,10",
        // The origin, its store quoted, then a refusal on the third line.
        header + "\n1,widen,0,0,1,0.000,3000.000,00,1.0,0x80,\"a,\"\"b\"\"\",512,100,5409,1,2027-01-01T00:00:00Z\n" +
            "3,widen,0.5,50,1,10.000,7000.000,00,,,,,,,,\n",
        // A stray character after a quoted field.
        moves_header + "\n1,\"widen\"x,0,0,1,0.000,3000.000,00\n",
    };
    for (const std::string& text : texts) {
        const reading whole = read_in_pieces(text, {});
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            expect_same(read_in_pieces(text, {cut}), whole, "cut at " + std::to_string(cut));
            for (std::size_t second = cut; second <= text.size(); second += 7) {
                expect_same(read_in_pieces(text, {cut, second}), whole, "cut at " + std::to_string(cut) + ", " + std::to_string(second));
            }
        }
    }
}

TEST(RecordReader, HoldsItsBoundsAtTheirExactSizes)
{
    const auto row_with_phase = [](const std::string& phase) { return moves_header + "\n1," + phase + ",0,0,1,0.000,3000.000,00\n"; };
    const std::string longest(longest_field, 'p');
    // A row of exactly the longest row's bytes, its commas and line end
    // counted in, each field within the longest field: its numbers padded
    // with leading zeros, the latency taking up what is left.
    const auto padded = [](const std::string& number, std::size_t size) { return std::string(size - number.size(), '0') + number; };
    const std::string before_latency = "1," + longest + ",0," + padded("7", longest_field) + ",1," + padded("0.000", longest_field) + ",";
    const std::string after_latency = ",00\n";
    const std::string longest_row_text =
        before_latency + padded("3000.000", longest_row - before_latency.size() - after_latency.size()) + after_latency;
    ASSERT_EQ(longest_row_text.size(), longest_row);
    const std::string longer_row_text = before_latency + "0" + longest_row_text.substr(before_latency.size());
    const struct {
        std::string what;
        std::string text;
        std::string error;
    } cases[] = {
        {"a field of the longest size", row_with_phase(longest), ""},
        {"a field a byte longer", row_with_phase(longest + "p"), "2: a field longer than 1024 bytes"},
        {"a quoted field of the longest size", row_with_phase("\"" + longest + "\""), ""},
        {"a quoted field a byte longer", row_with_phase("\"" + longest + "\"\"\""), "2: a field longer than 1024 bytes"},
        {"a row of the longest size", moves_header + "\n" + longest_row_text, ""},
        {"a row a byte longer", moves_header + "\n" + longer_row_text, "2: a row longer than 4096 bytes"},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : {1u, 5u, 4096u}) {
            std::vector<std::size_t> cuts;
            for (std::size_t at = piece; at < c.text.size(); at += piece) cuts.push_back(at);
            const reading r = read_in_pieces(c.text, cuts);
            EXPECT_EQ(r.error, c.error) << c.what << ", pieces of " << piece;
            EXPECT_EQ(r.accepted, c.error.empty()) << c.what;
        }
    }
}

TEST(RecordReader, ReadsTheOriginOfTheFirstRow)
{
    const std::string first = "1,widen,0,0,1,0.000,3000.000,00,1.0,0x81,\"disk, \"\"old\"\".img\",4096,8589934592,5409,0,2027-01-01T20:37:35Z\n";
    const reading r = read_in_pieces(header + "\n" + first + "2,widen,0.5,50,1,10.000,7000.000,00,,,,,,,,\n", {});
    ASSERT_TRUE(r.accepted) << r.error;
    ASSERT_TRUE(r.origin.has_value());
    EXPECT_EQ(r.origin->seekrig, "1.0");
    EXPECT_EQ(r.origin->drive, "0x81");
    EXPECT_EQ(r.origin->store, "disk, \"old\".img");
    EXPECT_EQ(r.origin->sector_size, 4096u);
    EXPECT_EQ(r.origin->sector_count, 8589934592u);
    EXPECT_EQ(r.origin->moves, 5409u);
    EXPECT_EQ(r.origin->passes, 0u);
    EXPECT_EQ(r.origin->started, "2027-01-01T20:37:35Z");
    EXPECT_EQ(r.rows.size(), 2u);

    EXPECT_FALSE(read_in_pieces(moves_header + "\n1,widen,0,0,1,0.000,3000.000,00\n", {}).origin.has_value());
    // Each of its numbers is named by its column when it is none.
    const struct {
        const char* name;
        std::size_t column;
    } numbers[] = {
        {"sector_size", record_format::column("sector_size")},
        {"sector_count", record_format::column("sector_count")},
        {"moves", record_format::column("moves")},
        {"passes", record_format::column("passes")},
    };
    for (const auto& [column, at] : numbers) {
        std::vector<std::string> fields = {"1.0", "0x80", "sim", "512", "100", "5409", "1", "2027-01-01T00:00:00Z"};
        fields[at - record_format::move_column_count] = "x";
        std::string text = header + "\n1,widen,0,0,1,0.000,3000.000,00";
        for (const std::string& f : fields) text += "," + f;
        const reading bad = read_in_pieces(text + "\n", {});
        EXPECT_FALSE(bad.accepted);
        EXPECT_EQ(bad.error, std::string("2: ") + column + " 'x' is not a whole number");
    }
}

}  // namespace
