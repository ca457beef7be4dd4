// The stage background on the VGA model: for every stage index, pages A800h
// and AC00h prepared as the stage set-up leaves them from the sprites of a
// generated game folder, the backdrop records set, and the draw page
// compared with pixels computed here from the sprites and the drawing
// rules (wrapping strips, linear star pixels, opaque planet cells, the
// rotating colours, the strip ripple and scrolling bands, the bobbing
// lower half), over several frames and with a narrowed clip window.
#include <gtest/gtest.h>

#include <algorithm>

#include "image/builtin_image.h"
#include "image/sprites.h"
#include "runtime/video/vga.h"
#include "services_fixture.h"
#include "support/e2e.h"

namespace {

using namespace gd;

constexpr int W = 320, H = 200;
using Image = std::vector<uint8_t>;  // W x H pixels

// Recognisable junk, so that a pixel left alone can be told from one drawn.
uint8_t junk(int x, int y) { return uint8_t(0x80 | ((x * 7 + y * 13) & 0x7F)); }
Image junk_image() {
    Image img(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) img[size_t(y * W + x)] = junk(x, y);
    return img;
}

// Columns that the strip copies leave in their fill colour; the renderer
// must never show them.
constexpr uint8_t NEVER_SHOWN = 0xEE;

const int STRIP_W[4] = {80, 64, 40, 20}, STRIP_H[4] = {20, 14, 10, 6};

class Background : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        ASSERT_TRUE(e2e::make_folder(dir.path(), 5));
        // The game's own start-up loading fills the sprite directory and
        // the palette table; the pixels for the pages come from the file.
        ASSERT_EQ(run_until_exit(&cpu, 0x116B, 0x0004), -1);
        pics = parse_vsprite_pat(read_bytes(find_file(dir.path(), "VSPRITE.PAT")));
        ASSERT_EQ(pics.size(), 208u);
        call(0x04A4, 0x00A2);  // mode Y
        set_draw_page(0xA400);
        put_page(0xA400, junk_image());
        put_page(0xA000, junk_image());
    }

    uint8_t px(int n, int x, int y) const { return pics[size_t(n)].pixels[size_t(y * pics[size_t(n)].width + x)]; }
    int width(int n) const { return pics[size_t(n)].width; }
    int height(int n) const { return pics[size_t(n)].height; }

    static void put(uint16_t page, int x, int y, uint8_t c) {
        vga_state.planes[x & 3][uint16_t((page - 0xA000) * 16 + 80 * y + x / 4)] = c;
    }
    static void put_page(uint16_t page, const Image& img) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) put(page, x, y, img[size_t(y * W + x)]);
    }
    static Image get_page(uint16_t page) {
        Image img(W * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) img[size_t(y * W + x)] = page_pixel(page, x, y);
        return img;
    }
    void set_draw_page(uint16_t page) { mem_write16(bl(), bl::draw_page_seg, page); }
    void set_clip(int16_t x0, int16_t x1, int16_t y0, int16_t y1) {
        mem_write16(bl(), bl::clip_x0, uint16_t(x0));
        mem_write16(bl(), bl::clip_x1, uint16_t(x1));
        mem_write16(bl(), bl::clip_y0, uint16_t(y0));
        mem_write16(bl(), bl::clip_y1, uint16_t(y1));
    }

    void set_layer(int i, uint8_t id, int16_t x, int16_t y_a, int16_t y_b, int16_t speed) {
        const uint16_t r = backdrop_layer_record(i);
        mem_write8(fs(), r, id);
        mem_write16(fs(), uint16_t(r + backdrop_layer::x), uint16_t(x));
        mem_write16(fs(), uint16_t(r + backdrop_layer::y_a), uint16_t(y_a));
        mem_write16(fs(), uint16_t(r + backdrop_layer::y_b), uint16_t(y_b));
        mem_write16(fs(), uint16_t(r + backdrop_layer::speed), uint16_t(speed));
    }
    int16_t layer_word(int i, uint16_t field) const {
        return int16_t(mem_read16(fs(), uint16_t(backdrop_layer_record(i) + field)));
    }
    int16_t layer_x(int i) const { return layer_word(i, backdrop_layer::x); }
    void set_layer_x(int i, int16_t x) {
        mem_write16(fs(), uint16_t(backdrop_layer_record(i) + backdrop_layer::x), uint16_t(x));
    }
    // The motion step of a strip or band: x += speed, wrapped once the
    // offset exceeds the width.
    void move_layer(int i, int16_t speed, int w) {
        uint16_t x = uint16_t(layer_x(i) + speed);
        if (x > w) x = uint16_t(x - w);
        set_layer_x(i, int16_t(x));
    }

    void render(uint8_t stage) {
        mem_write8(fs(), fd::stage_index, stage);
        call(0x04A4, 0x0104);
        EXPECT_EQ(vga_state.gc[5] & 3, 0) << "write mode";
        EXPECT_EQ(vga_state.seq[2] & 0x0F, 0x0F) << "map mask";
        EXPECT_EQ(draw_page(), want_draw_page);
    }

    // ---- the pages after the stage set-up -------------------------------------
    // Ground strips: copy j of strip k, shifted left by j, one under the
    // other from the record's y_a.
    void prepare_strips(uint8_t stage) {
        const int base = stage == 0 ? spr::DAY_GROUND : spr::NIGHT_GROUND;
        Image a800(W * H, stage == 0 ? 0xAF : 0);
        int y_a = 0, y_b = H;
        for (int k = 0; k < 4; ++k) {
            const int n = base + k, w = width(n), h = height(n);
            for (int j = 0; j < 4; ++j)
                for (int r = 0; r < h; ++r)
                    for (int c = 0; c < W; ++c) {
                        uint8_t& d = a800[size_t((y_a + j * h + r) * W + c)];
                        if (c > W - 1 - j)
                            d = NEVER_SHOWN;
                        else if (uint8_t p = px(n, (c + j) % w, r))
                            d = p;
                    }
            y_b -= height(spr::DAY_GROUND + k);
            set_layer(k, uint8_t(spr::DAY_GROUND + k), 0, int16_t(y_a), int16_t(y_b), int16_t(STRIP_SPEED[k]));
            y_a += 4 * h;
        }
        for (int i = 4; i < 50; ++i) set_layer(i, backdrop_layer::FREE, 0, 0, 0, 0);
        Image ac00 = junk_image();
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < W; ++x) ac00[size_t(y * W + x)] = stage == 0 ? uint8_t(0xBF - y / 10) : 0;
        put_page(0xA800, a800);
        put_page(0xAC00, ac00);
    }
    // Sky rows 0..149, then each strip wrapped at its width from its offset.
    Image expect_strips(uint8_t stage, const Image& before) const {
        const int base = stage == 0 ? spr::DAY_GROUND : spr::NIGHT_GROUND;
        Image img = before;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < W; ++x) img[size_t(y * W + x)] = stage == 0 ? uint8_t(0xBF - y / 10) : 0;
        for (int k = 0; k < 4; ++k) {
            const int n = base + k, w = width(n), h = height(n);
            const int x = layer_x(k), y_b = layer_word(k, backdrop_layer::y_b);
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < W; ++c) {
                    uint8_t p = px(n, (x + c) % w, r);
                    img[size_t((y_b + r) * W + c)] = p ? p : (stage == 0 ? 0xAF : 0);
                }
        }
        return img;
    }

    void prepare_bobbing() {
        Image a800(W * H), ac00 = junk_image();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) a800[size_t(y * W + x)] = px(6, x, y);
        for (int y = 110; y < 118; ++y)
            for (int x = 0; x < W; ++x) ac00[size_t(y * W + x)] = uint8_t(0x40 + y - 110);
        put_page(0xA800, a800);
        put_page(0xAC00, ac00);
        for (int i = 0; i < 50; ++i) set_layer(i, backdrop_layer::FREE, 0, 0, 0, 0);
    }
    Image expect_bobbing(uint8_t frame, const Image& before) const {
        const int DY[16] = {117, 116, 115, 114, 113, 112, 111, 110, 110, 111, 112, 113, 114, 115, 116, 117};
        const int dy = DY[frame % 16];
        Image img = before;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint8_t& d = img[size_t(y * W + x)];
                if (y < 110)
                    d = px(6, x, y);
                else if (y < dy)
                    d = uint8_t(0x40 + y - 110);
                else
                    d = px(6, x, 110 + y - dy);
            }
        return img;
    }

    static void expect_image(const Image& got, const Image& want, const char* what) {
        int bad = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                size_t i = size_t(y * W + x);
                if (got[i] != want[i] && ++bad <= 5)
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << int(got[i]) << ", expected "
                                  << int(want[i]);
            }
        EXPECT_EQ(bad, 0) << what;
    }

    static constexpr int STRIP_SPEED[4] = {16, 5, 3, 2};
    std::vector<SpriteFile> pics;
    uint16_t want_draw_page = 0xA400;
};

