// The 208 sprites, each with the size that the screens, stages and
// sequences rely on, drawn so that a person can tell them apart: a ship,
// enemies in their own colours, lettered items, bosses, backgrounds,
// pictures with their titles written on them.
#include "image/sprites.h"

#include "tools/vak-testgame/canvas.h"

namespace testgame {

namespace {
namespace spr = gd::spr;
namespace et = gd::enemy_type;

const double PI = 3.14159265358979;

// ---- backgrounds ----------------------------------------------------------------

// Ground strips: sizes that the strip placement assumes, and seamless
// across their width because the renderer wraps them.
constexpr int STRIP_W[4] = {80, 64, 40, 20}, STRIP_H[4] = {20, 14, 10, 6};

Picture strip(int k, bool night) {
    int w = STRIP_W[k], h = STRIP_H[k];
    // Each band's backing colour is the colour of the band behind it.
    const uint8_t day_fill[4] = {ramp(GREEN, 6), ramp(GREEN, 4), ramp(OLIVE, 5), ramp(BLUE, 5)};
    const uint8_t day_top[4] = {ramp(EARTH, 9), ramp(GREEN, 9), ramp(GREEN, 5), ramp(ICE, 9)};
    const uint8_t night_fill[4] = {ramp(PURPLE, 3), ramp(TEAL, 2), ramp(PURPLE, 2), ramp(BLUE, 2)};
    const uint8_t night_top[4] = {ramp(PURPLE, 8), ramp(TEAL, 7), ramp(PURPLE, 6), ramp(CYAN, 5)};
    Canvas c(w, h, night ? night_fill[k] : day_fill[k]);
    uint8_t top = night ? night_top[k] : day_top[k];
    for (int x = 0; x < w; x++) {
        double a = 2 * PI * x / w;
        int ridge = int(std::lround(h * 0.35 + h * 0.25 * std::sin(a * (k + 1)) + h * 0.1 * std::sin(a * 3)));
        for (int y = ridge; y < h; y++) c.set(x, y, uint8_t(top - ((y - ridge) * 4 / h)));
        c.set(x, ridge, uint8_t(top + 2));
    }
    // Stones or crystals at fixed places, so the scrolling shows.
    for (int s = 0; s < 2; s++) {
        int sx = (w / 2) * s + w / 5;
        c.ellipse(sx, h * 0.75, std::fmax(1.5, w / 16.0), std::fmax(1.0, h / 8.0),
                  night ? ramp(CYAN, 12) : ramp(GREY, 9));
    }
    return c.pic;
}

// Stage index 3: a cavern with a river whose colours 9..13 rotate.
Picture stage3_picture() {
    Canvas c(320, 200, ramp(EARTH, 2));
    for (int x = 0; x < 320; x++) {
        int ceil = int(30 + 15 * std::sin(x * 0.05) + 8 * std::sin(x * 0.13));
        int floor = int(165 + 10 * std::sin(x * 0.04 + 1));
        for (int y = 0; y < ceil; y++) c.set(x, y, uint8_t(ramp(EARTH, 4) + (y * 5 / std::max(ceil, 1))));
        for (int y = floor; y < 200; y++) c.set(x, y, uint8_t(ramp(EARTH, 9) - (y - floor) / 8));
        for (int y = ceil; y < floor; y++) c.set(x, y, ramp(PURPLE, 1));
    }
    // The river: diagonal stripes in the five rotating colours.
    for (int y = 95; y < 150; y++)
        for (int x = 0; x < 320; x++) c.set(x, y, uint8_t(C_CYCLE0 + ((x + 2 * y) / 6) % 5));
    // A waterfall on the left feeding it.
    for (int y = 40; y < 95; y++)
        for (int x = 40; x < 64; x++) c.set(x, y, uint8_t(C_CYCLE0 + ((y / 4) + x / 8) % 5));
    for (int i = 0; i < 12; i++)
        c.triangle(20 + i * 26, 30, 32 + i * 26, 30, 26 + i * 26, 55 + (i % 3) * 6, ramp(EARTH, 6));
    return c.pic;
}

// Stage index 4: a 64-pixel tile of the whole screen height, drawn at
// 64-pixel steps: clouds (rows 0..27 and 172..199 scroll fastest),
// mountains (28..45 and 154..171) and a checkered sea that ripples (46..153).
Picture stage4_tile() {
    Canvas c(64, 200, ramp(SKY, 12));
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 64; x++) {
            uint8_t v;
            if (y < 28 || y >= 172) {
                double cl = std::sin(2 * PI * x / 64) + std::sin(2 * PI * (x + y) / 32);
                v = cl > 0.6 ? ramp(GREY, 14) : ramp(SKY, 10 + (y % 28) / 10);
            } else if (y < 46 || y >= 154) {
                int peak = int(9 + 8 * std::fabs(std::sin(PI * x / 32)));
                int row = y < 46 ? 45 - y : y - 154;
                v = row < peak ? ramp(BLUE, 3 + row / 3) : ramp(SKY, 9);
            } else {
                bool check = ((x / 8) + (y / 8)) % 2;
                v = check ? ramp(TEAL, 9) : ramp(CYAN, 6);
                if (y % 16 == 0) v = ramp(ICE, 12);
            }
            c.set(x, y, v);
        }
    return c.pic;
}

// Stage index 5: a fortress city; the lower half (110..199) bobs.
Picture stage5_picture() {
    Canvas c(320, 200, ramp(RED, 1));
    for (int y = 0; y < 110; y++)
        for (int x = 0; x < 320; x++) c.set(x, y, uint8_t(ramp(RED, 1) + y / 22));
    for (int i = 0; i < 9; i++) {  // towers on the horizon
        int x = 10 + i * 36, hgt = 30 + (i * 37) % 45;
        c.rect(x, 110 - hgt, 18, hgt, ramp(GREY, 5));
        c.rect(x + 6, 110 - hgt + 6, 6, 6, ramp(YELLOW, 12));
    }
    for (int y = 110; y < 200; y++)
        for (int x = 0; x < 320; x++) c.set(x, y, ((x / 20 + y / 15) % 2) ? ramp(GREY, 7) : ramp(GREY, 4));
    for (int x = 0; x < 320; x += 40) c.rect(x, 110, 4, 90, ramp(ORANGE, 10));
    return c.pic;
}

Picture planet(int n) {
    const int size[7][2] = {{64, 64}, {48, 48}, {80, 56}, {32, 32}, {72, 72}, {56, 56}, {40, 90}};
    const int body[7] = {ORANGE, BLUE, YELLOW, RED, GREEN, PURPLE, CYAN};
    int w = size[n][0], h = size[n][1];
    Canvas c(w, h);
    double r = std::fmin(w, h) / 2.0 - (n == 2 ? 8 : 1);
    if (n == 6) r = w / 2.0 - 1;
    c.ellipse(w / 2.0, h / 2.0, r, r, ramp(body[n], 8));
    c.ellipse(w / 2.0 - r / 3, h / 2.0 - r / 3, r / 2.5, r / 2.5, ramp(body[n], 12));
    if (n == 2) c.ring(w / 2.0, h / 2.0, w / 2.0 - 1, h / 5.0, 2, ramp(GREY, 12));
    if (n == 6) c.ellipse(w / 2.0, h - 12, 6, 6, ramp(GREY, 10));  // with a moon
    return c.pic;
}

// A field of stars on black.
void stars(Canvas& c, Rng& rng, int count) {
    for (int i = 0; i < count; i++) c.set(rng.below(c.w()), rng.below(c.h()), uint8_t(ramp(GREY, 8 + rng.below(8))));
}

// A full-screen picture with a title band, for menus and tables.
Picture backdrop_with_title(const Fonts& f, Rng& rng, int w, int h, int hue, const char* title) {
    Canvas c(w, h, ramp(hue, 1));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (((x + y) / 12) % 2) c.set(x, y, ramp(hue, 2));
    stars(c, rng, w * h / 300);
    if (title) {
        c.rect(0, 4, w, 24, ramp(hue, 5));
        c.text_centred(f, true, 16, title, ramp(YELLOW, 15));
    }
    c.frame(0, 0, w, h, ramp(hue, 9), 2);
    return c.pic;
}

// A picture with a caption, for the story and the ending.
Picture caption_picture(const Fonts& f, Rng& rng, int w, int h, int hue, const char* caption) {
    Canvas c(w, h, ramp(hue, 2));
    stars(c, rng, w * h / 150);
    c.ellipse(w * 0.7, h * 0.45, h * 0.3, h * 0.3, ramp(hue, 10));
    c.ellipse(w * 0.25, h * 0.7, h * 0.15, h * 0.12, ramp(ORANGE, 9));
    c.frame(0, 0, w, h, ramp(hue, 12), 2);
    if (caption) c.text(f, false, 6, 6, caption, ramp(GREY, 15));
    return c.pic;
}

// ---- ships, shots and effects -----------------------------------------------------------

// The player's ship, nose to the right; tilt -1 climbing, +1 diving.
Picture ship(int w, int h, int tilt, int hue = BLUE) {
    Canvas c(w, h);
    double cy = h / 2.0, t = tilt * h * 0.2;
    c.triangle(2, cy - h * 0.35 - t, 2, cy + h * 0.35 - t, w - 2, cy + t, ramp(hue, 10));
    c.triangle(w * 0.2, 1 - t * 0.5, w * 0.45, cy, w * 0.2, cy, ramp(hue, 7));
    c.triangle(w * 0.2, h - 1 - t * 0.5, w * 0.45, cy, w * 0.2, cy, ramp(hue, 7));
    c.ellipse(w * 0.55, cy + t * 0.5, w * 0.12, h * 0.12, ramp(ICE, 14));
    c.rect(0, int(cy - 2 - t), 3, 4, ramp(FIRE, 13));
    return c.pic;
}

Picture orb(int w, int h, uint8_t body, uint8_t core) {
    Canvas c(w, h);
    c.ellipse(w / 2.0, h / 2.0, w / 2.0, h / 2.0, body);
    c.ellipse(w / 2.0, h / 2.0, w / 4.0, h / 4.0, core);
    return c.pic;
}

Picture bar(int w, int h, uint8_t body, uint8_t tip) {
    Canvas c(w, h, body);
    c.rect(w - std::max(1, w / 4), 0, std::max(1, w / 4), h, tip);
    return c.pic;
}

// A missile pointing along the compass direction d (0 down, 4 left, 8 up,
// 12 right).
Picture missile(int d, int size, uint8_t body, uint8_t flame) {
    Canvas c(size, size);
    double a = d * 2 * PI / 16;  // direction vector (sin a, cos a) with 0 = down
    double dx = -std::sin(a), dy = std::cos(a), m = size / 2.0;
    double nx = -dy, ny = dx;
    c.triangle(m + dx * m, m + dy * m, m - dx * m * 0.6 + nx * m * 0.35, m - dy * m * 0.6 + ny * m * 0.35,
               m - dx * m * 0.6 - nx * m * 0.35, m - dy * m * 0.6 - ny * m * 0.35, body);
    c.ellipse(m - dx * m * 0.7, m - dy * m * 0.7, 1.5, 1.5, flame);
    return c.pic;
}

Picture explosion(int size, int frame, int frames, int hue) {
    Canvas c(size, size);
    double m = size / 2.0, r = m * (0.45 + 0.55 * frame / std::max(1, frames - 1));
    for (int k = 0; k < 8; k++) {
        double a = k * PI / 4 + frame * 0.3;
        c.triangle(m, m, m + std::cos(a) * r, m + std::sin(a) * r, m + std::cos(a + 0.4) * r * 0.6,
                   m + std::sin(a + 0.4) * r * 0.6, ramp(hue, 13 - frame * 2));
    }
    c.ellipse(m, m, r * 0.5, r * 0.5, ramp(YELLOW, 15 - frame * 3));
    return c.pic;
}

// ---- enemies --------------------------------------------------------------------------

// An enemy: one of five shapes in a hue of its own; animation frames turn
// a band of lights around it.
Picture enemy(int shape, int hue, int w, int h, int frame, int frames, int mark) {
    Canvas c(w, h);
    double cx = w / 2.0, cy = h / 2.0;
    uint8_t body = ramp(hue, 9), dark = ramp(hue, 5), light = ramp(hue, 14);
    switch (shape % 5) {
    case 0:  // saucer
        c.ellipse(cx, cy + h * 0.1, w / 2.0 - 0.5, h * 0.28, body);
        c.ellipse(cx, cy - h * 0.1, w * 0.22, h * 0.3, light);
        break;
    case 1:  // fighter facing left
        c.triangle(1, cy, w - 1, 1, w - 1, h - 1, body);
        c.triangle(w * 0.4, cy, w - 1, cy - h * 0.2, w - 1, cy + h * 0.2, dark);
        break;
    case 2:  // diamond
        c.triangle(cx, 0, w - 1, cy, cx, h - 1, body);
        c.triangle(cx, 0, 1, cy, cx, h - 1, dark);
        break;
    case 3:  // crab
        c.ellipse(cx, cy, w * 0.35, h * 0.3, body);
        for (int k = -1; k <= 1; k += 2) {
            c.line(cx + k * w * 0.3, cy, cx + k * (w / 2.0 - 1), 1, dark);
            c.line(cx + k * w * 0.3, cy, cx + k * (w / 2.0 - 1), h - 2, dark);
        }
        break;
    default:  // ring
        c.ring(cx, cy, w / 2.0 - 0.5, h / 2.0 - 0.5, std::fmax(2, w / 6.0), body);
        c.ellipse(cx, cy, w * 0.15, h * 0.15, light);
        break;
    }
    // Animation: a light that goes round.
    double a = 2 * PI * frame / std::max(1, frames);
    c.ellipse(cx + std::cos(a) * w * 0.25, cy + std::sin(a) * h * 0.25, std::fmax(1, w / 10.0), std::fmax(1, h / 10.0),
              ramp(YELLOW, 15));
    // A mark of its type in the middle (one to four dots), to tell rows apart.
    for (int k = 0; k <= mark % 4; k++) c.set(int(cx) - 3 + 2 * k, int(cy), ramp(GREY, 15));
    return c.pic;
}

// A heading turret: the frame shows the direction of its four-way burst.
Picture turret(int frame) {
    Canvas c(36, 36);
    c.ellipse(18, 18, 16, 16, ramp(RED, 7));
    c.ring(18, 18, 16, 16, 2, ramp(RED, 12));
    for (int k = 0; k < 4; k++) {
        double a = (frame + 4 * k) * 2 * PI / 16;
        c.line(18, 18, 18 - std::sin(a) * 17, 18 + std::cos(a) * 17, ramp(YELLOW, 14));
    }
    return c.pic;
}

// The bosses of the six stages.
Picture boss(const Fonts& f, int s) {
    const int size[6][2] = {{96, 88}, {88, 80}, {96, 96}, {80, 100}, {112, 120}, {104, 112}};
    const int hue[6] = {GREEN, PURPLE, ORANGE, CYAN, RED, PINK};
    int w = size[s][0], h = size[s][1];
    Canvas c(w, h);
    double cx = w / 2.0, cy = h / 2.0;
    c.ellipse(cx + 4, cy, w / 2.0 - 4, h / 2.0 - 2, ramp(hue[s], 6));
    c.ellipse(cx + 8, cy, w / 2.0 - 16, h / 2.0 - 14, ramp(hue[s], 9));
    for (int k = 0; k < 6; k++) c.rect(int(cx + 10), int(8 + k * (h - 16) / 6.0), w / 3, 3, ramp(hue[s], 12));
    // The weak point at the left edge, by the boss's centre line.
    c.ellipse(10, cy, 9, 9, ramp(YELLOW, 15));
    c.ellipse(10, cy, 4, 4, ramp(RED, 12));
    const char label[2] = {char('1' + s), 0};
    c.text(f, true, int(cx + 8), int(cy - 8), label, ramp(GREY, 15));
    return c.pic;
}

// ---- letters, texts and HUD -------------------------------------------------------------

// Item and weapon letters 'p'..'{': a coloured badge with the letter.
Picture item(const Fonts& f, int letter) {
    const int hue[12] = {RED, ORANGE, YELLOW, GREEN, TEAL, CYAN, BLUE, GREY, PURPLE, PINK, FIRE, ICE};
    int k = letter - 'p';
    Canvas c(16, 16);
    c.ellipse(8, 8, 8, 8, ramp(hue[k], 6));
    c.ring(8, 8, 8, 8, 1.5, ramp(hue[k], 13));
    char s[2] = {char(letter == '{' ? 'B' : letter - 32), 0};  // capitals; '{' shows as B (barrier)
    c.text(f, false, 4, 4, s, ramp(GREY, 15));
    return c.pic;
}

Picture text_sprite(const Fonts& f, const char* s, bool tall, int scale, uint8_t colour, int w = 0, int h = 0,
                    uint8_t shadow = 0) {
    int tw = Canvas::text_width(s, scale), th = (tall ? 16 : 8) * scale;
    if (w == 0) w = tw + 2;
    if (h == 0) h = th + 2;
    Canvas c(w, h);
    int x = (w - tw) / 2, y = (h - th) / 2;
    if (shadow) c.text(f, tall, x + 1, y + 1, s, shadow, scale);
    c.text(f, tall, x, y, s, colour, scale);
    return c.pic;
}

}  // namespace

