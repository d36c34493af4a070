// SPDX-License-Identifier: MIT
// The report's picture, drawn by gnuplot: three panels, one above the
// other: the choreography (position against move, coloured by phase), the
// seek curve (latency against seek distance with the fitted curve), and
// the latency distribution (a histogram on a logarithmic time axis).
#ifndef SEEKRIG_REPORT_PICTURE_H
#define SEEKRIG_REPORT_PICTURE_H

#include <string>
#include <vector>

#include "record_file.h"
#include "seek_profile.h"

struct report_record {
    std::string path;
    std::vector<record_row> rows;
    seek_profile profile;
};

enum class picture_format { png, svg };

// Draws the records into `path` at width × height pixels; with several
// records the seek curves and distributions lie over each other and the
// choreography is the first record's. False with `error` when the picture
// could not be drawn.
bool draw_picture(const std::vector<report_record>& records, picture_format format, const std::string& path, int width,
                  int height, std::string& error);

#endif