TEST(BackgroundImage, PhaseAndStarColours) {
    const uint8_t* dg = builtin_image() + 0x1ADF0;
    EXPECT_EQ(dg[0x010A], 0);
    const uint8_t colours[7][2] = {{0xAE, 0xFD}, {0xE9, 0xF8}, {0x03, 0x22}, {0x0E, 0xA0},
                                   {0x05, 0x03}, {0x04, 0x33}, {0x01, 0xE5}};
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(dg[0x028E + 2 * k], colours[k][0]) << "kind " << k;
        EXPECT_EQ(dg[0x028E + 2 * k + 1], colours[k][1]) << "kind " << k;
    }
}

TEST_F(Background, GeneratedSpritesHaveTheSizesTheBackdropsAssume) {
    // The directory as the game loaded it, against the placement rules.
    auto dir_w = [&](int n) { return mem_read16(fs(), sprite_record(n)); };
    auto dir_h = [&](int n) { return mem_read16(fs(), uint16_t(sprite_record(n) + 2)); };
    for (int k = 0; k < 4; ++k)
        for (int n : {spr::NIGHT_GROUND + k, spr::DAY_GROUND + k}) {
            EXPECT_EQ(dir_w(n), STRIP_W[k]) << "strip sprite " << n;
            EXPECT_EQ(dir_h(n), STRIP_H[k]) << "strip sprite " << n;
        }
    for (int n : {spr::CAVERN, spr::CITY}) {
        EXPECT_EQ(dir_w(n), 320) << n;
        EXPECT_EQ(dir_h(n), 200) << n;
    }
    // The band tile repeats every 64 columns and reaches every row.
    EXPECT_EQ(dir_w(spr::BAND_TILE), 64);
    EXPECT_EQ(dir_h(spr::BAND_TILE), 200);
    for (int n = spr::PLANET; n < spr::PLANET + spr::PLANETS; ++n) {
        EXPECT_LE(dir_w(n), 80) << "planet " << n;
        EXPECT_LE(dir_h(n), 100) << "planet " << n;
    }
}

