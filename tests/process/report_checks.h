// SPDX-License-Identifier: MIT
// What the tests of seekrig's record and of seekrig-report read back: a
// figure of the report's summary, a PNG's size; and the report run as a
// process (SEEKRIG_REPORT_BINARY).
#ifndef SEEKRIG_TESTS_REPORT_CHECKS_H
#define SEEKRIG_TESTS_REPORT_CHECKS_H

#include <png.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "process_runner.h"

// A path in the test's temporary folder, not made.
inline std::string temp_path(const std::string& name)
{
    return temp_folder() + "/" + name;
}

inline process_result run_report(const std::vector<std::string>& arguments)
{
    process_run run;
    run.arguments = arguments;
    return run_process(SEEKRIG_REPORT_BINARY, run);
}

// The number after "NAME: " on the report's line of that name.
inline double figure(const std::string& summary, const std::string& name)
{
    for (const std::string& line : lines_of(summary)) {
        if (line.rfind(name + ": ", 0) == 0) return std::stod(line.substr(name.size() + 2));
    }
    ADD_FAILURE() << "no line '" << name << ":' in\n" << summary;
    return NAN;
}

// The width and height of a PNG file, read back with libpng, which
// decodes every row; 0 × 0 when it is not a valid PNG.
inline std::pair<png_uint_32, png_uint_32> png_size(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {0, 0};
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {0, 0};
    return {image.width, image.height};
}

#endif
