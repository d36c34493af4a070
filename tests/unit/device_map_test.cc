// SPDX-License-Identifier: MIT
// The device map's parser and loader.
#include "device_map.h"

#include <gtest/gtest.h>

#include <string>

#include "process_runner.h"

namespace {

// Feeds map text to parse_device_map and checks the drive entries or the error text that come
// back, then does the same for load_device_map with files on disk. The parser cases go through two
// helpers, one that expects success and returns the drives, one that expects refusal and returns
// the message. Both check with EXPECT, so a wrong outcome is recorded and the calling test goes on
// with whatever the parser left. The loader cases call it directly, because they need the file's
// path, which begins each message they expect.
std::vector<drive_entry> parse_ok(const std::string& text)
{
    std::vector<drive_entry> drives;
    std::string error;
    EXPECT_TRUE(parse_device_map(text, drives, error)) << text << " -> " << error;
    return drives;
}

// The message begins with the number of the offending line and no file name, since the parser sees
// only text; the loader puts the path and a colon in front.
std::string parse_error(const std::string& text)
{
    std::vector<drive_entry> drives;
    std::string error;
    EXPECT_FALSE(parse_device_map(text, drives, error)) << text;
    return error;
}

TEST(DeviceMap, NamesDrivesInEveryNotation)
{
    // (hdN) stands for 0x80 + N and (fdN) for N, with N up to 127, so the two ranges meet without
    // overlapping: (fd127) is 0x7F and (hd0) is 0x80. A bare number follows C's prefixes, so 0x80,
    // 128 and octal 0200 all name the same drive.
    const struct {
        const char* drive;
        int number;
    } cases[] = {
        {"(hd0)", 0x80}, {"(hd1)", 0x81}, {"(hd127)", 0xFF}, {"(fd0)", 0x00}, {"(fd1)", 0x01},
        {"(fd127)", 0x7F}, {"0x80", 0x80}, {"0X9f", 0x9F}, {"128", 0x80}, {"0200", 0x80}, {"0", 0}, {"255", 0xFF},
    };
    for (const auto& c : cases) {
        const std::vector<drive_entry> drives = parse_ok(std::string(c.drive) + " sim\n");
        // ASSERT rather than EXPECT, as indexing an empty vector below would be undefined.
        ASSERT_EQ(drives.size(), 1u);
        EXPECT_EQ(drives[0].number, c.number) << c.drive;
    }
}

TEST(DeviceMap, ReadsStoresOptionsCommentsAndQuotes)
{
    // The comment, the empty line and the line of blanks give no drive. The (hd4) line ends in
    // \r\n, and its ext value must still be recognised; the last line has no newline at all.
    const std::vector<drive_entry> drives = parse_ok(
        "# drives for a test\n"
        "\n"
        "   \t\n"
        "(hd0) sim   # the default simulated disk\n"
        "(hd1) sim sectors=0x100000000 sector-size=4096 bad=10-20:0x10 bad=5-5:1 params=0x80 delay=1500\n"
        "(hd2) /tmp/disk.img ext=no-signature pace=7200rpm\n"
        "(hd3) \"/tmp/a disk # with spaces.img\" ext=absent\n"
        "(hd4) \"/tmp/quote\\\"and\\\\slash\" ext=no-packet-functions\r\n"
        "(hd5) sim sectors=0 sector-size=0");
    ASSERT_EQ(drives.size(), 6u);

    // A bare sim takes the defaults: 1953525168 sectors of 512 bytes, about 1 TB, with neither
    // pace nor delay.
    EXPECT_TRUE(drives[0].simulated);
    EXPECT_EQ(drives[0].sectors, 1953525168u);
    EXPECT_EQ(drives[0].sector_size, 512);
    EXPECT_EQ(drives[0].line, 4);
    EXPECT_EQ(drives[0].extensions, extensions_answer::present);
    EXPECT_FALSE(drives[0].paced);
    EXPECT_EQ(drives[0].delay_microseconds, 0u);

    // 2^32 is the first count that no longer fits 32 bits; a narrower field or conversion would
    // give 0.
    EXPECT_EQ(drives[1].sectors, uint64_t{1} << 32);
    EXPECT_EQ(drives[1].sector_size, 4096);
    // bad= may be repeated and its ranges keep their order, whereas a second sectors= is refused.
    // Both bounds are included, so 5-5 is one sector.
    ASSERT_EQ(drives[1].bad.size(), 2u);
    EXPECT_EQ(drives[1].bad[0].first, 10u);
    EXPECT_EQ(drives[1].bad[0].last, 20u);
    EXPECT_EQ(drives[1].bad[0].status, 0x10);
    EXPECT_EQ(drives[1].bad[1].status, 1);
    EXPECT_EQ(drives[1].params_status, 0x80);
    EXPECT_EQ(drives[1].delay_microseconds, 1500u);

    EXPECT_FALSE(drives[2].simulated);
    EXPECT_EQ(drives[2].path, "/tmp/disk.img");
    EXPECT_EQ(drives[2].extensions, extensions_answer::no_signature);
    EXPECT_TRUE(drives[2].paced);

    // Inside quotes a space doesn't end the token and # doesn't start a comment.
    EXPECT_EQ(drives[3].path, "/tmp/a disk # with spaces.img");
    EXPECT_EQ(drives[3].extensions, extensions_answer::absent);
    // In the map a backslash stands before the quote and before the second backslash; the path
    // keeps only the escaped characters.
    EXPECT_EQ(drives[4].path, "/tmp/quote\"and\\slash");
    EXPECT_EQ(drives[4].extensions, extensions_answer::no_packet_functions);
    // Zero is allowed for both on a sim drive; an image with a sector size of 0 is refused in the
    // next test.
    EXPECT_EQ(drives[5].sectors, 0u);
    EXPECT_EQ(drives[5].sector_size, 0);
}

TEST(DeviceMap, RefusesALineWithItsNumberAndWhatIsWrong)
{
    // Several cases sit one step past a limit: drive 256, status 0x100, a delay of 60000001, and
    // 18446744073709551616, which is 2^64. The duplicate is found by number and not by spelling,
    // since 0x80 and (hd0) clash.
    const struct {
        // A std::string and not a char pointer, because the last map holds a NUL. Its length is
        // given as 20, two lines of 10 bytes each; without it the text would end at the NUL.
        std::string map;
        const char* error;
    } cases[] = {
        {"(hd0)\n", "1: a drive needs a store: sim or the path of an image"},
        {"# one\n(hd128) sim\n", "2: drive '(hd128)' is not (hdN), (fdN) or a BIOS number from 0 to 0xff"},
        {"(cd0) sim\n", "1: drive '(cd0)' is not (hdN), (fdN) or a BIOS number from 0 to 0xff"},
        {"(hd01) sim\n", "1: drive '(hd01)' is not (hdN), (fdN) or a BIOS number from 0 to 0xff"},
        {"256 sim\n", "1: drive '256' is not (hdN), (fdN) or a BIOS number from 0 to 0xff"},
        {"0x80 sim\n(hd0) sim\n", "2: drive 0x80 is already mapped on line 1"},
        {"(hd0) sim sectors=-1\n", "1: option sectors=-1: not a number from 0 to 18446744073709551615"},
        {"(hd0) sim sectors=18446744073709551616\n", "1: option sectors=18446744073709551616: not a number from 0 to 18446744073709551615"},
        {"(hd0) disk.img sectors=10\n", "1: option sectors=10: only a sim drive takes a sector count"},
        {"(hd0) sim sector-size=70000\n", "1: option sector-size=70000: not a number from 0 to 65535"},
        {"(hd0) disk.img sector-size=0\n", "1: option sector-size=0: an image needs a sector size of at least 1"},
        {"(hd0) sim bad=20-10:1\n", "1: option bad=20-10:1: FIRST is past LAST"},
        {"(hd0) sim bad=1-2\n", "1: option bad=1-2: not FIRST-LAST:STATUS"},
        {"(hd0) sim bad=1-2:256\n", "1: option bad=1-2:256: not FIRST-LAST:STATUS"},
        {"(hd0) sim\n(hd1) sim bad=1-2:0x00\n", "2: option bad=1-2:0x00: a failed read's status is from 0x01 to 0xff (0 is success)"},
        {"(hd0) sim params=0x100\n", "1: option params=0x100: not a status from 0 to 0xff"},
        {"(hd0) sim ext=maybe\n", "1: option ext=maybe: not absent, no-signature or no-packet-functions"},
        {"(hd0) sim delay=60000001\n", "1: option delay=60000001: not a number of microseconds from 0 to 60000000"},
        {"(hd0) sim pace=5400rpm\n", "1: option pace=5400rpm: the only pace is 7200rpm"},
        {"(hd0) sim pace=7200rpm delay=5\n", "1: options delay= and pace= exclude each other"},
        {"(hd0) sim sectors=1 sectors=2\n", "1: option sectors= given twice"},
        {"(hd0) sim colour=blue\n", "1: unknown option 'colour'"},
        {"(hd0) sim fast\n", "1: option 'fast' is not key=value"},
        {"(hd0) \"open\n", "1: unterminated quoted text"},
        {"(hd0) \"a\"b\n", "1: quoted text must end its token"},
        {"(hd0) \"\"\n", "1: the store's path is empty"},
        {std::string("(hd0) sim\n(hd1) s\0m\n", 20), "2: the line holds a NUL byte"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.map), c.error) << c.map;
}

// The built-in map is text in the same syntax as a user's, so a mistake made when editing it fails
// here.
TEST(DeviceMap, BuiltInMapIsOnePacedSimulatedDisk)
{
    const std::vector<drive_entry> drives = parse_ok(std::string(built_in_device_map));
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].number, 0x80);
    EXPECT_TRUE(drives[0].simulated);
    EXPECT_TRUE(drives[0].paced);
}