TEST_F(Background, GroundStripsWrapAndScroll) {
    for (uint8_t stage : {0, 2}) {
        SCOPED_TRACE(stage == 0 ? "stage index 0" : "stage index 2");
        prepare_strips(stage);
        // Motion from 0 (strip 0 passes x = 80, which shows like 0), then
        // offsets in every residue of 4, including x = 5 on width 80.
        Image model = get_page(0xA400);
        for (int frame = 0; frame < 7; ++frame) {
            render(stage);
            model = expect_strips(stage, model);
            expect_image(get_page(0xA400), model, "frame");
            for (int k = 0; k < 4; ++k) move_layer(k, int16_t(STRIP_SPEED[k]), STRIP_W[k]);
        }
        const int16_t offsets[][4] = {{5, 1, 2, 3}, {79, 63, 39, 19}, {80, 64, 40, 20}, {2, 3, 1, 0}};
        for (const auto& xs : offsets) {
            for (int k = 0; k < 4; ++k) set_layer_x(k, xs[k]);
            render(stage);
            model = expect_strips(stage, model);
            expect_image(get_page(0xA400), model, "offsets");
        }
    }
}

TEST_F(Background, StripsAfterTheStageSetUpAndMotionSteps) {
    // The game's own set-up and motion step feed the renderer.
    for (uint8_t stage : {0, 2}) {
        SCOPED_TRACE(stage == 0 ? "stage index 0" : "stage index 2");
        mem_write8(fs(), fd::stage_index, stage);
        call(0x0E39, 0x000C);
        Image model = get_page(0xA400);
        for (int frame = 0; frame < 12; ++frame) {
            render(stage);
            model = expect_strips(stage, model);
            expect_image(get_page(0xA400), model, "frame");
            call(0x0E39, 0x090F);
        }
    }
}

