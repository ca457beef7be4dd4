// The launcher's bitmap font and its arrow cursor.
#pragma once
#include <cstdint>

// 95 glyphs for the character codes 32 to 126, 16 bytes each, one byte a row
// from the top, bit 7 the leftmost pixel. An italic, two-pixel-stroke face:
// capitals and digits in rows 2 to 11, descenders down to row 15.
constexpr int LAUNCHER_FONT_FIRST = 32;
constexpr int LAUNCHER_FONT_GLYPHS = 95;
extern const uint8_t launcher_font[LAUNCHER_FONT_GLYPHS * 16];

// The 16 rows of the glyph of a byte; bytes outside 32..126 use the blank
// glyph of the space.
inline const uint8_t* launcher_glyph(uint8_t ch) {
    int index =
        (ch >= LAUNCHER_FONT_FIRST && ch < LAUNCHER_FONT_FIRST + LAUNCHER_FONT_GLYPHS) ? ch - LAUNCHER_FONT_FIRST : 0;
    return launcher_font + index * 16;
}

// The arrow cursor: 14 rows of 14 cells, "X" outline, "O" fill, "." clear.
constexpr int LAUNCHER_CURSOR_SIZE = 14;
extern const char* const launcher_cursor[LAUNCHER_CURSOR_SIZE];
