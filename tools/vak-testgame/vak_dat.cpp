// vak.dat: palette, the four enemy path tables, the 8x8 and 8x16 fonts and
// the Hangul jamo glyph sets, in that order, with no header.
#include <cmath>

#include "tools/vak-testgame/testgame.h"

namespace testgame {

namespace {

struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

}  // namespace

Bytes make_palette() {
    Rgb c[256] = {};
    const Rgb base[16] = {{0, 0, 0},
                          {1, 1, 1},
                          {0.7, 0.7, 0.7},
                          {0.2, 1, 0.3},
                          {1, 0.15, 0.1},
                          {1, 0.55, 0.1},
                          {1, 0.95, 0.2},
                          {0.2, 0.35, 1},
                          {0.35, 0.35, 0.35},
                          // 9..13: the colours that the stage-3 picture rotates, a water shimmer
                          {0.05, 0.2, 0.6},
                          {0.1, 0.4, 0.8},
                          {0.3, 0.65, 1},
                          {0.7, 0.9, 1},
                          {0.15, 0.3, 0.7},
                          {1, 0.2, 0.9},
                          {0.55, 0.3, 0.1}};
    for (int i = 0; i < 16; i++) c[i] = base[i];
    const Rgb hue[16] = {{0, 0, 0},        {1, 1, 1},        {1, 0.95, 0.2},  {1, 0.2, 0.15},
                         {0.2, 0.95, 1},   {0.25, 1, 0.3},   {0.25, 0.4, 1},  {1, 0.6, 0.15},
                         {1, 0.35, 0.8},   {0.7, 0.35, 1},   {0.1, 0.8, 0.7}, {0, 0, 0},
                         {0.75, 0.5, 0.3}, {0.65, 0.7, 0.2}, {0.75, 0.9, 1},  {1, 0.45, 0.05}};
    for (int k = 1; k < 16; k++) {
        for (int l = 0; l < 16; l++) {
            double t = (l + 1) / 16.0;
            Rgb v = {hue[k].r * t, hue[k].g * t, hue[k].b * t};
            if (l >= 13) v = mix(v, {1, 1, 1}, (l - 12) * 0.12);  // a touch of white at the top
            c[16 * k + l] = v;
        }
    }
    // The sky of stage index 0 uses 0xBF (top) down to 0xB1 (horizon).
    for (int l = 0; l < 16; l++) c[0xB0 + l] = mix({1, 0.75, 0.45}, {0.05, 0.1, 0.45}, l / 15.0);
    Bytes out;
    for (int i = 0; i < 256; i++) {
        for (double v : {c[i].r, c[i].g, c[i].b}) {
            long level = std::lround(std::fmax(0.0, std::fmin(1.0, v)) * PALETTE_MAX_LEVEL);
            out.push_back(uint8_t(level));
        }
    }
    return out;
}

// Patterns 11..14 follow these paths, one point per frame. Paths 1 and 2
// loop: they start and end just beyond the right edge, so a looping enemy
// is culled when it comes round, and none of them keeps a slot for ever.
std::vector<PathRecord> make_paths() {
    std::vector<PathRecord> paths(4);
    const double pi = 3.14159265358979;
    {  // 0: a sine wave from right to left, ending off the left edge
        PathRecord& p = paths[0];
        p.loop = false;
        for (int i = 0; i < 120; i++) {
            p.x.push_back(int16_t(320 - i * 3));
            p.y.push_back(int16_t(std::lround(100 + 60 * std::sin(i * 2 * pi / 60))));
        }
    }
    // The looping paths put point 0 beyond the right edge (where the spawn
    // places the enemy and where the path comes back to); from point 1 on
    // they stay within reach of the screen.
    {  // 1: a dive from the upper right down to the middle and back out
        PathRecord& p = paths[1];
        p.loop = true;
        p.x.push_back(345);
        p.y.push_back(20);
        for (int i = 1; i < 100; i++) {
            double a = (i - 1) * pi / 98;
            p.x.push_back(int16_t(std::lround(318 - 210 * std::sin(a))));
            p.y.push_back(int16_t(std::lround(20 + 130 * std::sin(a) * std::sin(a / 2 + 0.3))));
        }
    }
    {  // 2: a loop-the-loop in the lower half, entering and leaving on the right
        PathRecord& p = paths[2];
        p.loop = true;
        p.x.push_back(345);
        p.y.push_back(150);
        for (int i = 1; i < 127; i++) {
            double t = (i - 1) / 125.0;
            double a = t * 2 * pi;
            p.x.push_back(int16_t(std::lround(318 - 640 * t * (1 - t) + 30 * std::sin(a))));
            p.y.push_back(int16_t(std::lround(150 - 40 * (1 - std::cos(a)))));
        }
    }
    {  // 3: a zigzag across the screen
        PathRecord& p = paths[3];
        p.loop = false;
        for (int i = 0; i < 110; i++) {
            int phase = i % 40;
            int tri = phase < 20 ? phase : 40 - phase;
            p.x.push_back(int16_t(320 - i * 3));
            p.y.push_back(int16_t(40 + tri * 6));
        }
    }
    return paths;
}

Bytes make_vak_dat(const Fonts& fonts) {
    Bytes out = make_palette();
    for (const PathRecord& p : make_paths()) {
        out.push_back(uint8_t(p.x.size() | (p.loop ? 0x80 : 0)));
        for (int16_t v : p.x) put16(out, uint16_t(v));
        for (int16_t v : p.y) put16(out, uint16_t(v));
    }
    out.insert(out.end(), fonts.font8x8, fonts.font8x8 + sizeof fonts.font8x8);
    out.insert(out.end(), fonts.font8x16, fonts.font8x16 + sizeof fonts.font8x16);
    Bytes jamo = make_jamo_glyphs();
    out.insert(out.end(), jamo.begin(), jamo.end());
    return out;
}

}  // namespace testgame