std::vector<Picture> make_sprites(const Fonts& f, uint32_t seed) {
    std::vector<Picture> s(gd::sprite_rec::count);
    Rng rng(seed ^ 0x51A7E5u);

    // Stage backgrounds: the two grounds' strips, the pictures of stage
    // indices 3, 4 and 5, the planets of 1.
    for (int k = 0; k < spr::GROUND_STRIPS; k++) {
        s[spr::NIGHT_GROUND + k] = strip(k, true);
        s[spr::DAY_GROUND + k] = strip(k, false);
    }
    s[spr::CAVERN] = stage3_picture();
    s[spr::BAND_TILE] = stage4_tile();
    s[spr::CITY] = stage5_picture();
    for (int n = 0; n < spr::PLANETS; n++) s[spr::PLANET + n] = planet(n);

    // Enemies, by the rows of the enemy type table.
    const int hues[] = {RED, GREEN, YELLOW, CYAN, ORANGE, PINK, PURPLE, TEAL, OLIVE, ICE, EARTH, FIRE, BLUE};
    for (int t = 0; t < et::count; t++) {
        int first = enemy_type(t).sprite, frames = enemy_type(t).frames;
        int variants = (t == et::RANDOM_SPRITE_A || t == et::RANDOM_SPRITE_B) ? 3 : frames;  // one of three pictures
        for (int k = 0; k < variants; k++) {
            int w = 20 + (t % 4) * 4, h = 16 + (t % 3) * 4;
            int shape = t, hue = hues[t % 13];
            if (t >= et::FIRST_BIG && t < et::TURRET) w = 44, h = 40, shape = 4, hue = hues[(t + 3) % 13];  // heavy
            if (t == et::UPPER_ARM || t == et::LOWER_ARM) w = 48, h = 18, shape = 1, hue = PURPLE;
            if (t == et::BOSS_PART) w = 24, h = 30, shape = 2, hue = GREY;  // hangs below a boss
            if (t == et::RANDOM_SPRITE_A) w = 32, h = 24, shape = 3, hue = hues[k + 4];
            if (t == et::RANDOM_SPRITE_B) w = 22, h = 22, shape = 0, hue = hues[k + 8];
            if (t == et::ROCK) w = 16, h = 16, shape = 2, hue = EARTH;
            s[first + k] = enemy(shape, hue, w, h, k, variants, t);
        }
    }
    for (int k = 0; k < 4; k++) s[spr::TURRET + k] = turret(k);
    for (int b = 0; b < 6; b++) s[spr::BOSS + b] = boss(f, b);
    s[spr::BOSS_HIT_FLASH] = orb(24, 32, ramp(YELLOW, 15), ramp(RED, 14));

    // Enemy bullets.
    s[spr::BIG_SHOT] = orb(16, 12, ramp(FIRE, 12), ramp(YELLOW, 15));
    s[spr::SMALL_SHOT] = orb(6, 6, ramp(RED, 13), ramp(YELLOW, 15));
    s[spr::ROUND_SHOT] = orb(6, 6, ramp(PINK, 13), ramp(GREY, 15));
    s[spr::HEAVY_SHOT] = bar(12, 6, ramp(ORANGE, 11), ramp(YELLOW, 15));
    s[spr::RING_SHOT] = orb(8, 8, ramp(CYAN, 12), ramp(GREY, 15));
    s[spr::SPARK_SHOT] = orb(6, 6, ramp(GREEN, 13), ramp(GREY, 15));
    s[spr::EDGE_SHOT] = orb(8, 8, ramp(PURPLE, 12), ramp(PINK, 15));
    for (int k = 0; k < 3; k++) s[spr::SHAKE_SHOT + k] = orb(10, 10, ramp(FIRE, 9 + 2 * k), ramp(YELLOW, 15 - k));

    // Explosions: two animation rings, the large one and the hit of a shot.
    for (int k = 0; k < 3; k++) {
        s[spr::EXPLOSION + k] = explosion(24, k, 3, FIRE);
        s[spr::SMALL_EXPLOSION + k] = explosion(20, k, 3, RED);
    }
    s[spr::LARGE_EXPLOSION] = explosion(40, 2, 3, ORANGE);
    s[spr::SHOT_HIT] = explosion(10, 0, 1, YELLOW);

    // The player: ship level, climbing, diving; shots, missiles, fire,
    // bombs, barrier and pods. Shot sizes set their speeds.
    s[spr::SHIP_LEVEL] = ship(32, 16, 0);
    s[spr::SHIP_CLIMB] = ship(32, 18, -1);
    s[spr::SHIP_DIVE] = ship(32, 18, 1);
    for (int l = 0; l < 3; l++) {
        s[spr::STRAIGHT_SHOT + l] = bar(8 + 2 * l, 3 + (l == 2), ramp(CYAN, 10 + 2 * l), ramp(GREY, 15));
        s[spr::SPREAD_SHOT + l] = orb(8, 8 + l, ramp(GREEN, 10 + 2 * l), ramp(GREY, 15));
    }
    const int missile_dir[8] = {0, 2, 4, 6, 8, 10, 12, 14};
    for (int k = 0; k < 8; k++) s[spr::MISSILE + k] = missile(missile_dir[k], 10, ramp(GREY, 13), ramp(FIRE, 13));
    for (int k = spr::FIRE; k <= spr::FIRE_LAST; k++)
        s[k] = orb(12, 8, ramp(FIRE, 9 + k - spr::FIRE), ramp(YELLOW, 15));
    s[spr::FIRE_BALL] = orb(12, 12, ramp(RED, 12), ramp(YELLOW, 15));
    s[spr::BOMB] = orb(8, 8, ramp(GREY, 6), ramp(RED, 13));
    s[spr::SEARCHING_MISSILE] = bar(12, 6, ramp(TEAL, 12), ramp(FIRE, 14));
    s[spr::SWEEPER] = bar(12, 6, ramp(PURPLE, 12), ramp(FIRE, 14));
    for (int k = 0; k < 2; k++) {
        Canvas c(48, 36);
        c.ring(24, 18, 23, 17, 2, ramp(k ? CYAN : ICE, 12));
        s[spr::BARRIER + k] = c.pic;
    }
    s[spr::POD] = orb(12, 10, ramp(ORANGE, 10), ramp(GREY, 15));

    // Items and the weapon icons of the HUD.
    for (int letter = 'p'; letter <= '{'; letter++) s[letter] = item(f, letter);

    // HUD: weapon frame, lives icon, shield frame.
    {
        Canvas c(28, 20);
        c.frame(0, 0, 28, 20, ramp(GREY, 12), 2);
        s[spr::WEAPON_FRAME] = c.pic;
    }
    s[spr::LIVES_ICON] = ship(16, 10, 0, GREEN);
    {
        Canvas c(160, 14);
        c.frame(86, 0, 74, 14, ramp(GREEN, 10));
        c.text(f, false, 4, 3, "SHIELD", ramp(GREEN, 12));
        s[spr::SHIELD_FRAME] = c.pic;
    }

    // Game over, the stage cards.
    s[spr::GAME_OVER] = text_sprite(f, "GAME OVER", false, 3, ramp(RED, 14), 0, 0, ramp(RED, 5));
    {
        Canvas c(200, 80, ramp(BLUE, 2));
        c.frame(0, 0, 200, 80, ramp(BLUE, 10), 3);
        s[spr::STAGE_CARD] = c.pic;
    }
    // "STAGE" at (150, 90) and the stage digit at (192, 90), the name below at (160, 110).
    s[spr::STAGE_WORD] = text_sprite(f, "STAGE", true, 1, ramp(YELLOW, 15), 0, 0, ramp(ORANGE, 8));
    const char* stage_names[6] = {"GREEN VALLEY", "STAR FIELD",   "NIGHT CAVES",
                                  "CRYSTAL LAKE", "SKY FORTRESS", "IRON CITADEL"};
    for (int st = 0; st < 6; st++) {
        char digit[2] = {char('1' + st), 0};
        s[spr::STAGE_DIGIT + 2 * st] = text_sprite(f, digit, false, 3, ramp(YELLOW, 15), 0, 0, ramp(ORANGE, 8));
        s[spr::STAGE_NAME + 2 * st] = text_sprite(f, stage_names[st], true, 1, ramp(CYAN, 14), 160, 16);
    }

    // Title, logo and menus.
    {
        Canvas c(320, 200);
        stars(c, rng, 400);
        c.ellipse(250, 40, 60, 60, ramp(PURPLE, 5));
        c.ellipse(235, 25, 25, 25, ramp(PURPLE, 8));
        c.fill_transparent(ramp(BLUE, 0));
        s[spr::TITLE_BACKDROP] = c.pic;
    }
    {
        Canvas c(100, 100);
        c.ellipse(50, 50, 49, 49, ramp(YELLOW, 9));
        c.ellipse(50, 50, 40, 40, ramp(BLUE, 5));
        for (int k = 0; k < 5; k++) {
            double a = -PI / 2 + k * 2 * PI / 5;
            c.triangle(50, 50, 50 + std::cos(a) * 36, 50 + std::sin(a) * 36, 50 + std::cos(a + 0.5) * 14,
                       50 + std::sin(a + 0.5) * 14, ramp(YELLOW, 15));
        }
        s[spr::EMBLEM] = c.pic;
    }
    s[spr::LEFT_SLIDE] = text_sprite(f, "VAK", false, 3, ramp(ORANGE, 14), 0, 0, ramp(RED, 6));
    {
        Canvas c(224, 20);
        c.text(f, false, 224 - Canvas::text_width("TOLBRIN", 2) - 1, 3, "TOLBRIN", ramp(CYAN, 6), 2);
        c.text(f, false, 224 - Canvas::text_width("TOLBRIN", 2) - 2, 2, "TOLBRIN", ramp(CYAN, 14), 2);
        s[spr::RIGHT_SLIDE] = c.pic;
    }
    s[spr::CORNER] = text_sprite(f, "(C) 1992 TEST", false, 1, ramp(GREY, 12), 136, 16);
    {
        Canvas c(160, 96, ramp(BLUE, 1));
        c.frame(0, 0, 160, 96, ramp(BLUE, 9), 2);
        c.text_centred(f, false, 10, "VAK TOLBRIN", ramp(ORANGE, 14));
        s[spr::MENU_BOX] = c.pic;
    }
    {
        // Centred at (165, 100): the rows line up with the cursor at y 77 and 97.
        Canvas c(80, 56);
        c.text(f, true, 12, 1, "START", ramp(GREY, 15));
        c.text(f, true, 12, 21, "OPTION", ramp(GREY, 15));
        s[spr::MENU] = c.pic;
    }
    s[spr::OPTIONS_BACKDROP] = backdrop_with_title(f, rng, 320, 200, GREEN, "OPTIONS");
    s[spr::HISCORE_BACKDROP] = backdrop_with_title(f, rng, 320, 200, PURPLE, "TOP MEMBERS");

    // Opening: title pictures, story pictures, the final animation.
    s[spr::OPENING_TITLE] = caption_picture(f, rng, 256, 120, TEAL, "TESTGAME PRESENTS");
    {
        Canvas c(288, 100, ramp(BLUE, 1));
        c.text_centred(f, false, 50, "VAK TOLBRIN", ramp(ORANGE, 14), 3);
        c.frame(0, 0, 288, 100, ramp(ORANGE, 9), 2);
        s[spr::OPENING_TITLE + 1] = c.pic;
    }
    const char* story[9] = {"THE PLANET", "THE BASE",   "A SHIP",    "THE FLEET",  "THE ENEMY",
                            "THE SKY",    "THE LAUNCH", "THE PILOT", "THE MISSION"};
    s[spr::STORY_TOP] = caption_picture(f, rng, 320, 100, BLUE, story[0]);
    s[spr::STORY_SCREEN_A] = caption_picture(f, rng, 320, 96, GREEN, story[1]);
    s[spr::STORY_OVERLAY_A] = ship(64, 40, 0, ORANGE);
    s[spr::STORY_SCREEN_B] = caption_picture(f, rng, 320, 96, PURPLE, story[3]);
    s[spr::STORY_OVERLAY_B] = enemy(0, RED, 64, 40, 0, 1, 0);
    s[spr::STORY_SCREEN_C] = caption_picture(f, rng, 320, 96, RED, story[5]);
    const int scene_hue[3] = {TEAL, GREEN, EARTH};
    for (int k = 0; k < 3; k++) s[spr::SCENE + k] = caption_picture(f, rng, 288, 88, scene_hue[k], story[6 + k]);
    s[spr::HANGAR] = caption_picture(f, rng, 200, 120, BLUE, "HANGAR");
    s[spr::CRAFT] = ship(64, 40, 0, GREY);
    {
        Canvas c(24, 30);
        c.triangle(2, 0, 22, 0, 12, 29, ramp(FIRE, 12));
        s[spr::CRAFT_FLAME] = c.pic;
    }
    for (int k = 0; k < spr::CRAFT_LIGHT_FRAMES; k++) {
        Canvas c(64, 40);
        for (int l = 0; l < 3; l++)
            c.ellipse(14 + l * 18, 20 + ((k + l) % 2) * 8 - 4, 3, 3, ramp(k < 2 ? YELLOW : CYAN, 15));
        s[spr::CRAFT_LIGHTS + k] = c.pic;
    }

    // Ending: pictures, flights, the flying ship of the star flight.
    s[spr::ENDING_PICTURE_A] = caption_picture(f, rng, 320, 96, ORANGE, "VICTORY");
    s[spr::ENDING_PICTURE_B] = caption_picture(f, rng, 240, 140, GREEN, "HOME");
    s[spr::ENDING_RISER] = ship(64, 40, 1, YELLOW);
    s[spr::ENDING_PICTURE_C] = caption_picture(f, rng, 240, 140, BLUE, "THE RETURN");
    s[spr::ENDING_FLYER] = ship(48, 24, 0, PINK);
    s[spr::ENDING_PICTURE_D] = caption_picture(f, rng, 240, 140, PURPLE, "PEACE");
    for (int k = 0; k < spr::ENDING_SHIP_FRAMES; k++) {
        Canvas c(48, 24);
        Picture body = ship(48, 24, 0, CYAN);
        c.pic = body;
        c.rect(0, 10, 3 + 3 * k, 4, ramp(FIRE, 10 + k));
        s[spr::ENDING_SHIP + k] = c.pic;
    }

    // Cut scenes.
    s[spr::LEAVING_PICTURE] = caption_picture(f, rng, 240, 140, ICE, "DEPARTURE");
    s[spr::LEAVING_CRAFT] = ship(64, 48, -1, ORANGE);
    s[spr::FLYPAST_PICTURE] = caption_picture(f, rng, 240, 140, FIRE, "THE BATTLE");
    s[spr::FLYPAST_CRAFT] = ship(48, 32, 0, GREEN);
    s[spr::FLYPAST_CRAFT + 1] = ship(48, 32, 0, RED);
    return s;
}

}  // namespace testgame
