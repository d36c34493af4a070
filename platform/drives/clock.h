// SPDX-License-Identifier: MIT
// The clock that a host target gives the drives and the observers of a
// run: a monotonic time in nanoseconds, and a wait until a time has passed.
#ifndef SEEKRIG_DRIVES_CLOCK_H
#define SEEKRIG_DRIVES_CLOCK_H

#include <cstdint>

// Waits until `microseconds` have passed since `start_ns`, a
// monotonic_ns() time, and never returns before: it sleeps to a little
// before that time and watches the clock for the rest.
void wait_until_elapsed(uint64_t start_ns, uint64_t microseconds);

// A monotonic time in nanoseconds (on Linux, CLOCK_MONOTONIC).
uint64_t monotonic_ns();

#endif
