// The text field of a staff-roll row: 41 bytes, NUL-terminated and padded
// with zeros, at DGROUP:0x02AC + 42 * row.
#pragma once
#include <string_view>

#include "image/builtin_image.h"

namespace image {
inline ImageDatum staff_row_text(int row, const char* name, std::string_view s) {
    ImageDatum d = text(DGROUP + 0x02AC + 42 * uint32_t(row), name, s);
    d.bytes.resize(41, 0);
    return d;
}
}  // namespace image
