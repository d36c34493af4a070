// SPDX-License-Identifier: MIT
// Puts the boot images together. Both begin alike: the boot sector (LBA 0)
// with the program's sector count and checksum filled in, the command line
// sector (LBA 1) with no command line, and the program from LBA 2.
//
//   make_image BOOT_SECTOR PROGRAM IMAGE
//       the floppy image, padded to 1,474,560 bytes, a 1.44 MB floppy
//   make_image BOOT_SECTOR PROGRAM IMAGE ESP
//       the USB image (usb_layout.h): the partition table in the boot
//       sector, and the EFI system partition from the file ESP, a FAT16
//       file system made by mtools whose \EFI\SEEKRIG\SEEKARGS is checked
//       to be where seekrig-boot-config finds it
//   make_image --command-sector FILE
//       the command line sector alone, for the ESP's \EFI\SEEKRIG\SEEKARGS
//   make_image --linux FRONT PROGRAM FILE
//       seekrig.lnx: the front of the Linux boot protocol's header
//       (linux_header.h), its count of setup sectors filled in, then the
//       program
//   make_image --pxe FRONT PROGRAM FILE
//       seekrig.pxe: the PXE boot file's front sector, the command line
//       sector with no command line, the program: the images' first
//       sectors, with the front in place of the boot sector
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "boot/boot_sector.h"
#include "boot/linux_header.h"
#include "command_line_sector.h"
#include "usb_layout.h"

namespace {

constexpr std::size_t sector = 512;
constexpr std::size_t floppy_size = 1474560;
constexpr std::size_t largest_program = 16384;

bool read(const char* path, std::vector<unsigned char>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return static_cast<bool>(in) || in.eof();
}

bool write(const char* path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

int fail(const std::string& text)
{
    std::fprintf(stderr, "make_image: %s\n", text.c_str());
    return 1;
}

void put_word(std::vector<unsigned char>& bytes, std::size_t at, std::size_t value)
{
    bytes[at] = static_cast<unsigned char>(value);
    bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}

// The command line sector with no command line: its magic, then an empty
// command tail.
std::vector<unsigned char> command_sector()
{
    namespace line = command_line_sector;
    std::vector<unsigned char> s(line::size, 0);
    std::copy(line::magic, line::magic + line::magic_size, s.begin());
    s[line::tail_at] = 0;
    s[line::text_at] = line::tail_end;
    return s;
}

// The program part padded to whole sectors; empty when it is empty or
// larger than 16 KiB, after saying so.
std::vector<unsigned char> program_sectors(std::vector<unsigned char> program)
{
    if (program.empty() || program.size() > largest_program) {
        fail("the program part is empty or larger than 16 KiB");
        return {};
    }
    program.resize((program.size() + sector - 1) / sector * sector, 0);
    return program;
}

// seekrig.lnx or seekrig.pxe: a front, then for the PXE file the command
// line sector, then the program.
int loader_file(bool linux, const char* front_path, const char* program_path, const char* path)
{
    std::vector<unsigned char> front, program;
    if (!read(front_path, front) || !read(program_path, program)) return fail("cannot read the parts");
    program = program_sectors(program);
    if (program.empty()) return 1;
    std::vector<unsigned char> file = front;
    if (linux) {
        if (front.size() != LINUX_FRONT_SIZE || std::memcmp(front.data() + LINUX_HEADER_AT, "HdrS", 4) != 0)
            return fail("the Linux loader's front is not one");
        file[LINUX_SETUP_SECTORS_AT] = static_cast<unsigned char>((front.size() + program.size()) / sector - 1);
    } else {
        if (front.size() != sector) return fail("the PXE front is not one sector");
        const std::vector<unsigned char> command = command_sector();
        file.insert(file.end(), command.begin(), command.end());
    }
    file.insert(file.end(), program.begin(), program.end());
    if (!write(path, file)) return fail(std::string("cannot write ") + path);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--command-sector") == 0) {
        if (!write(argv[2], command_sector())) return fail(std::string("cannot write ") + argv[2]);
        return 0;
    }
    if (argc == 5 && (std::strcmp(argv[1], "--linux") == 0 || std::strcmp(argv[1], "--pxe") == 0))
        return loader_file(argv[1][2] == 'l', argv[2], argv[3], argv[4]);
    if (argc != 4 && argc != 5)
        return fail("usage: make_image BOOT_SECTOR PROGRAM IMAGE [ESP] | make_image --command-sector FILE | "
                    "make_image --linux|--pxe FRONT PROGRAM FILE");
    const bool usb = argc == 5;
    std::vector<unsigned char> boot, program, esp;
    if (!read(argv[1], boot) || !read(argv[2], program) || (usb && !read(argv[4], esp)))
        return fail("cannot read the parts");
    if (boot.size() != sector || boot[510] != 0x55 || boot[511] != 0xaa) return fail("the boot sector is not a boot sector");
    program = program_sectors(program);
    if (program.empty()) return 1;
    if (usb && esp.size() != std::size_t{usb_layout::esp_sectors} * sector)
        return fail("the EFI system partition is not " + std::to_string(usb_layout::esp_sectors) + " sectors");

    const std::size_t sectors = program.size() / sector;
    uint16_t sum = 0;
    for (std::size_t i = 0; i < program.size(); i += 2) sum = static_cast<uint16_t>(sum + (program[i] | (program[i + 1] << 8)));
    put_word(boot, BOOT_PROGRAM_SECTORS_AT, sectors);
    put_word(boot, BOOT_PROGRAM_CHECKSUM_AT, sum);
    put_word(boot, BOOT_LOAD_SECTORS_AT, sectors + 1);
    if (usb) usb_layout::write_partition_table(boot.data());

    std::vector<unsigned char> image(usb ? std::size_t{usb_layout::image_sectors} * sector : floppy_size, 0);
    std::copy(boot.begin(), boot.end(), image.begin());
    const std::vector<unsigned char> command = command_sector();
    std::copy(command.begin(), command.end(), image.begin() + command_line_sector::offset);
    std::copy(program.begin(), program.end(), image.begin() + 2 * sector);
    if (usb) {
        std::copy(esp.begin(), esp.end(), image.begin() + std::size_t{usb_layout::esp_first} * sector);
        // seekrig-boot-config writes the command line into the file where
        // it finds it: it must find it in what mtools made, and the same
        // command line sector there.
        const usb_layout::reader from_image = [&image](uint64_t offset, unsigned char* into, std::size_t size) {
            if (offset > image.size() || size > image.size() - offset) return false;
            std::memcpy(into, image.data() + offset, size);
            return true;
        };
        uint64_t file = 0;
        const std::string why = usb_layout::find_command_file(from_image, file);
        if (!why.empty()) return fail(std::string(argv[4]) + ": " + why);
        if (!std::equal(command.begin(), command.end(), image.begin() + static_cast<std::ptrdiff_t>(file)))
            return fail(std::string(argv[4]) + ": its \\EFI\\SEEKRIG\\SEEKARGS is not the command line sector");
    }

    if (!write(argv[3], image)) return fail(std::string("cannot write ") + argv[3]);
    std::printf("The boot image's program part: %zu bytes in %zu sectors\n", sectors * sector, sectors);
    return 0;
}
