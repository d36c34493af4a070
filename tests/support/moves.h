// SPDX-License-Identifier: MIT
// The moves of a whole run: the choreography's length, which a whole run
// shows as its lines, its reads and its record's rows. The tests that are
// scripts have it from CMake, which reads it here; the choreography's own
// test holds the program to it.
#ifndef SEEKRIG_TESTS_MOVES_H
#define SEEKRIG_TESTS_MOVES_H

#include <cstddef>

inline constexpr std::size_t moves_per_run = 5409;

#endif
