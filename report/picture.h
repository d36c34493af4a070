// SPDX-License-Identifier: MIT
// The report's picture, drawn by gnuplot: three panels, one above the
// other: the choreography (position against move, coloured by phase, the
// failed reads marked), the seek curve (latency against seek distance
// with the fitted curve, the failed reads marked) and the latency
// distribution (a histogram on a logarithmic time axis).
#ifndef SEEKRIG_REPORT_PICTURE_H
#define SEEKRIG_REPORT_PICTURE_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record_file.h"
#include "seek_profile.h"

struct report_record {
    std::string path;
    std::vector<record_row> rows;
    std::optional<record_origin> origin;  // what the record names it was made on
    seek_profile profile;
};

enum class picture_format { png, svg };

// Draws the records into `path` (see output_file.h for how it is
// written) at width × height pixels; with several records the seek curves
// and distributions lie over each other and the choreography is the
// first record's. False with `error` when the picture could not be drawn.
bool draw_picture(const std::vector<report_record>& records, picture_format format, const std::string& path, int width,
                  int height, std::string& error);

// A text as the picture shows it, in a column header of gnuplot's data:
// shown() with a double quote, and a space that leads or ends it, as
// \x22 and \x20, then each backslash doubled, since gnuplot ends a header
// at a double quote, trims its spaces and reads a backslash as the start
// of an escape. It shows as shown() shows it, but for those.
std::string header_label(std::string_view text);

#endif
