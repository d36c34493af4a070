// SPDX-License-Identifier: MIT
// A UEFI application for the tests of the USB image's layout, put in a
// test image as its \EFI\BOOT\BOOTX64.EFI: it prints the command line that
// \EFI\SEEKRIG\SEEKARGS holds on the partition the firmware loaded it
// from, as the firmware's own FAT driver reads the file, and powers the
// machine off.
//
//   "probe: [ARGS]"       the file holds the command line ARGS
//   "probe: no file"      the file cannot be opened or read
//   "probe: not a command line sector"
extern "C" {
#include <efi.h>
}

namespace {

constexpr UINTN sector = 512;
constexpr int magic_size = 8;
constexpr int largest_line = 126;

EFI_SIMPLE_TEXT_OUT_PROTOCOL* console;

void say(const char16_t* text)
{
    console->OutputString(console, reinterpret_cast<CHAR16*>(const_cast<char16_t*>(text)));
}

void say_bytes(const unsigned char* bytes, int count)
{
    char16_t text[largest_line + 1];
    for (int i = 0; i < count; ++i) text[i] = bytes[i];
    text[count] = 0;
    say(text);
}

bool read_file(EFI_HANDLE image, EFI_BOOT_SERVICES* boot, unsigned char* data, UINTN& size)
{
    EFI_GUID loaded_image_protocol = LOADED_IMAGE_PROTOCOL;
    EFI_GUID file_system_protocol = SIMPLE_FILE_SYSTEM_PROTOCOL;
    EFI_LOADED_IMAGE* loaded = nullptr;
    EFI_FILE_IO_INTERFACE* file_system = nullptr;
    EFI_FILE_HANDLE root = nullptr;
    EFI_FILE_HANDLE file = nullptr;
    char16_t path[] = u"\\EFI\\SEEKRIG\\SEEKARGS";
    return boot->HandleProtocol(image, &loaded_image_protocol, reinterpret_cast<void**>(&loaded)) == EFI_SUCCESS &&
           boot->HandleProtocol(loaded->DeviceHandle, &file_system_protocol, reinterpret_cast<void**>(&file_system)) ==
               EFI_SUCCESS &&
           file_system->OpenVolume(file_system, &root) == EFI_SUCCESS &&
           root->Open(root, &file, reinterpret_cast<CHAR16*>(path), EFI_FILE_MODE_READ, 0) == EFI_SUCCESS &&
           file->Read(file, &size, data) == EFI_SUCCESS;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE* system)
{
    console = system->ConOut;
    unsigned char data[sector + 1];
    UINTN size = sizeof data;
    const char magic[] = "SEEKARGS";
    say(u"\r\nprobe: ");
    if (!read_file(image, system->BootServices, data, size)) {
        say(u"no file");
    } else {
        bool valid = size == sector && data[magic_size] <= largest_line;
        for (int i = 0; i < magic_size; ++i) valid = valid && data[i] == static_cast<unsigned char>(magic[i]);
        if (valid) {
            say(u"[");
            say_bytes(data + magic_size + 1, data[magic_size]);
            say(u"]");
        } else {
            say(u"not a command line sector");
        }
    }
    say(u"\r\n");
    system->RuntimeServices->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
    return EFI_SUCCESS;
}
