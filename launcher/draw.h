// Software drawing of the launcher's screen into 32-bit AARRGGBB pictures,
// row after row from the top. Nothing blends: every drawn pixel replaces the
// old one, alpha included. Positions may lie partly or wholly outside.
#pragma once
#include <cstdint>

constexpr int LAUNCHER_W = 640;
constexpr int LAUNCHER_H = 480;
constexpr int LAUNCHER_STARS = 85;

struct LauncherStar {
    int32_t x, y;
    int32_t speed;  // 1 to 3 pixels a pass
    uint32_t colour;
};

void fill_rect(uint32_t* pic, int W, int H, int x, int y, int w, int h, uint32_t colour);
// A fill (also a fill with 00000000) and a one-pixel border.
void draw_panel(uint32_t* pic, int W, int H, int x, int y, int w, int h, uint32_t border, uint32_t fill);
// 8 x 16 cells; a line feed returns to x, 18 rows down; a cell is drawn only
// when it lies wholly inside. background 0 leaves clear bits untouched.
void draw_text(uint32_t* pic, int W, int H, int x, int y, const char* text, uint32_t colour, uint32_t background);
void draw_text_shadow(uint32_t* pic, int W, int H, int x, int y, const char* text, uint32_t colour, uint32_t shadow);
// Double-size text, 16 pixels a character; shadow 0 draws no shadow.
void draw_text_large(uint32_t* pic, int W, int H, int x, int y, const char* text, uint32_t colour, uint32_t shadow);
void draw_button(uint32_t* pic, int W, int H, int x, int y, int w, int h, const char* label, bool hovered,
                 bool selected);

// The star field and the cursor work on 640 x 480 pictures. The stars draw
// their positions from the C library's rand().
void launcher_init_stars(LauncherStar* stars);
void launcher_move_stars(LauncherStar* stars);
void launcher_draw_stars(uint32_t* pic, const LauncherStar* stars);
void launcher_draw_cursor(uint32_t* pic, int x, int y, bool pressed);