TEST_F(Background, StarsAndPlanets) {
    // Page A800: the planets in their 80 x 100 cells on colour 0.
    Image a800(W * H, 0);
    for (int n = 0; n < spr::PLANETS; ++n)
        for (int y = 0; y < height(spr::PLANET + n); ++y)
            for (int x = 0; x < width(spr::PLANET + n); ++x)
                a800[size_t((100 * (n >> 2) + y) * W + 80 * (n & 3) + x)] = px(spr::PLANET + n, x, y);
    put_page(0xA800, a800);
    put_page(0xAC00, Image(W * H, 0));
    const uint8_t colours[3][2] = {{0xAE, 0xFD}, {0xE9, 0xF8}, {0x03, 0x22}};

    // Stars at the page's edges, one under a planet, the rest spread out.
    struct Star {
        uint8_t kind;
        int16_t x, y;
    };
    std::vector<Star> stars = {{0, 0, 50},   {1, 319, 60},  {2, 100, 0}, {0, 7, 200}, {1, 0, 200},
                               {2, 320, 80}, {0, 319, 199}, {1, 0, 0},   {2, 60, 50}, {0, 161, 10}};
    while (stars.size() < 48) {
        const int i = int(stars.size());
        stars.push_back({uint8_t(i % 3), int16_t((i * 53) % 321), int16_t((i * 37) % 201)});
    }
    for (size_t i = 0; i < stars.size(); ++i)
        set_layer(int(i) + 2, stars[i].kind, stars[i].x, stars[i].y, stars[i].y, int16_t(-1 - 2 * stars[i].kind));

    struct Planets {
        uint8_t id[2];
        int16_t x[2], y[2];
    } cases[] = {
        {{spr::PLANET, spr::PLANET + 5}, {40, 101}, {30, 130}},       // on screen (the second at a whole column),
                                                                      // partly below
        {{spr::PLANET + 2, spr::PLANET + 3}, {-16, 450}, {30, 130}},  // partly off the left, and just respawned
        {{spr::PLANET + 6, spr::PLANET + 1}, {290, 2}, {30, 130}},    // partly off the right
        {{spr::PLANET, spr::PLANET + 1}, {30, 42}, {30, 50}},         // overlapping: the second covers the first
    };
    for (const Planets& pl : cases) {
        SCOPED_TRACE(testing::Message() << "planets at " << pl.x[0] << ", " << pl.x[1]);
        for (int k = 0; k < 2; ++k)
            set_layer(k, pl.id[k], pl.x[k], pl.y[k], int16_t(width(pl.id[k])), int16_t(-4 * (k + 2)));
        put_page(0xA400, junk_image());
        // The bytes between the page's end and the next page: where a star
        // pixel past the last row would land.
        for (int p = 0; p < 4; ++p) std::fill_n(&vga_state.planes[p][0x4000 + 16000], 384, 0x5A);
        // And where one before the first would land: A400h:FFFFh and
        // A400h:FFB0h (left and upper arms of the star at (0, 0)).
        mem_write8(0xA400, 0xFFFF, 0x5A);
        mem_write8(0xA400, 0xFFB0, 0x5A);
        render(1);
        EXPECT_EQ(mem_read8(0xA400, 0xFFFF), 0x5A);
        EXPECT_EQ(mem_read8(0xA400, 0xFFB0), 0x5A);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(std::count(&vga_state.planes[p][0x4000 + 16000], &vga_state.planes[p][0x4000 + 16384], 0x5A),
                      384);

        // Stars: linear positions, outside the page skipped.
        Image want(W * H, 0);
        for (const Star& s : stars) {
            const int pos[5][2] = {{s.x, s.y}, {s.x, s.y - 1}, {s.x, s.y + 1}, {s.x - 1, s.y}, {s.x + 1, s.y}};
            for (int p = 0; p < 5; ++p) {
                const int lin = 320 * pos[p][1] + pos[p][0];
                if (lin >= 0 && lin < 64000) want[size_t(lin)] = colours[s.kind][p ? 1 : 0];
            }
        }
        // Planets: the sprite's rectangle of its cell, opaque, at a whole
        // 4-pixel column.
        for (int k = 0; k < 2; ++k) {
            const int n = pl.id[k], x0 = pl.x[k] & ~3, y0 = pl.y[k];
            for (int y = 0; y < height(n); ++y)
                for (int x = 0; x < width(n); ++x)
                    if (x0 + x >= 0 && x0 + x < W && y0 + y < H) want[size_t((y0 + y) * W + x0 + x)] = px(n, x, y);
        }
        expect_image(get_page(0xA400), want, "star field");
    }
    // The edge cases by name.
    EXPECT_EQ(page_pixel(0xA400, 319, 49), 0xFD);  // left arm of (0, 50)
    EXPECT_EQ(page_pixel(0xA400, 0, 61), 0xF8);    // right arm of (319, 60)
    EXPECT_EQ(page_pixel(0xA400, 0, 81), 0x03);    // centre of (320, 80)
    EXPECT_EQ(page_pixel(0xA400, 7, 199), 0xFD);   // only arm of (7, 200)
    EXPECT_EQ(page_pixel(0xA400, 100, 0), 0x03);   // (100, 0) has no upper arm
    EXPECT_EQ(page_pixel(0xA400, 100, 1), 0x22);
}

