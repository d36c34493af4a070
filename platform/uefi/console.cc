// SPDX-License-Identifier: MIT
// seekrig.efi's console: the firmware's text output (ConOut) and the first
// serial port, keys from the firmware's text input (ConIn) and from the
// bytes that arrive on the port, either of them.
//
// The port is the program's for the run. A firmware that keeps a terminal
// on it (OVMF does, as most do) copies ConOut there by itself and hands
// the port's bytes to ConIn, but it reads the port on a timer of its own
// and holds an ESC back for up to two seconds, to see whether it begins an
// escape sequence. So when a driver of the firmware has the port open, the
// program disconnects it, writes each line to the port itself, reads the
// port's bytes as they come, and connects the firmware's drivers again
// when it ends. A port whose drivers will not let go is left to them: the
// lines reach it through ConOut, the keys through ConIn.
#include "console.h"
#include "firmware.h"
#include "uefi.h"

namespace {

EFI_GUID serial_io_protocol = EFI_SERIAL_IO_PROTOCOL_GUID;

constexpr UINT64 baud_rate = 115200;
constexpr UINT8 data_bits = 8;
constexpr int escape_key = 27;
constexpr UINT64 key_poll_interval = 100000;  // 10 ms in 100 ns units

EFI_HANDLE serial_handle;
EFI_SERIAL_IO_PROTOCOL* serial;  // null when there is no port of the program's
bool serial_disconnected;        // the firmware's drivers to connect again
EFI_EVENT key_poll;

// The line being written, for the screen in UCS-2 and for the port as it
// is; sent whole at its end, so that every line costs the screen one call.
constexpr UINTN line_capacity = 128;
CHAR16 screen_line[line_capacity + 1];
char serial_line[line_capacity];
UINTN line_length;

int waiting_key = -1;

// Whether a driver of the firmware has the port open as its own.
bool driven(EFI_HANDLE handle)
{
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* entries = nullptr;
    UINTN count = 0;
    if (boot_services()->OpenProtocolInformation(handle, &serial_io_protocol, &entries, &count) != EFI_SUCCESS) return false;
    bool by_driver = false;
    for (UINTN i = 0; i < count; ++i) {
        if (entries[i].Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) by_driver = true;
    }
    boot_services()->FreePool(entries);
    return by_driver;
}

// The first serial port in the firmware's handle order, taken for the
// program; null when there is none or it stays the firmware's.
EFI_SERIAL_IO_PROTOCOL* take_serial_port()
{
    EFI_HANDLE* handles = nullptr;
    UINTN count = 0;
    if (boot_services()->LocateHandleBuffer(ByProtocol, &serial_io_protocol, nullptr, &count, &handles) != EFI_SUCCESS)
        return nullptr;
    serial_handle = count > 0 ? handles[0] : nullptr;
    boot_services()->FreePool(handles);
    if (serial_handle == nullptr) return nullptr;
    if (driven(serial_handle)) {
        if (boot_services()->DisconnectController(serial_handle, nullptr, nullptr) != EFI_SUCCESS) return nullptr;
        serial_disconnected = true;
    }
    void* port = nullptr;
    if (boot_services()->HandleProtocol(serial_handle, &serial_io_protocol, &port) != EFI_SUCCESS) return nullptr;
    auto* taken = static_cast<EFI_SERIAL_IO_PROTOCOL*>(port);
    // Timeout 0: the port's own time-out for a character.
    if (taken->SetAttributes(taken, baud_rate, 0, 0, NoParity, data_bits, OneStopBit) != EFI_SUCCESS) return nullptr;
    return taken;
}

void put_in_line(char c)
{
    screen_line[line_length] = static_cast<unsigned char>(c);
    serial_line[line_length] = c;
    ++line_length;
}

bool take_key(int& key)
{
    EFI_INPUT_KEY stroke;
    if (firmware->ConIn->ReadKeyStroke(firmware->ConIn, &stroke) == EFI_SUCCESS) {
        // Like the BIOS's AL: the character, 0 for a key that has none.
        key = stroke.ScanCode == SCAN_ESC ? escape_key : static_cast<uint8_t>(stroke.UnicodeChar);
        return true;
    }
    UINT32 control = 0;
    if (serial == nullptr || serial->GetControl(serial, &control) != EFI_SUCCESS) return false;
    if (control & EFI_SERIAL_INPUT_BUFFER_EMPTY) return false;
    uint8_t byte = 0;
    UINTN length = 1;
    if (serial->Read(serial, &length, &byte) != EFI_SUCCESS || length != 1) return false;
    key = byte;
    return true;
}

}  // namespace

void open_console()
{
    serial = take_serial_port();
    boot_services()->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &key_poll);
    if (key_poll) boot_services()->SetTimer(key_poll, TimerPeriodic, key_poll_interval);
}

void close_console()
{
    flush_console();
    serial = nullptr;
    if (key_poll) boot_services()->CloseEvent(key_poll);
    key_poll = nullptr;
    if (serial_disconnected) boot_services()->ConnectController(serial_handle, nullptr, nullptr, TRUE);
    serial_disconnected = false;
}

void flush_console()
{
    if (line_length == 0) return;
    screen_line[line_length] = 0;
    firmware->ConOut->OutputString(firmware->ConOut, screen_line);
    if (serial) {
        UINTN length = line_length;
        // A port that does not take its bytes within its time-out is given
        // up, so that it cannot stop the program.
        if (serial->Write(serial, &length, serial_line) != EFI_SUCCESS || length != line_length) serial = nullptr;
    }
    line_length = 0;
}

void console_put(char c)
{
    if (c == '\n') {
        put_in_line('\r');
        put_in_line('\n');
        flush_console();
        return;
    }
    if (line_length + 2 >= line_capacity) flush_console();  // room for a CR LF after it
    put_in_line(c);
}

void console_text(const char* text)
{
    while (*text) console_put(*text++);
}

int kbhit()
{
    if (waiting_key < 0 && !take_key(waiting_key)) waiting_key = -1;
    return waiting_key >= 0;
}

int getch()
{
    if (!kbhit()) return 0;
    const int key = waiting_key;
    waiting_key = -1;
    return key;
}

int wait_key()
{
    flush_console();
    // ConIn's event ends the wait at once; the port is looked at every
    // 10 ms.
    EFI_EVENT events[2] = {firmware->ConIn->WaitForKey, key_poll};
    while (!kbhit()) {
        UINTN which;
        if (key_poll) boot_services()->WaitForEvent(2, events, &which);
        else boot_services()->Stall(10000);
    }
    return getch();
}
