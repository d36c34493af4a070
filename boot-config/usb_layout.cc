// SPDX-License-Identifier: MIT
// The USB image's partition table, and the way from its ESP's boot sector
// to \EFI\SEEKRIG\SEEKARGS: no more of FAT16 than that way needs, each
// step checked, so that a file system made otherwise is refused rather
// than written into.
#include "usb_layout.h"

#include <cerrno>
#include <cstring>

#include "boot/boot_sector.h"

namespace usb_layout {

namespace {

constexpr std::size_t entry_size = 16;
constexpr std::size_t type_at = 4;
constexpr std::size_t first_lba_at = 8;
constexpr std::size_t sectors_at = 12;
constexpr uint8_t active = 0x80;

// The CHS address of an LBA in an entry, with the 255 heads and 63
// sectors a track of every LBA-era BIOS (and of the ESP's own BPB).
void put_chs(unsigned char* at, uint32_t lba)
{
    const uint32_t cylinder = lba / (255 * 63);
    at[0] = static_cast<unsigned char>(lba / 63 % 255);
    at[1] = static_cast<unsigned char>((lba % 63 + 1) | ((cylinder >> 2) & 0xc0));
    at[2] = static_cast<unsigned char>(cylinder);
}

void put_dword(unsigned char* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> 8 * i);
}

uint16_t word(const unsigned char* at)
{
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

uint32_t dword(const unsigned char* at)
{
    return word(at) | static_cast<uint32_t>(word(at + 2)) << 16;
}

// The FAT16 file system's regions, as byte offsets in the image, and the
// end of the partition that the MBR's entry gives it.
struct volume {
    uint64_t partition_end;
    uint64_t first_byte;
    uint64_t fat;
    uint64_t root;
    uint32_t root_entries;
    uint64_t data;  // cluster 2
    uint32_t cluster_bytes;
    uint32_t clusters;
};

// Directory entries (32 bytes each).
constexpr std::size_t dir_entry = 32;
constexpr std::size_t attributes_at = 11;
constexpr std::size_t cluster_at = 26;
constexpr std::size_t cluster_high_at = 20;
constexpr std::size_t size_at = 28;
constexpr unsigned char directory = 0x10;
constexpr unsigned char volume_label = 0x08;
constexpr unsigned char long_name = 0x0f;
constexpr unsigned char deleted = 0xe5;
constexpr uint16_t end_of_chain = 0xfff8;  // and above

std::string unreadable()
{
    return errno != 0 ? std::strerror(errno) : "the image ends inside its EFI partition";
}

std::string read_volume(const reader& read, volume& v)
{
    unsigned char b[sector];
    errno = 0;
    if (!read(0, b, sector)) return unreadable();
    v.partition_end = (uint64_t{esp_first} + dword(b + BOOT_PARTITION_TABLE_AT + sectors_at)) * sector;
    v.first_byte = uint64_t{esp_first} * sector;
    errno = 0;
    if (!read(v.first_byte, b, sector)) return unreadable();
    const uint32_t bytes_per_sector = word(b + 11);
    const uint32_t cluster_sectors = b[13];
    const uint32_t reserved = word(b + 14);
    const uint32_t fats = b[16];
    v.root_entries = word(b + 17);
    const uint32_t total = word(b + 19) != 0 ? word(b + 19) : dword(b + 32);
    const uint32_t fat_sectors = word(b + 22);
    if (b[510] != 0x55 || b[511] != 0xaa || bytes_per_sector != sector || cluster_sectors == 0 ||
        (cluster_sectors & (cluster_sectors - 1)) != 0 || reserved == 0 || fats == 0 || fat_sectors == 0 ||
        v.root_entries == 0 || total > esp_sectors)
        return "its EFI partition holds no FAT file system";
    const uint32_t root_sectors = (v.root_entries * dir_entry + sector - 1) / sector;
    const uint32_t data_sector = reserved + fats * fat_sectors + root_sectors;
    if (data_sector >= total) return "its EFI partition holds no FAT file system";
    v.clusters = (total - data_sector) / cluster_sectors;
    // The count of clusters alone makes a FAT one of 12, 16 or 32 bits.
    if (v.clusters < 4085 || v.clusters >= 65525) return "its EFI partition is not FAT16";
    v.fat = v.first_byte + uint64_t{reserved} * sector;
    v.root = v.fat + uint64_t{fats} * fat_sectors * sector;
    v.data = v.first_byte + uint64_t{data_sector} * sector;
    v.cluster_bytes = cluster_sectors * sector;
    // The whole volume, as its boot sector gives its size, lies in the
    // image.
    errno = 0;
    if (!read(v.first_byte + uint64_t{total} * sector - 1, b, 1)) return unreadable();
    return "";
}

uint64_t cluster_offset(const volume& v, uint32_t cluster)
{
    return v.data + uint64_t{cluster - 2} * v.cluster_bytes;
}

// Looks for the entry of name (11 characters, 8.3 as stored) among the
// entries at offset; fills entry and returns "".
std::string find_entry(const reader& read, const volume& v, uint64_t offset, uint32_t entries, const char* name,
                       const char* path, unsigned char* entry)
{
    for (uint32_t i = 0; i < entries; ++i) {
        errno = 0;
        if (!read(offset + uint64_t{i} * dir_entry, entry, dir_entry)) return unreadable();
        if (entry[0] == 0) break;
        if (entry[0] == deleted || entry[attributes_at] == long_name || (entry[attributes_at] & volume_label) != 0) continue;
        if (std::memcmp(entry, name, 11) != 0) continue;
        // Its cluster lies in the volume and, whole, in the MBR's partition,
        // which may be smaller than the volume says it is.
        const uint32_t cluster = word(entry + cluster_at);
        if (word(entry + cluster_high_at) != 0 || cluster < 2 || cluster - 2 >= v.clusters ||
            cluster_offset(v, cluster) + v.cluster_bytes > v.partition_end)
            return std::string("its ") + path + " points outside the partition";
        return "";
    }
    return std::string("its EFI partition has no ") + path;
}

}  // namespace

void write_partition_table(unsigned char* boot_sector)
{
    unsigned char* e = boot_sector + BOOT_PARTITION_TABLE_AT;
    std::memset(e, 0, 4 * entry_size);
    e[0] = active;
    put_chs(e + 1, esp_first);
    e[type_at] = esp_type;
    put_chs(e + 5, esp_first + esp_sectors - 1);
    put_dword(e + first_lba_at, esp_first);
    put_dword(e + sectors_at, esp_sectors);
}

image_kind kind_of(const unsigned char* boot_sector)
{
    const unsigned char* e = boot_sector + BOOT_PARTITION_TABLE_AT;
    bool empty = true;
    for (std::size_t i = 0; i < 4 * entry_size; ++i) empty = empty && e[i] == 0;
    if (empty) return image_kind::floppy;
    if (e[type_at] == esp_type && dword(e + first_lba_at) == esp_first) return image_kind::usb;
    return image_kind::other;
}

std::string find_command_file(const reader& read, uint64_t& offset)
{
    volume v{};
    std::string why = read_volume(read, v);
    if (!why.empty()) return why;
    unsigned char entry[dir_entry];
    // \EFI and \EFI\SEEKRIG, each found in its parent's first cluster:
    // make_image's file system has a handful of entries in each.
    struct step {
        const char* name;
        const char* path;
        bool is_directory;
    };
    const step steps[] = {
        {"EFI        ", "\\EFI", true},
        {"SEEKRIG    ", "\\EFI\\SEEKRIG", true},
        {"SEEKARGS   ", "\\EFI\\SEEKRIG\\SEEKARGS", false},
    };
    uint64_t at = v.root;
    uint32_t entries = v.root_entries;
    for (const step& s : steps) {
        why = find_entry(read, v, at, entries, s.name, s.path, entry);
        if (!why.empty()) return why;
        if (((entry[attributes_at] & directory) != 0) != s.is_directory)
            return std::string("its ") + s.path + (s.is_directory ? " is not a directory" : " is a directory");
        at = cluster_offset(v, word(entry + cluster_at));
        entries = v.cluster_bytes / dir_entry;
    }
    if (dword(entry + size_at) != sector) return "its \\EFI\\SEEKRIG\\SEEKARGS is not 512 bytes";
    const uint32_t cluster = word(entry + cluster_at);
    unsigned char next[2];
    errno = 0;
    if (!read(v.fat + 2 * uint64_t{cluster}, next, 2)) return unreadable();
    if (word(next) < end_of_chain) return "its \\EFI\\SEEKRIG\\SEEKARGS has more than one cluster";
    offset = at;
    return "";
}

}  // namespace usb_layout