TEST_F(Background, CyclingColours) {
    Image a800(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) a800[size_t(y * W + x)] = px(4, x, y);
    put_page(0xA800, a800);
    const uint16_t pal_off = mem_read16(fs(), fd::palette_ptr);
    const uint16_t pal_seg = mem_read16(fs(), uint16_t(fd::palette_ptr + 2));
    auto table = [&] { return guest_bytes(pal_seg, pal_off, PALETTE_BYTES); };
    const std::vector<uint8_t> original = table();

    // Each frame colour c of 9..13 takes the old c + 1 (13 the old 9) and
    // goes to the DAC; colour 14 and the rest stay.
    std::vector<uint8_t> want = original;
    for (int frame = 1; frame <= 5; ++frame) {
        clib.calls.clear();
        render(3);
        std::rotate(want.begin() + 27, want.begin() + 30, want.begin() + 42);
        EXPECT_EQ(table(), want) << "frame " << frame;
        expect_image(get_page(0xA400), a800, "picture");
        std::vector<LoggedCall> outs;
        for (const LoggedCall& c : clib.calls)
            if (c.name == "outp") outs.push_back(c);
        ASSERT_EQ(outs.size(), 16u);
        EXPECT_EQ(outs[0].args[0], 0x3C8);
        EXPECT_EQ(outs[0].args[1], 9);
        for (int i = 0; i < 15; ++i) {
            EXPECT_EQ(outs[size_t(i + 1)].args[0], 0x3C9);
            EXPECT_EQ(outs[size_t(i + 1)].args[1], want[size_t(27 + i)]);
        }
        for (int c = 9; c <= 13; ++c)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(vga_state.palette[c][k], want[size_t(3 * c + k)]) << c;
    }
    EXPECT_EQ(table(), original);

    // While a stage loads, only the table turns.
    mem_write8(fs(), fd::play_state, 5);
    uint8_t dac[256][3];
    std::copy(&vga_state.palette[0][0], &vga_state.palette[0][0] + 768, &dac[0][0]);
    clib.calls.clear();
    render(3);
    std::rotate(want.begin() + 27, want.begin() + 30, want.begin() + 42);
    EXPECT_EQ(table(), want);
    EXPECT_EQ(count_calls("outp"), 0);
    EXPECT_TRUE(std::equal(&dac[0][0], &dac[0][0] + 768, &vga_state.palette[0][0]));
}

