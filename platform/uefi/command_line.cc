// SPDX-License-Identifier: MIT
#include "command_line.h"

#include "command_line_sector.h"
#include "command_tail.h"
#include "firmware.h"

namespace {

// Fetches the program's arguments under UEFI from one of two places: the load options of its own
// image, or a sector-sized file on the volume that the image was loaded from. Both paths leave a
// DOS-style command tail in line.sector and have split_tail cut it there, so line.arguments points
// into line.sector and lasts only as long as it does. Either function returns false when its
// source gives no usable command line, and line.count is then not set.
EFI_GUID loaded_image_protocol = EFI_LOADED_IMAGE_PROTOCOL_GUID;
EFI_GUID file_system_protocol = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;

constexpr char16_t command_file[] = u"\\EFI\\SEEKRIG\\SEEKARGS";

char program_name[] = "seekrig";

bool is_text(CHAR16 unit)
{
    // Load options need not be text: one unit outside tab and 20h to 7Eh makes shell_command_line
    // turn them all down.
    return unit == '\t' || (unit >= 0x20 && unit < 0x7F);
}

EFI_LOADED_IMAGE* loaded_image()
{
    void* image = nullptr;
    if (boot_services()->HandleProtocol(firmware_image, &loaded_image_protocol, &image) != EFI_SUCCESS) return nullptr;
    return static_cast<EFI_LOADED_IMAGE*>(image);
}

}  // namespace

bool shell_command_line(command_line& line)
{
    const EFI_LOADED_IMAGE* image = loaded_image();
    if (image == nullptr || image->LoadOptions == nullptr) return false;
    const auto* units = static_cast<const CHAR16*>(image->LoadOptions);
    UINTN length = 0;
    // LoadOptionsSize counts bytes, so 20 bytes are at most 10 units; a NUL ends the text sooner.
    while (length < image->LoadOptionsSize / sizeof(CHAR16) && units[length] != 0) {
        if (!is_text(units[length])) return false;
        ++length;
    }
    if (length == 0) return false;

    // The program's name, as the shell found it, perhaps in quotes.
    UINTN at = 0;
    while (at < length && (units[at] == ' ' || units[at] == '\t')) ++at;
    // A quoted name may hold spaces: with "a b" -x the scan runs to the closing quote, and the
    // tail starts at the space before -x.
    if (at < length && units[at] == '"') {
        for (++at; at < length && units[at] != '"'; ++at) {
        }
        if (at < length) ++at;
    }
    while (at < length && units[at] != ' ' && units[at] != '\t') ++at;

    // The rest is the command tail, cut as DOS cuts one, in a sector of
    // the stick's form.
    for (std::size_t i = 0; i < command_line_sector::magic_size; ++i) line.sector[i] = command_line_sector::magic[i];
    char* const tail = line.sector + command_line_sector::tail_at;
    std::size_t tail_length = 0;
    for (; at < length && tail_length < command_line_sector::largest_length; ++at) tail[1 + tail_length++] = static_cast<char>(units[at]);
    tail[0] = static_cast<char>(tail_length);
    tail[1 + tail_length] = command_line_sector::tail_end;
    line.count = split_tail(tail, program_name, line.arguments, command_line::largest_count);
    // A name with nothing after it still counts as a command line, with line.count 1.
    return true;
}

bool stick_command_line(command_line& line)
{
    const EFI_LOADED_IMAGE* image = loaded_image();
    void* protocol = nullptr;
    if (image == nullptr || boot_services()->HandleProtocol(image->DeviceHandle, &file_system_protocol, &protocol) != EFI_SUCCESS)
        return false;
    auto* file_system = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(protocol);
    EFI_FILE_PROTOCOL* root = nullptr;
    if (file_system->OpenVolume(file_system, &root) != EFI_SUCCESS) return false;
    EFI_FILE_PROTOCOL* file = nullptr;
    auto* name = reinterpret_cast<CHAR16*>(const_cast<char16_t*>(command_file));
    UINTN size = command_line_sector::size;
    bool read = false;
    if (root->Open(root, &file, name, EFI_FILE_MODE_READ, 0) == EFI_SUCCESS) {
        // Read sets size to the bytes it delivered, so a shorter file is refused.
        read = file->Read(file, &size, line.sector) == EFI_SUCCESS && size == command_line_sector::size;
        file->Close(file);
    }
    root->Close(root);
    if (!read) return false;
    char* tail = command_sector_tail(line.sector);
    if (tail == nullptr) return false;
    line.count = split_tail(tail, program_name, line.arguments, command_line::largest_count);
    return true;
}
