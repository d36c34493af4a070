/* SPDX-License-Identifier: MIT */
/* The floor of seekrig's cost: the least that the same work can cost. It
   opens the image as seekrig opens it, makes the same one-sector reads at
   the same offsets, one after the other, and writes one 80-byte line per
   read through a 4 KiB stdio buffer; nothing else.

     seekrig_floor IMAGE DIRECT SECTOR_BYTES OFFSETS [RECORD RECORD_BYTES]

   DIRECT is 1 for O_DIRECT, 0 for reads through the page cache with random
   access advice; OFFSETS is a file of the reads' byte offsets as native
   64-bit integers.

   With RECORD it is also the floor of a recorded run: each read is timed
   by two reads of CLOCK_MONOTONIC, as seekrig times it, and RECORD_BYTES
   bytes in all (the size of seekrig's record of the same run) go into the
   new file RECORD, a row a read, through a 64 KiB buffer of its own as
   seekrig's record does; the rows hold no figures, so nothing of making
   them is counted. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { most_reads = 1 << 16, largest_sector = 65536 };

static uint64_t offsets[most_reads];
static unsigned char sector[largest_sector] __attribute__((aligned(4096)));
static char output_buffer[4096];
static char record_buffer[65536];
static size_t record_held;

static int record_fd = -1;

// Writes out what the record's buffer holds.
static int write_record(void)
{
    for (size_t done = 0; done < record_held;) {
        const ssize_t wrote = write(record_fd, record_buffer + done, record_held - done);
        if (wrote <= 0) return 0;
        done += (size_t)wrote;
    }
    record_held = 0;
    return 1;
}

// One row of `bytes` bytes, the last a newline.
static int put_row(size_t bytes)
{
    if (bytes > sizeof record_buffer) return 0;
    if (record_held + bytes > sizeof record_buffer && !write_record()) return 0;
    memset(record_buffer + record_held, 'x', bytes - 1);
    record_buffer[record_held + bytes - 1] = '\n';
    record_held += bytes;
    return 1;
}

static int fail(const char* what)
{
    perror(what);
    return 1;
}

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 7) {
        fputs("usage: seekrig_floor IMAGE DIRECT SECTOR_BYTES OFFSETS [RECORD RECORD_BYTES]\n", stderr);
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

    // The record: its header row, then a row a read, all of equal length
    // but the header, which takes what does not divide evenly.
    size_t row_bytes = 0;
    if (argc == 7) {
        const size_t record_bytes = strtoul(argv[6], NULL, 10);
        if (reads == 0 || record_bytes / (reads + 1) == 0) {
            fputs("seekrig_floor: a record of fewer bytes than rows\n", stderr);
            return 1;
        }
        record_fd = open(argv[5], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
        if (record_fd < 0) return fail(argv[5]);
        row_bytes = record_bytes / (reads + 1);
        if (!put_row(record_bytes - row_bytes * reads)) return fail(argv[5]);
    }

    setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    char line[80];
    memset(line, ' ', sizeof line - 1);
    line[sizeof line - 1] = '\n';
    uint64_t timed = 0;
    for (size_t i = 0; i < reads; ++i) {
        struct timespec start, end;
        if (record_fd >= 0) clock_gettime(CLOCK_MONOTONIC, &start);
        if (pread(fd, sector, bytes, (off_t)offsets[i]) != (ssize_t)bytes) return fail("read");
        if (record_fd >= 0) {
            clock_gettime(CLOCK_MONOTONIC, &end);
            timed += (uint64_t)(end.tv_sec - start.tv_sec) * 1000000000u + (uint64_t)end.tv_nsec - (uint64_t)start.tv_nsec;
            if (!put_row(row_bytes)) return fail(argv[5]);
        }
        fwrite(line, 1, sizeof line, stdout);
    }
    if (record_fd >= 0 && (!write_record() || close(record_fd) != 0)) return fail(argv[5]);
    // The times are used, so that no compiler leaves their clock reads out.
    if (record_fd >= 0 && timed == UINT64_MAX) fputs("timed\n", stderr);
    return fflush(stdout) == 0 ? 0 : fail("standard output");
}
