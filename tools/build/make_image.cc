// SPDX-License-Identifier: MIT
// Puts the boot image together: the boot sector (LBA 0) with the program's
// sector count and checksum filled in, the command line sector (LBA 1)
// with no command line, and the program from LBA 2; padded to 1,474,560
// bytes, a 1.44 MB floppy.
//
//   make_image BOOT_SECTOR PROGRAM IMAGE
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "boot/command_line_sector.h"

namespace {

constexpr std::size_t sector = 512;
constexpr std::size_t image_size = 1474560;
constexpr std::size_t largest_program = 16384;
constexpr std::size_t sectors_at = 0x1b0;   // in the boot sector
constexpr std::size_t checksum_at = 0x1b2;

bool read(const char* path, std::vector<unsigned char>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return static_cast<bool>(in) || in.eof();
}

int fail(const std::string& text)
{
    std::fprintf(stderr, "make_image: %s\n", text.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return fail("usage: make_image BOOT_SECTOR PROGRAM IMAGE");
    std::vector<unsigned char> boot, program;
    if (!read(argv[1], boot) || !read(argv[2], program)) return fail("cannot read the parts");
    if (boot.size() != sector || boot[510] != 0x55 || boot[511] != 0xaa) return fail("the boot sector is not a boot sector");
    if (program.empty() || program.size() > largest_program) return fail("the program part is empty or larger than 16 KiB");

    const std::size_t sectors = (program.size() + sector - 1) / sector;
    program.resize(sectors * sector, 0);
    uint16_t sum = 0;
    for (std::size_t i = 0; i < program.size(); i += 2) sum = static_cast<uint16_t>(sum + (program[i] | (program[i + 1] << 8)));
    boot[sectors_at] = static_cast<unsigned char>(sectors);
    boot[sectors_at + 1] = 0;
    boot[checksum_at] = static_cast<unsigned char>(sum);
    boot[checksum_at + 1] = static_cast<unsigned char>(sum >> 8);

    std::vector<unsigned char> image(image_size, 0);
    std::copy(boot.begin(), boot.end(), image.begin());
    namespace line = command_line_sector;
    std::copy(line::magic, line::magic + line::magic_size, image.begin() + line::offset);
    image[line::offset + line::tail_at] = 0;  // no command line
    image[line::offset + line::text_at] = line::tail_end;
    std::copy(program.begin(), program.end(), image.begin() + 2 * sector);

    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) return fail(std::string("cannot write ") + argv[3]);
    std::printf("The boot image's program part: %zu bytes in %zu sectors\n", sectors * sector, sectors);
    return 0;
}
