/*
 * Paints rectangles, bitmap text, buttons, a falling star field and the mouse cursor straight into
 * a caller's pixel array. Pixel (x, y) is element y * W + x, so the array must hold W * H elements
 * with no gap between rows. Panels build on the rectangle fill, and buttons on panels and shadowed
 * text, while clipping happens in the lowest routines, by pixel, block, cell or rectangle. Later
 * calls cover earlier ones, so callers draw from back to front. The stars keep their state in the
 * caller's array, which has to be initialised before it is moved or drawn.
 */
#include "launcher/draw.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "assets/launcher/launcher_font.h"

namespace {

inline bool inside(int W, int H, int x, int y) { return x >= 0 && x < W && y >= 0 && y < H; }

// Draws one 8 x 16 glyph cell at (x, y) when the whole cell is inside.
void draw_cell(uint32_t* pic, int W, int H, int x, int y, uint8_t ch, uint32_t colour, uint32_t background) {
    // A cell that crosses an edge is dropped whole, so the loops below need no test for each
    // pixel.
    if (x < 0 || x + 8 > W || y < 0 || y + 16 > H) return;
    const uint8_t* glyph = launcher_glyph(ch);
    for (int r = 0; r < 16; ++r) {
        uint32_t* row = pic + (y + r) * W + x;
        for (int c = 0; c < 8; ++c) {
            // The high bit of a glyph byte is the leftmost pixel.
            if (glyph[r] & (0x80 >> c))
                row[c] = colour;
            else if (background != 0)
                row[c] = background;
        }
    }
}

}  // namespace

void fill_rect(uint32_t* pic, int W, int H, int x, int y, int w, int h, uint32_t colour) {
    int left = std::max(x, 0);
    // Cuts the width at whichever edge is crossed. With W 640 and w 10, x = -3 leaves 7 columns
    // from 0, and x = 636 leaves 4. A rectangle wholly outside gives zero or less, as x = 700
    // gives -60, and is rejected below.
    int width = (x + w > W) ? W - left : w + std::min(x, 0);
    int top = std::max(y, 0);
    int height = (y + h > H) ? H - top : h + std::min(y, 0);
    if (width <= 0 || height <= 0) return;
    for (int r = top; r < top + height; ++r) std::fill_n(pic + r * W + left, width, colour);
}

void draw_panel(uint32_t* pic, int W, int H, int x, int y, int w, int h, uint32_t border, uint32_t fill) {
    // The fill covers the whole area, edges included, so the border has to come after it.
    fill_rect(pic, W, H, x, y, w, h, fill);
    for (int i = 0; i < w; ++i) {
        int cx = x + i;
        if (cx < 0 || cx >= W) continue;
        if (y >= 0 && y < H) pic[y * W + cx] = border;
        int bottom = y + h - 1;
        if (bottom >= 0 && bottom < H) pic[bottom * W + cx] = border;
    }
    for (int i = 0; i < h; ++i) {
        int cy = y + i;
        if (cy < 0 || cy >= H) continue;
        if (x >= 0 && x < W) pic[cy * W + x] = border;
        int right = x + w - 1;
        if (right >= 0 && right < W) pic[cy * W + right] = border;
    }
}

void draw_text(uint32_t* pic, int W, int H, int x, int y, const char* text, uint32_t colour, uint32_t background) {
    int px = x, py = y;
    for (const char* p = text; *p; ++p) {
        // Unsigned, so that characters above 127 do not become negative glyph numbers.
        uint8_t ch = uint8_t(*p);
        if (ch == '\n') {
            px = x;
            py += 18;
            continue;
        }
        draw_cell(pic, W, H, px, py, ch, colour, background);
        // Moves on even when the cell was dropped, so the rest of the text keeps its place: from x
        // = -4 the second character still lands at 4.
        px += 8;
    }
}

void draw_text_shadow(uint32_t* pic, int W, int H, int x, int y, const char* text, uint32_t colour, uint32_t shadow) {
    // The shadow goes first so that the text covers it. Both passes use background 0, since a
    // filled background in the second would wipe out the shadow.
    draw_text(pic, W, H, x + 1, y + 1, text, shadow, 0);
    draw_text(pic, W, H, x, y, text, colour, 0);
}

