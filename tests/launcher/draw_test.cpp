// The drawing primitives, the font, the stars and the cursor. Expected
// pixels are computed here from rectangles and the glyph bytes.
#include "launcher/draw.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "assets/launcher/launcher_font.h"

namespace {

// Differs from the colours the tests draw with, so a pixel that still holds it was left alone by
// the call under test.
constexpr uint32_t BG = 0x12345678;

// A screen buffer for the drawing calls: rows follow each other without padding, so pixel (x, y)
// is element y * w + x, and each pixel starts as BG. The default size is the launcher's screen;
// the text test uses a smaller one to bring the edges near.
struct Picture {
    int w, h;
    std::vector<uint32_t> px;
    Picture(int w_ = LAUNCHER_W, int h_ = LAUNCHER_H) : w(w_), h(h_), px(size_t(w_) * h_, BG) {}
    uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
    uint32_t* data() { return px.data(); }
    // The bounding box of pixels of one colour, and their count.
    struct Box {
        // The edges are inclusive. The start values lie beyond any real pixel, so the first match
        // sets all four; with no match count stays 0 and x1 and y1 stay -1.
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, count = 0;
    };
    // Compares all 32 bits, alpha included, so 0 and 0xFF000000 count as different colours.
    Box box(uint32_t colour) const {
        Box b;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (at(x, y) == colour) {
                    b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                    b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
                    ++b.count;
                }
        return b;
    }
};

// Whether glyph ch would set pixel (gx, gy) of a cell drawn at (cx, cy).
bool glyph_bit(uint8_t ch, int cx, int cy, int x, int y) {
    // Row and column inside the 8 x 16 cell. The range check must come before the lookup, because
    // callers ask about pixels far outside the cell, where the row index and the shift count would
    // be invalid.
    int r = y - cy, c = x - cx;
    if (r < 0 || r >= 16 || c < 0 || c >= 8) return false;
    // The top bit is the leftmost pixel: column 0 tests 0x80, column 7 tests 0x01.
    return launcher_glyph(ch)[r] & (0x80 >> c);
}

TEST(LauncherFont, FixedGlyphsAndForm) {
    // One byte a row, from the top. Row 2 of the A is 0x0E, columns 4 to 6, and row 11 is 0xC6,
    // columns 0, 1, 5 and 6.
    const uint8_t A[16] = {0, 0, 0x0E, 0x0E, 0x1E, 0x1E, 0x36, 0x36, 0x66, 0x7E, 0xC6, 0xC6, 0, 0, 0, 0};
    const uint8_t g[16] = {0, 0, 0, 0, 0, 0x1B, 0x66, 0x66, 0xC6, 0xCC, 0xCC, 0x7C, 0x0C, 0x0C, 0xD8, 0x70};
    const uint8_t slash[16] = {0, 0, 0, 0x01, 0x03, 0x06, 0x0C, 0x18, 0x30, 0x60, 0xC0, 0x80, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(A, launcher_glyph('A'), 16));
    EXPECT_EQ(0, memcmp(g, launcher_glyph('g'), 16));
    EXPECT_EQ(0, memcmp(slash, launcher_glyph('/'), 16));

    // Holds the glyphs met so far as 16-byte rows; insert reports false for one already there,
    // which catches two characters that look the same.
    std::set<std::vector<uint8_t>> seen;
    for (int ch = 32; ch < 127; ++ch) {
        const uint8_t* glyph = launcher_glyph(uint8_t(ch));
        std::vector<uint8_t> rows(glyph, glyph + 16);
        EXPECT_TRUE(seen.insert(rows).second) << "glyph of " << char(ch) << " repeats another";
        bool blank = true;
        for (uint8_t r : rows) blank &= r == 0;
        EXPECT_EQ(ch == ' ', blank) << char(ch);
        // Capitals and digits stand in rows 2 to 11, and their top leans right.
        bool cap = (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (cap) {
            for (int r : {0, 1, 12, 13, 14, 15}) EXPECT_EQ(0, glyph[r]) << char(ch) << " row " << r;
            EXPECT_NE(0, glyph[2]) << char(ch);
            EXPECT_NE(0, glyph[11]) << char(ch);
        }
    }
    // These compare addresses, not bytes: codes outside the printable range must give the very
    // glyph of the space.
    EXPECT_EQ(launcher_glyph(' '), launcher_glyph(200));
    EXPECT_EQ(launcher_glyph(' '), launcher_glyph(9));
    // The underscore has ink in row 14 alone, below the rows 2 to 11 of the capitals.
    for (int r = 0; r < 16; ++r) EXPECT_EQ(r == 14, launcher_glyph('_')[r] != 0) << r;
    // Letters with a tail must reach row 14 or 15.
    for (char d : {'g', 'j', 'p', 'q', 'y'})
        EXPECT_NE(0, launcher_glyph(uint8_t(d))[15] | launcher_glyph(uint8_t(d))[14]) << d;
}

TEST(LauncherDraw, FillRectClips) {
    struct Case {
        int x, y, w, h;
        int x0, y0, x1, y1;  // the filled box, or x1 < 0 for nothing
    };
    // For example, a 20 x 20 square at (630, 470) keeps only its top left quarter, 630 to 639 by
    // 470 to 479.
    const Case cases[] = {
        {-10, -10, 20, 20, 0, 0, 9, 9},     {630, 470, 20, 20, 630, 470, 639, 479}, {5, 6, 3, 2, 5, 6, 7, 7},
        {-50, 100, 40, 10, 0, 0, -1, -1},   {640, 0, 5, 5, 0, 0, -1, -1},           {10, 10, 0, 5, 0, 0, -1, -1},
        {-5, -5, 700, 600, 0, 0, 639, 479},
    };
    for (const Case& c : cases) {
        Picture p;
        fill_rect(p.data(), p.w, p.h, c.x, c.y, c.w, c.h, 0xFF00FF00);
        Picture::Box b = p.box(0xFF00FF00);
        if (c.x1 < 0) {
            EXPECT_EQ(0, b.count) << c.x << "," << c.y;
            continue;
        }
        EXPECT_EQ(c.x0, b.x0);
        EXPECT_EQ(c.y0, b.y0);
        EXPECT_EQ(c.x1, b.x1);
        EXPECT_EQ(c.y1, b.y1);
        // A bounding box alone would also fit a shape with holes; the count shows it is solid. The
        // 3 x 2 case at (5, 6) must give 6 pixels.
        EXPECT_EQ((c.x1 - c.x0 + 1) * (c.y1 - c.y0 + 1), b.count) << c.x << "," << c.y;
    }
}

TEST(LauncherDraw, PanelBorderAndTransparentFill) {
    Picture p;
    // The panel spans columns 630 to 649 and rows -3 to 6, so its top and right borders fall off
    // the screen and must not reappear at the screen's edge. The fill 0 is written as a pixel
    // value, whereas draw_text takes a background of 0 as "leave the pixels".
    draw_panel(p.data(), p.w, p.h, 630, -3, 20, 10, 0xFFAA0000, 0x00000000);
    for (int y = 0; y < 7; ++y)
        for (int x = 630; x < 640; ++x) {
            bool border = x == 630 || y == 6;
            EXPECT_EQ(border ? 0xFFAA0000u : 0u, p.at(x, y)) << x << "," << y;
        }
    EXPECT_EQ(BG, p.at(629, 0));
    EXPECT_EQ(BG, p.at(630, 7));
}

TEST(LauncherDraw, TextCellsLineFeedsAndBackground) {
    Picture p(64, 48);
    // "B" ends exactly at the right edge; a line feed returns to x 48 for
    // "g" and byte 200, which is drawn blank. In "xCD" at x 49, "C" would
    // reach one pixel past the edge and is skipped, and as the pen moves on
    // "D" is skipped too.
    draw_text(p.data(), p.w, p.h, 48, 2, "AB\ng\xC8", 0xFFFFFFFF, 0);
    draw_text(p.data(), p.w, p.h, 0, 30, "\tCD", 0xFF0000FF, 0xFF000001);
    draw_text(p.data(), p.w, p.h, 49, 30, "xCD", 0xFF00FF00, 0);
    draw_text(p.data(), p.w, p.h, 0, 33, "A", 0xFFFF0000, 0);  // one row too low: nothing
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            uint32_t want = BG;
            // The g stands at y 20 because a line feed moves the pen down 18 rows, two more than a
            // glyph's height.
            if (glyph_bit('A', 48, 2, x, y) || glyph_bit('B', 56, 2, x, y) || glyph_bit('g', 48, 20, x, y))
                want = 0xFFFFFFFF;
            if (y >= 30 && y < 46 && x < 24) {  // tab: a blank cell with background, then C, D
                int cell = x / 8;
                want = glyph_bit("\tCD"[cell], cell * 8, 30, x, y) ? 0xFF0000FF : 0xFF000001;
            }
            // This check comes last because the x is drawn after the g and their cells overlap, in
            // rows 30 to 35. Where the x has no bit set, its background of 0 lets the g show
            // through.
            if (glyph_bit('x', 49, 30, x, y)) want = 0xFF00FF00;
            ASSERT_EQ(want, p.at(x, y)) << x << "," << y;
        }
}

TEST(LauncherDraw, ShadowAndLargeText) {
    Picture p;
    draw_text_shadow(p.data(), p.w, p.h, 100, 100, "A", 0xFFFFFFFF, 0xFF000000);
    for (int y = 95; y < 120; ++y)
        for (int x = 95; x < 112; ++x) {
            // The shadow is the same glyph one pixel right and down, and the text wins where the
            // two overlap.
            uint32_t want = glyph_bit('A', 100, 100, x, y)   ? 0xFFFFFFFF
                            : glyph_bit('A', 101, 101, x, y) ? 0xFF000000
                                                             : BG;
            ASSERT_EQ(want, p.at(x, y)) << x << "," << y;
        }

    Picture q;
    draw_text_large(q.data(), q.w, q.h, 40, 12, "AM", 0xFFFFCC00, 0xFF332200);
    // Each large cell is 16 x 32, so "AM" at (40, 12) may cover x 40 to 71 and y 12 to 43, and its
    // shadow the same area moved by 2. The checks are bounds, since glyphs need not fill their
    // cells.
    Picture::Box text = q.box(0xFFFFCC00), shadow = q.box(0xFF332200);
    EXPECT_GE(text.x0, 40);
    EXPECT_LE(text.x1, 71);
    EXPECT_GE(text.y0, 12);
    EXPECT_LE(text.y1, 43);
    EXPECT_GE(shadow.x0, 42);
    EXPECT_LE(shadow.x1, 73);
    EXPECT_GE(shadow.y0, 14);
    EXPECT_LE(shadow.y1, 45);
    // Every set bit of the first glyph is a 2 x 2 block.
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 8; ++c)
            if (launcher_glyph('A')[r] & (0x80 >> c))
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        ASSERT_EQ(0xFFFFCC00u, q.at(40 + 2 * c + dx, 12 + 2 * r + dy));
                    }
    // A block that would cross the edge is not drawn; without shadow none is.
    Picture e;
    // Column 6 of the A would land on x 627 + 2 * 6 = 639 and 640, a block half off the screen.
    draw_text_large(e.data(), e.w, e.h, 627, 450, "A", 0xFFFFFFFF, 0);
    Picture::Box b = e.box(0xFFFFFFFF);
    EXPECT_LE(b.x1, 639);
    EXPECT_EQ(0, e.box(0).count);
}

