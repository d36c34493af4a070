// SPDX-License-Identifier: MIT
// The host's own lines on standard error, in one form:
//
//   seekrig: PATH: REASON     about a file: a map, a store, the record
//   seekrig: REASON           about the run
//
// the path shown as shown() shows it, so that a line stays one plain line
// whatever the name holds. Each line goes out as one write, through
// standard error's stream, whose failure the exit reports.
#ifndef SEEKRIG_DRIVES_MESSAGES_H
#define SEEKRIG_DRIVES_MESSAGES_H

#include <string>
#include <string_view>

void say(std::string_view reason);
void say_about(std::string_view path, std::string_view reason);

// say() for when the free store is exhausted: a fixed text, no allocation.
void say_out_of_memory();

#endif