TEST(DeviceMap, LoaderNamesTheFileInEveryRefusal)
{
    std::vector<drive_entry> drives;
    std::string error;
    const std::string good = write_temp_file("good.map", "(hd0) sim\n(hd1) sim sectors=5\n");
    EXPECT_TRUE(load_device_map(good.c_str(), drives, error)) << error;
    EXPECT_EQ(drives.size(), 2u);

    // Drops the two drives of the first load before the vector is used again. What it holds after
    // a refusal is not checked.
    drives.clear();
    const std::string bad = write_temp_file("bad.map", "(hd0) sim\n\n(hd1) sim wrong\n");
    EXPECT_FALSE(load_device_map(bad.c_str(), drives, error));
    EXPECT_EQ(error, bad + ":3: option 'wrong' is not key=value");

    EXPECT_FALSE(load_device_map("/nonexistent/seekrig.map", drives, error));
    EXPECT_EQ(error, "/nonexistent/seekrig.map: No such file or directory");
}

// A map may be 1 MiB long, and no longer: the byte past it is refused
// without reading on.
TEST(DeviceMap, LoaderTakesAMapOfUpToOneMebibyte)
{
    constexpr std::size_t mebibyte = 1 << 20;
    const std::string drive = "(hd0) sim\n";
    const struct {
        std::size_t size;
        bool taken;
    } cases[] = {{mebibyte - 1, true}, {mebibyte, true}, {mebibyte + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // One drive, then a comment that fills the map to its size.
        const std::string text = drive + "#" + std::string(c.size - drive.size() - 2, 'x') + "\n";
        // Guards the filler's arithmetic: 10 bytes of drive, the #, the x's and the newline. For
        // 1048576 bytes that is 10 + 1 + 1048564 + 1; a slip here would test the wrong side of the
        // limit.
        ASSERT_EQ(text.size(), c.size);
        const std::string path = write_temp_file("sized-" + std::to_string(c.size) + ".map", text);
        std::vector<drive_entry> drives;
        std::string error;
        EXPECT_EQ(load_device_map(path.c_str(), drives, error), c.taken) << error;
        if (c.taken) {
            EXPECT_EQ(drives.size(), 1u);
        } else {
            // The refusal concerns the whole file, so no line number follows the path.
            EXPECT_EQ(error, path + ": larger than 1 MiB, not a device map");
        }
    }
}

}  // namespace
