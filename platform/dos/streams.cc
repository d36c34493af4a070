// SPDX-License-Identifier: MIT
// Standard output and standard error on DOS handles 1 and 2 (INT 21h 40h).
//
// "\n" goes out as CR LF, as DOS text streams write it. Standard error, and
// standard output on a character device such as the console, go out at the
// end of every call, so that a position line shows before its read; standard
// output to a file collects in the buffer until it is full or the program
// ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos_calls.h"
#include "dos_start.h"
#include "format.h"

struct FILE {
    uint16_t handle;
    bool flush_each_call;
    uint16_t used;
    char* buffer;
    uint16_t size;
};

namespace {

constexpr uint16_t character_device = 0x0080;  // device information bit 7

char output_buffer[128];
char error_buffer[84];  // one line of a status message, at least
FILE output{1, false, 0, output_buffer, sizeof output_buffer};
FILE errors{2, true, 0, error_buffer, sizeof error_buffer};

void write_out(FILE* stream)
{
    dosregs r{};
    r.ax = function(dos_write);
    r.bx = stream->handle;
    r.cx = stream->used;
    r.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(stream->buffer));
    int21(r);  // a failed write is dropped, as the program ignores it
    stream->used = 0;
}

}  // namespace

// One character of a stream, and of fprintf's conversions.
void format_put(FILE* stream, char c)
{
    if (c == '\n') format_put(stream, '\r');
    if (stream->used == stream->size) write_out(stream);
    stream->buffer[stream->used++] = c;
}

namespace {

void put_text(FILE* stream, const char* text)
{
    while (*text) format_put(stream, *text++);
}

// Copies a block into the stream's buffer with as few copies as the room
// allows, writing the buffer out whenever it is full.
void put_block(FILE* stream, const char* bytes, uint16_t length)
{
    for (;;) {
        const uint16_t room = stream->size - stream->used;
        const uint16_t part = length < room ? length : room;
        memcpy(stream->buffer + stream->used, bytes, part);
        stream->used += part;
        length -= part;
        if (length == 0) return;
        bytes += part;
        write_out(stream);
    }
}

int end_call(FILE* stream)
{
    if (stream->flush_each_call) write_out(stream);
    return 1;
}

}  // namespace

FILE* const stdout = &output;
FILE* const stderr = &errors;

void open_streams()
{
    dosregs r{};
    r.ax = function(dos_ioctl, 0x00);  // get device information
    r.bx = output.handle;
    output.flush_each_call = !int21(r) && (r.dx & character_device) != 0;
}

int fflush(FILE* stream)
{
    if (stream->used != 0) write_out(stream);
    return 0;
}

// A line: the text as it is and CR LF, copied whole, so that the console
// gets it in one DOS call.
int puts(const char* text)
{
    put_block(stdout, text, static_cast<uint16_t>(strlen(text)));
    format_put(stdout, '\n');
    return end_call(stdout);
}

int fputs(const char* text, FILE* stream)
{
    put_text(stream, text);
    return end_call(stream);
}

int fprintf(FILE* stream, const char* format, ...)
{
    __builtin_va_list arguments;
    __builtin_va_start(arguments, format);
    format_text(stream, format, arguments);
    __builtin_va_end(arguments);
    return end_call(stream);
}

void flush_streams()
{
    fflush(stdout);
    fflush(stderr);
}

void exit(int status)
{
    flush_streams();
    dosregs r{};
    r.ax = function(dos_terminate, static_cast<uint8_t>(status));
    int21(r);
    __builtin_unreachable();
}
