// SPDX-License-Identifier: MIT
// The program's own segment in the real-mode targets: code, data, the
// zeroed data and the stack share one segment, CS = DS = ES = SS.
#ifndef SEEKRIG_REAL_MODE_REAL_MODE_H
#define SEEKRIG_REAL_MODE_REAL_MODE_H

#include <stdint.h>

// The end of the program's memory, from the linker script: the top of its
// stack, as an offset in its segment.
extern "C" char program_end[];

// The program's segment.
inline uint16_t program_segment()
{
    uint16_t ds;
    asm("movw %%ds, %0" : "=r"(ds));
    return ds;
}

#endif