TEST(LauncherDraw, ButtonStatesAndLabelPlacement) {
    struct Case {
        bool hovered, selected;
        uint32_t border, fill, text;
    };
    // Selected outranks hovered: the last two cases expect the same colours.
    const Case cases[] = {{false, false, 0xFF006699, 0xFF001122, 0xFF88CCEE},
                          {true, false, 0xFF00FFFF, 0xFF002244, 0xFFFFFFFF},
                          {false, true, 0xFFFFAA00, 0xFF003366, 0xFFFFFF00},
                          {true, true, 0xFFFFAA00, 0xFF003366, 0xFFFFFF00}};
    for (const Case& c : cases) {
        Picture p;
        // Odd sizes make both centring divisions round down: 33 / 2 gives 16 and 5 / 2 gives 2.
        draw_button(p.data(), p.w, p.h, 100, 50, 41, 21, "A", c.hovered, c.selected);
        EXPECT_EQ(c.border, p.at(100, 50));
        EXPECT_EQ(c.border, p.at(140, 70));
        // Label at (100 + (41 - 8) / 2, 50 + (21 - 16) / 2) = (116, 52).
        for (int y = 51; y < 70; ++y)
            for (int x = 101; x < 140; ++x) {
                uint32_t want = glyph_bit('A', 116, 52, x, y)   ? c.text
                                : glyph_bit('A', 117, 53, x, y) ? 0xFF000000
                                                                : c.fill;
                ASSERT_EQ(want, p.at(x, y)) << x << "," << y;
            }
    }
    // A label wider than its button starts left of it: (10 + (16 - 24) / 2).
    Picture p;
    // The label starts at x 6, so its first four columns lie outside the button and must still be
    // drawn.
    draw_button(p.data(), p.w, p.h, 10, 0, 16, 20, "AAA", false, false);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 8; ++c)
            if (glyph_bit('A', 6, 2, 6 + c, 2 + r)) {
                EXPECT_EQ(0xFF88CCEEu, p.at(6 + c, 2 + r)) << r << "," << c;
            }
}