TEST_F(Background, RippleBetweenScrollingBands) {
    Image a800(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) a800[size_t(y * W + x)] = px(5, x % 64, y);
    put_page(0xA800, a800);
    set_layer(0, 5, 0, 28, 154, 4);
    set_layer(1, 5, 0, 0, 172, 8);
    for (int i = 2; i < 50; ++i) set_layer(i, backdrop_layer::FREE, 0, 0, 0, 0);
    mem_write8(dg(), dg::wave_phase, 17);

    // Two draw pages in turn, as the game flips them; the ripple of the
    // last strip reads row 154 as the page held it before.
    Image model[2] = {junk_image(), junk_image()};
    const uint16_t pages[2] = {0xA400, 0xA000};
    auto tri = [](int q) { return std::min(q, 40 - q); };
    for (int frame = 0; frame < 44; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        const int p = mem_read8(dg(), dg::wave_phase);
        Image& m = model[frame & 1];
        want_draw_page = pages[frame & 1];
        set_draw_page(want_draw_page);
        const int x0 = layer_x(0), x1 = layer_x(1);
        render(4);
        EXPECT_EQ(mem_read8(dg(), dg::wave_phase), (p + 1) % 40);

        const Image old = m;
        auto src = [&](int x, int y) { return y <= 153 ? a800[size_t(y * W + x)] : old[size_t(y * W + x)]; };
        for (int y = 46; y <= 153; ++y) {
            const int b4 = 4 * tri((p + (y - 46) / 4) % 40);
            for (int c = 0; c < W; ++c) {
                uint8_t v;
                if (c < W - 2 * b4)
                    v = src(c + b4, y);
                else if (c < W - b4)
                    v = src(c - (W - 2 * b4), y);
                else
                    v = src(c - (W - b4), y + 1);
                m[size_t(y * W + c)] = v;
            }
        }
        for (int y = 0; y < H; ++y) {
            if (y >= 46 && y < 154) continue;
            const int x = (y >= 28 && y < 46) || (y >= 154 && y < 172) ? x0 : x1;
            for (int c = 0; c < W; ++c) m[size_t(y * W + c)] = px(5, (x + c) % 64, y);
        }
        expect_image(get_page(want_draw_page), m, "ripple");
        if (HasFailure()) break;
        move_layer(0, 4, 64);
        move_layer(1, 8, 64);
    }
    EXPECT_EQ(get_page(0xA800), a800) << "the picture itself stays";

    // The turning points of the ripple, strip by strip.
    struct Turn {
        uint8_t phase;
        int first[3];
    } turns[] = {{19, {19, 20, 19}}, {20, {20, 19, 18}}, {39, {1, 0, 1}}, {0, {0, 1, 2}}};
    for (const Turn& t : turns) {
        mem_write8(dg(), dg::wave_phase, t.phase);
        clib.calls.clear();
        render(4);
        std::vector<int> got;
        for (const LoggedCall& c : clib.calls)
            if (c.name == "blit_scroll_strip") got.push_back(c.args[2]);
        ASSERT_EQ(got.size(), 27u);
        EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 3), std::vector<int>(t.first, t.first + 3))
            << "phase " << int(t.phase);
        EXPECT_EQ(mem_read8(dg(), dg::wave_phase), t.phase == 39 ? 0 : t.phase + 1);
    }
}

