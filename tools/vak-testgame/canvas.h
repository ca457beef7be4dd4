// A few drawing primitives on a Picture, enough to make sprites that a
// person can tell apart in a screenshot.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/vak-testgame/testgame.h"

namespace testgame {

// Holds a Picture of one colour byte per pixel, stored row by row, and draws shapes into it. The
// shapes and text all end in set(), which drops pixels outside the picture, so callers may draw
// partly or wholly off the edge. Colour 0 stands for an empty pixel in outline() and
// fill_transparent(). The outline must therefore come before the fill, which leaves no empty pixel
// to draw it on.
class Canvas {
public:
    Canvas(int w, int h, uint8_t fill = 0) {
        pic.w = w;
        pic.h = h;
        pic.px.assign(size_t(w) * size_t(h), fill);
    }
    Picture pic;

    int w() const { return pic.w; }
    int h() const { return pic.h; }
    void set(int x, int y, uint8_t c) {
        if (x >= 0 && y >= 0 && x < pic.w && y < pic.h) pic.px[size_t(y) * pic.w + x] = c;
    }
    // Outside the picture this gives 0, the same as an empty pixel.
    uint8_t get(int x, int y) const {
        return (x >= 0 && y >= 0 && x < pic.w && y < pic.h) ? pic.px[size_t(y) * pic.w + x] : 0;
    }
    void rect(int x, int y, int w, int h, uint8_t c) {
        for (int j = y; j < y + h; j++)
            for (int i = x; i < x + w; i++) set(i, j, c);
    }
    // The border grows inwards from the box, t pixels thick, so the outer size stays w by h.
    void frame(int x, int y, int w, int h, uint8_t c, int t = 1) {
        rect(x, y, w, t, c);
        rect(x, y + h - t, w, t, c);
        rect(x, y, t, h, c);
        rect(x + w - t, y, t, h, c);
    }
    // Filled ellipse inside the box (cx +- rx, cy +- ry).
    void ellipse(double cx, double cy, double rx, double ry, uint8_t c) {
        // The box is a pixel wider on each side because int() cuts off fractions; the test inside
        // decides.
        for (int j = int(cy - ry) - 1; j <= int(cy + ry) + 1; j++)
            for (int i = int(cx - rx) - 1; i <= int(cx + rx) + 1; i++) {
                // Measured from the pixel's centre: with cx = 8 and rx = 8, column 0 gives -0.94
                // and is inside, column 16 gives 1.06 and is outside.
                double dx = (i + 0.5 - cx) / rx, dy = (j + 0.5 - cy) / ry;
                if (dx * dx + dy * dy <= 1.0) set(i, j, c);
            }
    }
    void ring(double cx, double cy, double rx, double ry, double thick, uint8_t c) {
        for (int j = int(cy - ry) - 1; j <= int(cy + ry) + 1; j++)
            for (int i = int(cx - rx) - 1; i <= int(cx + rx) + 1; i++) {
                double dx = (i + 0.5 - cx) / rx, dy = (j + 0.5 - cy) / ry;
                double d = std::sqrt(dx * dx + dy * dy);
                // The thickness is scaled by the smaller radius. With rx = 20, ry = 10 and thick =
                // 2 the limit is 0.8, which makes the ring 2 pixels thick at the top but 4 at the
                // sides.
                if (d <= 1.0 && d >= 1.0 - thick / std::fmin(rx, ry)) set(i, j, c);
            }
    }
    // Filled triangle.
    void triangle(double x0, double y0, double x1, double y1, double x2, double y2, uint8_t c) {
        int minx = int(std::floor(std::fmin(x0, std::fmin(x1, x2)))),
            maxx = int(std::ceil(std::fmax(x0, std::fmax(x1, x2))));
        int miny = int(std::floor(std::fmin(y0, std::fmin(y1, y2)))),
            maxy = int(std::ceil(std::fmax(y0, std::fmax(y1, y2))));
        // Twice the signed area of the triangle a, b, p; the sign tells on which side of the line
        // a-b the point lies.
        auto edge = [](double ax, double ay, double bx, double by, double px, double py) {
            return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
        };
        double area = edge(x0, y0, x1, y1, x2, y2);
        // Corners on one line enclose nothing, and the area is a divisor below.
        if (area == 0) return;
        for (int j = miny; j <= maxy; j++)
            for (int i = minx; i <= maxx; i++) {
                double px = i + 0.5, py = j + 0.5;
                // Dividing by the signed area makes the three weights positive inside the triangle
                // whichever way round the corners are given.
                double a = edge(x1, y1, x2, y2, px, py) / area, b = edge(x2, y2, x0, y0, px, py) / area,
                       d = edge(x0, y0, x1, y1, px, py) / area;
                if (a >= 0 && b >= 0 && d >= 0) set(i, j, c);
            }
    }
    void line(double x0, double y0, double x1, double y1, uint8_t c) {
        // One step more than the longer distance, so no step exceeds a pixel and n is at least 1
        // even for a single point. From (0,0) to (3,1), n is 4 and x runs 0, 1, 2, 2, 3.
        int n = int(std::fmax(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
        for (int k = 0; k <= n; k++) {
            double t = double(k) / n;
            set(int(std::lround(x0 + (x1 - x0) * t)), int(std::lround(y0 + (y1 - y0) * t)), c);
        }
    }
    // Text in one of the console fonts, each font pixel drawn as a
    // scale x scale block.
    void text(const Fonts& f, bool tall, int x, int y, const char* s, uint8_t c, int scale = 1) {
        int gh = tall ? 16 : 8;
        for (int k = 0; s[k]; k++) {
            unsigned ch = uint8_t(s[k]);
            // A character without a glyph still takes up its cell, since x depends on k.
            if (ch < 0x20 || ch > 0x7E) continue;
            // The tables start at the space: 'A' (0x41) is glyph 33, at byte 528 of the tall font.
            const uint8_t* g = tall ? &f.font8x16[(ch - 0x20) * 16] : &f.font8x8[(ch - 0x20) * 8];
            for (int row = 0; row < gh; row++)
                for (int bit = 0; bit < 8; bit++)
                    if (g[row] & (0x80 >> bit)) rect(x + (k * 8 + bit) * scale, y + row * scale, scale, scale, c);
        }
    }
    static int text_width(const char* s, int scale = 1) { return int(strlen(s)) * 8 * scale; }
    void text_centred(const Fonts& f, bool tall, int cy, const char* s, uint8_t c, int scale = 1) {
        // cy is the middle of the text, so half the glyph height is taken off. Text wider than the
        // picture starts at a negative x and is cut at both ends.
        text(f, tall, (pic.w - text_width(s, scale)) / 2, cy - (tall ? 8 : 4) * scale, s, c, scale);
    }
    // Replaces colour 0 by c everywhere (makes a picture opaque).
    void fill_transparent(uint8_t c) {
        for (auto& p : pic.px)
            if (p == 0) p = c;
    }
    // A one-pixel outline in colour c around every opaque area.
    void outline(uint8_t c) {
        // Neighbours are looked up in a copy; otherwise fresh outline pixels would count as opaque
        // and the outline would spread.
        std::vector<uint8_t> src = pic.px;
        for (int y = 0; y < pic.h; y++)
            for (int x = 0; x < pic.w; x++) {
                if (src[size_t(y) * pic.w + x]) continue;
                bool near = false;
                for (int d = 0; d < 4 && !near; d++) {
                    // d picks right, left, below and above in turn; diagonal neighbours don't
                    // count.
                    int nx = x + (d == 0) - (d == 1), ny = y + (d == 2) - (d == 3);
                    near = nx >= 0 && ny >= 0 && nx < pic.w && ny < pic.h && src[size_t(ny) * pic.w + nx] != 0;
                }
                if (near) set(x, y, c);
            }
    }
};

}  // namespace testgame