TEST(LauncherDraw, StarsFollowRandAndWrap) {
    LauncherStar stars[LAUNCHER_STARS];
    std::srand(7);
    launcher_init_stars(stars);
    // The same seed replays the numbers that launcher_init_stars drew, so this loop also fixes
    // their order: x, y, then one number that picks both speed and colour.
    std::srand(7);
    for (const LauncherStar& s : stars) {
        int x = std::rand() % 640, y = std::rand() % 480, r = std::rand() % 3;
        EXPECT_EQ(x, s.x);
        EXPECT_EQ(y, s.y);
        EXPECT_EQ(r + 1, s.speed);
        const uint32_t colours[3] = {0xFF446699, 0xFF88AACC, 0xFFFFFFFF};
        EXPECT_EQ(colours[r], s.colour);
    }
    // Stars that reach 480 or more start again at the top, each drawing one
    // number for its new x; the others draw nothing.
    for (LauncherStar& s : stars) s = {5, 10, 1, 0xFF000001};
    // With their speeds added these reach 482, 480 and 479: the first two wrap, 480 being the
    // first row past the screen, and the third stays.
    stars[3] = {7, 479, 3, 0xFF000002};
    stars[5] = {8, 478, 2, 0xFF000002};
    stars[6] = {9, 476, 3, 0xFF000002};
    std::srand(11);
    // Star 3 takes the first number and star 5 the second, as the stars are moved in array order.
    int x3 = std::rand() % 640, x5 = std::rand() % 640;
    int next = std::rand();
    std::srand(11);
    launcher_move_stars(stars);
    EXPECT_EQ(0, stars[3].y);
    EXPECT_EQ(x3, stars[3].x);
    EXPECT_EQ(0, stars[5].y);
    EXPECT_EQ(x5, stars[5].x);
    EXPECT_EQ(479, stars[6].y);
    EXPECT_EQ(9, stars[6].x);
    EXPECT_EQ(11, stars[0].y);
    // The generator must now stand at the third number, which shows that the move drew exactly
    // two.
    EXPECT_EQ(next, std::rand());

    Picture p;
    stars[0] = {639, 479, 1, 0xFF0000AA};
    stars[1] = {640, 0, 1, 0xFF0000BB};  // element 640: pixel (0, 1)
    // Its element is 480 * 640 = 307200, the first one after the buffer.
    stars[2] = {0, 480, 1, 0xFF0000CC};  // past the end: not drawn
    launcher_draw_stars(p.data(), stars);
    EXPECT_EQ(0xFF0000AAu, p.at(639, 479));
    EXPECT_EQ(0xFF0000BBu, p.at(0, 1));
    EXPECT_EQ(0, p.box(0xFF0000CC).count);
}

