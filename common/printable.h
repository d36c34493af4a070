// SPDX-License-Identifier: MIT
// Text from outside (a map's line, a path) as a message on standard error
// shows it.
#ifndef SEEKRIG_COMMON_PRINTABLE_H
#define SEEKRIG_COMMON_PRINTABLE_H

#include <string>
#include <string_view>

// `text` with every byte that is not printable ASCII (a control, part of a
// binary file, a byte of UTF-8) as \xHH, so that a message quoting it
// stays one plain line on a terminal.
std::string shown(std::string_view text);

#endif