void draw_text_large(uint32_t* pic, int W, int H, int x, int y, const char* text, uint32_t colour, uint32_t shadow) {
    // Sets one glyph bit as a 2 x 2 block and clips each block by itself, so large text can show
    // partly at an edge where small text loses the whole character.
    auto block = [&](int bx, int by, uint32_t c) {
        if (bx < 0 || bx + 2 > W || by < 0 || by + 2 > H) return;
        pic[by * W + bx] = pic[by * W + bx + 1] = c;
        pic[(by + 1) * W + bx] = pic[(by + 1) * W + bx + 1] = c;
    };
    int px = x;
    for (const char* p = text; *p; ++p, px += 16) {
        const uint8_t* glyph = launcher_glyph(uint8_t(*p));
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 8; ++c) {
                if (!(glyph[r] & (0x80 >> c))) continue;
                // The shadow falls on the place of the bit one row down and one column right. That
                // bit is handled later, also when it belongs to the next character, so its colour
                // still wins.
                if (shadow != 0) block(px + 2 * c + 2, y + 2 * r + 2, shadow);
                block(px + 2 * c, y + 2 * r, colour);
            }
    }
}

void draw_button(uint32_t* pic, int W, int H, int x, int y, int w, int h, const char* label, bool hovered,
                 bool selected) {
    uint32_t border, fill, text;
    // Selection outranks hovering when both are set.
    if (selected) {
        border = 0xFFFFAA00, fill = 0xFF003366, text = 0xFFFFFF00;
    } else if (hovered) {
        border = 0xFF00FFFF, fill = 0xFF002244, text = 0xFFFFFFFF;
    } else {
        border = 0xFF006699, fill = 0xFF001122, text = 0xFF88CCEE;
    }
    draw_panel(pic, W, H, x, y, w, h, border, fill);
    int len = int(std::strlen(label));
    // Centres the label at 8 pixels a character: 9 characters in a width of 120 start 24 pixels
    // in. A label wider than the button sticks out on both sides.
    draw_text_shadow(pic, W, H, x + (w - 8 * len) / 2, y + (h - 16) / 2, label, text, 0xFF000000);
}

void launcher_init_stars(LauncherStar* stars) {
    static const uint32_t colours[3] = {0xFF446699, 0xFF88AACC, 0xFFFFFFFF};
    for (int i = 0; i < LAUNCHER_STARS; ++i) {
        stars[i].x = std::rand() % LAUNCHER_W;
        stars[i].y = std::rand() % LAUNCHER_H;
        // One draw picks both speed and colour, so the slowest stars are the dimmest and the
        // fastest are white.
        int r = std::rand() % 3;
        stars[i].speed = r + 1;
        stars[i].colour = colours[r];
    }
}

void launcher_move_stars(LauncherStar* stars) {
    for (int i = 0; i < LAUNCHER_STARS; ++i) {
        stars[i].y += stars[i].speed;
        if (stars[i].y >= LAUNCHER_H) {
            // A star leaving the bottom restarts in the top row at a new column, keeping its speed
            // and colour.
            stars[i].y = 0;
            stars[i].x = std::rand() % LAUNCHER_W;
        }
    }
}

void launcher_draw_stars(uint32_t* pic, const LauncherStar* stars) {
    for (int i = 0; i < LAUNCHER_STARS; ++i) {
        long element = long(stars[i].y) * LAUNCHER_W + stars[i].x;
        if (element >= 0 && element < long(LAUNCHER_W) * LAUNCHER_H) pic[element] = stars[i].colour;
    }
}

void launcher_draw_cursor(uint32_t* pic, int x, int y, bool pressed) {
    // A 17 x 17 frame centred on the pointer position. Its zero fill replaces the picture inside
    // the frame before the cursor is drawn over it.
    if (pressed) draw_panel(pic, LAUNCHER_W, LAUNCHER_H, x - 8, y - 8, 17, 17, 0xFFFFFF00, 0x00000000);
    for (int r = 0; r < LAUNCHER_CURSOR_SIZE; ++r)
        for (int c = 0; c < LAUNCHER_CURSOR_SIZE; ++c) {
            char cell = launcher_cursor[r][c];
            // The pointer position is the top left cell of the cursor. Cells marked '.' leave the
            // picture as it is, and the test for each pixel lets the cursor hang over an edge.
            if (cell == '.' || !inside(LAUNCHER_W, LAUNCHER_H, x + c, y + r)) continue;
            uint32_t colour = cell == 'X' ? 0xFF002244 : (pressed ? 0xFFFFEE44 : 0xFF00FFFF);
            pic[(y + r) * LAUNCHER_W + x + c] = colour;
        }
}
