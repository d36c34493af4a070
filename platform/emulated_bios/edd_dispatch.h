// SPDX-License-Identifier: MIT
// The emulated EDD BIOS: INT 13h functions 41h, 42h, 43h and 48h answered
// for a drive behind the edd_drive interface, every drive read-only. One
// piece for every target that emulates the BIOS; freestanding.
#ifndef SEEKRIG_EMULATED_BIOS_EDD_DISPATCH_H
#define SEEKRIG_EMULATED_BIOS_EDD_DISPATCH_H

#include "bios.h"
#include "edd_drive.h"
#include "real_memory.h"

// What the emulated BIOS tells of each extended read whose packet it has
// decoded, once it has answered it: the drive, the request's starting
// sector and count, the disk status (0 when the read was made) and whether
// the carry flag said it failed (a bad range may fail with status 0), and
// by the clock it was given when the BIOS began the read and when it had
// answered it (both 0 without one).
struct read_report {
    uint8_t drive;
    uint64_t sector;
    uint16_t sectors;
    uint8_t status;
    bool failed;
    uint64_t start_ns;
    uint64_t end_ns;
};

class read_observer {
public:
    virtual void read_answered(const read_report& read) = 0;

protected:
    ~read_observer() = default;
};

// A clock in nanoseconds, read as a read begins and once it is answered.
using read_clock = uint64_t (*)();

// Answers one INT 13h request for `drive`, the drive that DL names (null
// when it names none), reaching the caller's memory through `memory`; tells
// `observer` of an extended read, when there is one, timed by `clock` when
// there is one.
void answer_int13(biosregs& r, real_memory& memory, edd_drive* drive, read_observer* observer = nullptr,
                  read_clock clock = nullptr);

#endif
