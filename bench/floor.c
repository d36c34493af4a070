/* SPDX-License-Identifier: MIT */
/* The floor of seekrig's cost: the least that the same work can cost. It
   opens the image as seekrig opens it, makes the same one-sector reads at
   the same offsets, one after the other, and writes one 80-byte line per
   read through a 4 KiB stdio buffer; nothing else.

     seekrig_floor IMAGE DIRECT SECTOR_BYTES OFFSETS

   DIRECT is 1 for O_DIRECT, 0 for reads through the page cache with random
   access advice; OFFSETS is a file of the reads' byte offsets as native
   64-bit integers. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { most_reads = 1 << 16, largest_sector = 65536 };

static uint64_t offsets[most_reads];
static unsigned char sector[largest_sector] __attribute__((aligned(4096)));
static char output_buffer[4096];

static int fail(const char* what)
{
    perror(what);
    return 1;
}

int main(int argc, char** argv)
{
    if (argc != 5) {
        fputs("usage: seekrig_floor IMAGE DIRECT SECTOR_BYTES OFFSETS\n", stderr);
        return 2;
    }
    const int direct = strcmp(argv[2], "1") == 0;
    const size_t bytes = strtoul(argv[3], NULL, 10);
    if (bytes == 0 || bytes > largest_sector) return fail("sector size");

    const int list = open(argv[4], O_RDONLY | O_CLOEXEC);
    if (list < 0) return fail(argv[4]);
    const ssize_t got = read(list, offsets, sizeof offsets);
    if (got < 0) return fail(argv[4]);
    close(list);
    const size_t reads = (size_t)got / sizeof offsets[0];

    const int fd = open(argv[1], O_RDONLY | O_CLOEXEC | O_NONBLOCK | (direct ? O_DIRECT : 0));
    if (fd < 0) return fail(argv[1]);
    if (!direct) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);

    setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    char line[80];
    memset(line, ' ', sizeof line - 1);
    line[sizeof line - 1] = '\n';
    for (size_t i = 0; i < reads; ++i) {
        if (pread(fd, sector, bytes, (off_t)offsets[i]) != (ssize_t)bytes) return fail("read");
        fwrite(line, 1, sizeof line, stdout);
    }
    return fflush(stdout) == 0 ? 0 : fail("standard output");
}