TEST(LauncherDraw, Cursor) {
    for (bool pressed : {false, true}) {
        Picture p;
        launcher_draw_cursor(p.data(), 300, 200, pressed);
        for (int r = 0; r < 14; ++r)
            for (int c = 0; c < 14; ++c) {
                char cell = launcher_cursor[r][c];
                // The cursor's own pixels lie over the press square. That square spans 292 to 308
                // across and 192 to 208 down, so in cursor cells its right and bottom frame is at
                // 8 and its inside, below 8, is 0.
                uint32_t want = cell == 'X'                  ? 0xFF002244
                                : cell == 'O'                ? (pressed ? 0xFFFFEE44 : 0xFF00FFFF)
                                : !pressed || c > 8 || r > 8 ? BG
                                : (c == 8 || r == 8)         ? 0xFFFFFF00  // frame of the 17 x 17 square at (292, 192)
                                                             : 0u;
                ASSERT_EQ(want, p.at(300 + c, 200 + r)) << r << "," << c << " pressed " << pressed;
            }
        // The loop above sees only the square's lower right part; these two pixels check its
        // opposite corner.
        EXPECT_EQ(pressed ? 0xFFFFFF00u : BG, p.at(292, 192));
        EXPECT_EQ(pressed ? 0u : BG, p.at(293, 193));
    }
    Picture p;
    // Only five columns fit, 635 to 639. Pixels carried over into the next row would show up as an
    // x0 of 0.
    launcher_draw_cursor(p.data(), 635, 10, false);
    Picture::Box b = p.box(0xFF002244);
    EXPECT_EQ(635, b.x0);
    EXPECT_EQ(639, b.x1);
}

}  // namespace
