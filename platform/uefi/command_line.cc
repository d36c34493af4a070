// SPDX-License-Identifier: MIT
#include "command_line.h"

#include "command_line_sector.h"
#include "command_tail.h"
#include "firmware.h"

namespace {

EFI_GUID loaded_image_protocol = EFI_LOADED_IMAGE_PROTOCOL_GUID;
EFI_GUID file_system_protocol = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;
// What a shell puts on the images it starts: the UEFI Shell 2's parameters
// protocol, and the EFI 1.1 shell's interface (gnu-efi's
// EFI_SHELL_PARAMETERS_PROTOCOL_GUID and SHELL_INTERFACE_PROTOCOL_GUID).
EFI_GUID shell_parameters_protocol = {0x752f3136, 0x4e16, 0x4fdc, {0xa2, 0x2a, 0xe5, 0xf4, 0x68, 0x12, 0xf4, 0xca}};
EFI_GUID shell_interface_protocol = {0x47c7b223, 0xc42a, 0x11d2, {0x8e, 0x57, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};

constexpr char16_t command_file[] = u"\\EFI\\SEEKRIG\\SEEKARGS";

char program_name[] = "seekrig";
constexpr char too_long[] = "seekrig: the command line is longer than 126 characters";

bool is_text(CHAR16 unit)
{
    return unit == '\t' || (unit >= 0x20 && unit < 0x7F);
}

bool is_blank(CHAR16 unit)
{
    return unit == ' ' || unit == '\t';
}

EFI_LOADED_IMAGE* loaded_image()
{
    void* image = nullptr;
    if (boot_services()->HandleProtocol(firmware_image, &loaded_image_protocol, &image) != EFI_SUCCESS) return nullptr;
    return static_cast<EFI_LOADED_IMAGE*>(image);
}

// Only the presence of either protocol on the image matters; the interface pointer is not used.
bool started_by_shell()
{
    void* protocol = nullptr;
    return boot_services()->HandleProtocol(firmware_image, &shell_parameters_protocol, &protocol) == EFI_SUCCESS ||
           boot_services()->HandleProtocol(firmware_image, &shell_interface_protocol, &protocol) == EFI_SUCCESS;
}

// Past the first word at `at`: the program's name, perhaps in quotes.
UINTN past_name(const CHAR16* units, UINTN at, UINTN length)
{
    while (at < length && is_blank(units[at])) ++at;
    // A quoted name may hold blanks, so the scan runs to the closing quote and steps over it.
    // Without a closing quote, the whole line counts as the name.
    if (at < length && units[at] == '"') {
        for (++at; at < length && units[at] != '"'; ++at) {
        }
        if (at < length) ++at;
    }
    while (at < length && !is_blank(units[at])) ++at;
    // Stops on the blank after the name, or at length, so that blank stays part of the tail.
    return at;
}

}  // namespace

bool image_command_line(command_line& line)
{
    const EFI_LOADED_IMAGE* image = loaded_image();
    if (image == nullptr || image->LoadOptions == nullptr) return false;
    line.from_shell = started_by_shell();
    line.refusal = nullptr;
    const auto* units = static_cast<const CHAR16*>(image->LoadOptions);
    // LoadOptionsSize is in bytes, hence the division. The line ends at the first zero unit or at
    // that size, so options without a terminator are not overrun.
    UINTN length = 0;
    bool text = true;
    while (length < image->LoadOptionsSize / sizeof(CHAR16) && units[length] != 0) text = text && is_text(units[length++]);
    if (length == 0 || (!line.from_shell && !text)) return false;

    UINTN at = 0;
    if (line.from_shell) {
        at = past_name(units, at, length);
    } else {
        while (at < length && is_blank(units[at])) ++at;
        // "seekrig.efi 0x80" starts with no digit, so at moves to 11, the blank before 0x80. "0x80
        // off" starts with a digit, so at stays on the drive.
        if (at < length && !(units[at] >= '0' && units[at] <= '9')) at = past_name(units, at, length);
        UINTN rest = at;
        while (rest < length && is_blank(units[rest])) ++rest;
        if (rest == length) return false;  // a name alone: no command line
        // After a skipped name, at is on a blank and rest is beyond it; they are equal only when
        // the drive came first. Leading blanks are then put back, and count towards the length
        // limit.
        if (at == rest) at = 0;            // the drive first: the options whole
    }

    // The rest is the command tail, in a sector of the stick's form.
    for (std::size_t i = 0; i < command_line_sector::magic_size; ++i) line.sector[i] = command_line_sector::magic[i];
    char* const tail = line.sector + command_line_sector::tail_at;
    if (length - at > command_line_sector::largest_length) {
        line.refusal = too_long;
        // A refused line still returns true, with arguments left unset, so refusal has to be
        // checked before they are used.
        line.count = 0;
        return true;
    }
    std::size_t tail_length = 0;
    // Only a shell's line can yield '?' here, because a loader's line with such a unit was turned
    // down above.
    for (; at < length; ++at) tail[1 + tail_length++] = is_text(units[at]) ? static_cast<char>(units[at]) : '?';
    tail[0] = static_cast<char>(tail_length);
    tail[1 + tail_length] = command_line_sector::tail_end;
    line.count = split_tail(tail, program_name, line.arguments, command_line::largest_count);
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
        // Read changes size to the bytes it delivered, so a file shorter than a sector fails the
        // comparison; of a longer one, only the first sector is taken.
        read = file->Read(file, &size, line.sector) == EFI_SUCCESS && size == command_line_sector::size;
        file->Close(file);
    }
    root->Close(root);
    if (!read) return false;
    char* tail = command_sector_tail(line.sector);
    if (tail == nullptr) return false;
    line.from_shell = false;
    line.refusal = nullptr;
    // The words point into line.sector, so a copy of line would still refer to the original's
    // buffer.
    line.count = split_tail(tail, program_name, line.arguments, command_line::largest_count);
    return true;
}