TEST_F(Background, BossPhaseShowsThePictureStill) {
    Image a800(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) a800[size_t(y * W + x)] = px(5, x % 64, y);
    for (int y = 60; y < 140; ++y)
        for (int x = 200; x < 300; ++x) a800[size_t(y * W + x)] = 0xC3;  // the boss drawn into the picture
    put_page(0xA800, a800);
    set_layer(0, 5, 12, 28, 154, 4);
    set_layer(1, 5, 40, 0, 172, 8);
    mem_write8(dg(), dg::wave_phase, 7);
    const std::vector<uint8_t> records = guest_bytes(fs(), fd::backdrop_layers, 18);
    for (uint8_t phase : {1, 2, 0xFF}) {
        mem_write8(fs(), fd::boss_phase, phase);
        put_page(0xA400, junk_image());
        clib.calls.clear();
        render(4);
        expect_image(get_page(0xA400), a800, "boss phase");
        EXPECT_EQ(mem_read8(dg(), dg::wave_phase), 7);
        EXPECT_EQ(guest_bytes(fs(), fd::backdrop_layers, 18), records);
        EXPECT_EQ(call_names({"f_04A4_1189", "f_04A4_116C", "f_04A4_1121", "f_04A4_12D6", "blit_scroll_strip"}),
                  (std::vector<std::string>{"f_04A4_1189", "f_04A4_116C", "f_04A4_1121"}));
    }
    // Phase 0 again: the ripple runs and moves the phase on.
    mem_write8(fs(), fd::boss_phase, 0);
    render(4);
    EXPECT_EQ(mem_read8(dg(), dg::wave_phase), 8);
}

TEST_F(Background, BobbingLowerHalf) {
    prepare_bobbing();
    Image model = get_page(0xA400);
    for (int f = 0; f < 34; ++f) {
        SCOPED_TRACE(testing::Message() << "frame_count " << f);
        mem_write8(fs(), uint16_t(fd::player_ship + ship::frame_count), uint8_t(f));
        render(5);
        model = expect_bobbing(uint8_t(f), model);
        expect_image(get_page(0xA400), model, "bobbing");
        if (HasFailure()) break;
    }
}

TEST_F(Background, ClipWindowBoundsEveryCopy) {
    // Whole-column bounds: inside them the picture is the unclipped one,
    // outside the draw page keeps what it held.
    set_clip(16, 304, 8, 192);
    auto inside = [](int x, int y) { return x >= 16 && x < 304 && y >= 8 && y < 192; };
    auto clipped = [&](const Image& full) {
        Image want = junk_image();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (inside(x, y)) want[size_t(y * W + x)] = full[size_t(y * W + x)];
        return want;
    };
    prepare_strips(0);
    for (int16_t x : {0, 5, 22, 80}) {
        set_layer_x(0, x);
        set_layer_x(1, int16_t(x % 64));
        put_page(0xA400, junk_image());
        render(0);
        expect_image(get_page(0xA400), clipped(expect_strips(0, junk_image())), "strips");
    }
    prepare_bobbing();
    for (uint8_t f : {0, 8, 12}) {
        mem_write8(fs(), uint16_t(fd::player_ship + ship::frame_count), f);
        put_page(0xA400, junk_image());
        render(5);
        expect_image(get_page(0xA400), clipped(expect_bobbing(f, junk_image())), "bobbing");
    }
}

TEST_F(Background, StageIndexAboveFiveDrawsNothing) {
    for (uint8_t stage : {6, 0xFF}) {
        clib.calls.clear();
        render(stage);
        expect_image(get_page(0xA400), junk_image(), "no stage");
        EXPECT_EQ(call_names(), (std::vector<std::string>{"f_04A4_1189", "f_04A4_116C", "f_04A4_116C"}));
        ASSERT_EQ(clib.calls.size(), 3u);
        EXPECT_EQ(clib.calls[0].args[0], 0x0F);
        EXPECT_EQ(clib.calls[1].args[0], 1);
        EXPECT_EQ(clib.calls[2].args[0], 0);
    }
}

}  // namespace
