// SPDX-License-Identifier: MIT
#include "command_line.h"

#include "command_tail.h"
#include "firmware.h"

namespace {

EFI_GUID loaded_image_protocol = EFI_LOADED_IMAGE_PROTOCOL_GUID;

constexpr int largest_tail = 126;  // a DOS command tail's characters
char program_name[] = "seekrig";

bool is_text(CHAR16 unit)
{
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
    while (length < image->LoadOptionsSize / sizeof(CHAR16) && units[length] != 0) {
        if (!is_text(units[length])) return false;
        ++length;
    }
    if (length == 0) return false;

    // The program's name, as the shell found it, perhaps in quotes.
    UINTN at = 0;
    while (at < length && (units[at] == ' ' || units[at] == '\t')) ++at;
    if (at < length && units[at] == '"') {
        for (++at; at < length && units[at] != '"'; ++at) {
        }
        if (at < length) ++at;
    }
    while (at < length && units[at] != ' ' && units[at] != '\t') ++at;

    // The rest is the command tail, cut as DOS cuts one.
    int tail_length = 0;
    for (; at < length && tail_length < largest_tail; ++at) line.tail[1 + tail_length++] = static_cast<char>(units[at]);
    line.tail[0] = static_cast<char>(tail_length);
    line.tail[1 + tail_length] = '\r';
    line.count = split_tail(line.tail, program_name, line.arguments, command_line::largest_count);
    return true;
}
