// Stage backdrops: what the set-up leaves in pages A800h/AC00h and in the
// backdrop layers for each stage, the per-frame motion of the layers, and
// the removal of the stage-4 boss from page A800h. Pages are compared with
// pixels computed from the sprites the test writes (or a vak-testgame
// folder's), random numbers with the C library's generator run here.
#include <gtest/gtest.h>

#include "image/sprites.h"
#include "runtime/video/vga.h"
#include "services_fixture.h"
#include "support/e2e.h"

namespace {

using namespace gd;
namespace bd = gd::backdrop_layer;

// The C library's generator from seed 1, as the game shares it.
struct RandRef {
    // Left readable so that a test can compare it with the seed in guest memory, which shows that
    // the game made exactly as many draws as were repeated here.
    uint32_t seed = 1;
    int next() {
        // Unsigned arithmetic wraps at 32 bits, which the sequence depends on. From seed 1 the new
        // seed is 2745024, and its bits 16 to 30 give 41.
        seed = seed * 214013u + 2531011u;
        return int((seed >> 16) & 0x7FFF);
    }
};

// A backdrop record in decoded form. The default comparison covers all five fields, so a check
// against an expected Layer also catches a change in a field the test was not aimed at.
struct Layer {
    int id, x, y_a, y_b, speed;
    bool operator==(const Layer&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Layer& l) {
    return o << "{" << l.id << ", " << l.x << ", " << l.y_a << ", " << l.y_b << ", " << l.speed << "}";
}

using Page = std::vector<uint8_t>;  // 320 x 200, row by row

// Each width divides 320, giving 4, 5, 8 and 16 tiles across the page. Four copies of each height
// add up to 4 * (20 + 14 + 10 + 6) = 200, so a ground fills page A800h exactly.
constexpr int STRIP_W[4] = {80, 64, 40, 20}, STRIP_H[4] = {20, 14, 10, 6};

SpriteFile sprite_of(uint16_t w, uint16_t h, int salt, bool packed) {
    SpriteFile s{w, h, 0, {}, std::vector<uint8_t>(size_t(w) * h)};
    // One diagonal in five gets colour 0, so transparent and opaque drawing give different
    // results. The other pixels lie in 1..250 and cannot become 0 by accident. The salt makes
    // sprites of equal size differ.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            s.pixels[size_t(r * w + c)] = (c + r + salt) % 5 == 0 ? 0 : uint8_t((c * 7 + r * 13 + salt * 31) % 250 + 1);
    if (packed) {
        s.stored = rle_encode(s.pixels);
        s.packed_size = uint16_t(s.stored.size());
    } else {
        s.stored = s.pixels;
    }
    return s;
}

// Sprite s placed with its top-left corner at (left, top), clipped to the
// page; colour 0 transparent unless opaque.
void place(Page& page, const SpriteFile& s, int left, int top, bool opaque) {
    for (int r = 0; r < s.height; ++r)
        for (int c = 0; c < s.width; ++c) {
            const int x = left + c, y = top + r;
            const uint8_t p = s.pixels[size_t(r * s.width + c)];
            // Clipping is done pixel by pixel, so left and top may be negative. With opaque set,
            // colour 0 overwrites the page as well.
            if (x >= 0 && x < 320 && y >= 0 && y < 200 && (opaque || p)) page[size_t(y * 320 + x)] = p;
        }
}

class Backdrops : public HeadlessServicesTest {
protected:
    void SetUp() override {
        HeadlessServicesTest::SetUp();
        call_guest(&cpu, 0x04A4, 0x00A2);  // mode Y
    }

    // The test's own game folder: backdrop sprites of the sizes the
    // stages are made for, some stored packed.
    void write_backdrop_game() {
        // This has to come first: the entries replaced below reach the game only because
        // VSPRITE.PAT is then written again from sprites, before start_up loads it.
        write_game(5, false);
        for (int k = 0; k < spr::GROUND_STRIPS; ++k) {
            // Night strips are packed for odd k and day strips for even k, so each strip size is
            // loaded in both stored forms.
            sprites[size_t(spr::NIGHT_GROUND + k)] = sprite_of(uint16_t(STRIP_W[k]), uint16_t(STRIP_H[k]), k, k % 2);
            sprites[size_t(spr::DAY_GROUND + k)] =
                sprite_of(uint16_t(STRIP_W[k]), uint16_t(STRIP_H[k]), 10 + k, k % 2 == 0);
        }
        // Smaller than the page, so that the set-up's treatment of the area around the picture can
        // be seen.
        sprites[spr::CAVERN] = sprite_of(100, 60, 20, true);
        sprites[spr::BAND_TILE] = sprite_of(64, 120, 21, false);
        sprites[spr::CITY] = sprite_of(320, 120, 22, true);
        // The largest planet is 70 x 92, which stays within the 80 x 100 cell that expected_a800
        // gives it.
        for (int n = 0; n < spr::PLANETS; ++n)
            sprites[size_t(spr::PLANET + n)] = sprite_of(uint16_t(40 + 5 * n), uint16_t(50 + 7 * n), 30 + n, n % 2);
        write_file(dir.file("VSPRITE.PAT"), encode_vsprite_pat(sprites));
        start_up();
    }
    void start_up() {
        ASSERT_EQ(run_until_exit(&cpu, 0x116B, 0x0004), -1);
        // Set after the start-up has run, so that the guest's sequence begins where a new RandRef
        // begins, whatever was drawn before.
        mem_write32(dg(), dg::rand_seed, 1);
    }

    Page read_page(uint16_t seg) {
        Page p(64000);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) p[size_t(y * 320 + x)] = page_pixel(seg, x, y);
        return p;
    }
    // In mode Y pixel x lies in plane x & 3 at byte x / 4 of an 80-byte row. For page A800h the
    // pixel (5, 1) is in plane 1 at 8000h + 80 + 1 = 8051h.
    void write_page(uint16_t seg, const Page& p) {
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                vga_state.planes[x & 3][uint16_t((seg - 0xA000) * 16 + 80 * y + x / 4)] = p[size_t(y * 320 + x)];
    }
    static Page pattern(uint8_t salt) {
        Page p(64000);
        // Setting the low bit keeps every byte away from 0, so a cleared pixel can be told from
        // one that was left alone.
        for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 3 + salt) | 1;
        return p;
    }
    void expect_page(uint16_t seg, const Page& want) {
        const Page got = read_page(seg);
        // The assertion leaves this function at the first wrong pixel, which avoids up to 64000
        // messages. The calling test still goes on.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                ASSERT_EQ(got[size_t(y * 320 + x)], want[size_t(y * 320 + x)])
                    << "page " << std::hex << seg << std::dec << " at (" << x << ", " << y << ")";
    }

    Layer layer(int i) {
        const uint16_t r = backdrop_layer_record(i);
        // The id is an unsigned byte, so 200 reads back as 200, while the words are sign-extended
        // because positions and speeds can be negative.
        return {mem_read8(fs(), r), int16_t(mem_read16(fs(), uint16_t(r + bd::x))),
                int16_t(mem_read16(fs(), uint16_t(r + bd::y_a))), int16_t(mem_read16(fs(), uint16_t(r + bd::y_b))),
                int16_t(mem_read16(fs(), uint16_t(r + bd::speed)))};
    }
    void set_layer(int i, const Layer& l) {
        const uint16_t r = backdrop_layer_record(i);
        mem_write8(fs(), r, uint8_t(l.id));
        mem_write16(fs(), uint16_t(r + bd::x), uint16_t(l.x));
        mem_write16(fs(), uint16_t(r + bd::y_a), uint16_t(l.y_a));
        mem_write16(fs(), uint16_t(r + bd::y_b), uint16_t(l.y_b));
        mem_write16(fs(), uint16_t(r + bd::speed), uint16_t(l.speed));
    }
    // The width is the first word of a sprite's record. Writing it directly lets the motion tests
    // run without loading a game folder.
    void set_width(int n, uint16_t w) { mem_write16(fs(), sprite_record(n), w); }

    void set_up(int stage) {
        mem_write8(fs(), fd::stage_index, uint8_t(stage));
        // A known draw page is put in place so that the check after the call can tell whether the
        // routine left it selected.
        mem_write16(bl(), bl::draw_page_seg, 0xA400);
        // Cleared just before the call, so the counts and the call order that tests read
        // afterwards belong to this set-up alone.
        clib.calls.clear();
        call(0x0E39, 0x000C);
        EXPECT_EQ(draw_page(), 0xA400);
        EXPECT_EQ(cpu.SP, TEST_STACK_TOP);
    }
    void step() { call(0x0E39, 0x090F); }

    // Layers 2..49 as the random points of stage indices 1 (stars) and 3.
    void expect_points(RandRef& r, bool stars) {
        for (int i = 2; i < 50; ++i) {
            // The draws must be taken in the order kind, x, y, or all later values shift. Stars
            // get kinds 0..2 with speeds -1, -3 and -5; the other points get kinds 16..100 with
            // speeds from -8 to -50.
            const int kind = stars ? r.next() % 3 : 16 + r.next() % 85;
            // The moduli let x reach 320 and y reach 200, one beyond the last column and row of
            // the page.
            const int x = r.next() % 321, y = r.next() % 201;
            ASSERT_EQ(layer(i), (Layer{kind, x, y, y, stars ? -1 - 2 * kind : -(kind / 2)})) << "layer " << i;
        }
    }
};

// Page A800h of a ground: four copies of each strip under one another,
// copy j shifted left by j pixels, over the fill colour.
Page ground_page(const std::vector<SpriteFile>& sp, int base, uint8_t fill) {
    Page p(64000, fill);
    int top = 0;
    for (int k = 0; k < 4; ++k) {
        const SpriteFile& s = sp[size_t(base + k)];
        // top moves on after each copy, not after each strip, so the four strips begin at rows 0,
        // 80, 136 and 176. These are the y_a values that the layers must hold.
        for (int j = 0; j < 4; ++j, top += s.height)
            for (int r = 0; r < s.height; ++r)
                for (int c = 0; c <= 319 - j; ++c) {
                    // The source column wraps at the strip's width: with width 80 and j = 3,
                    // column 0 shows source column 3 and column 77 shows source column 0. The last
                    // j columns of a copy keep the fill colour.
                    const uint8_t px = s.pixels[size_t(r * s.width + (c + j) % s.width)];
                    if (px) p[size_t((top + r) * 320 + c)] = px;
                }
    }
    return p;
}

// Every stage's pages as the sprites give them, from pages that held
// patterns before.
Page expected_a800(int stage, const std::vector<SpriteFile>& sp, const Page& before) {
    Page p = before;
    switch (stage) {
    case 0: return ground_page(sp, spr::DAY_GROUND, 0xAF);
    case 2: return ground_page(sp, spr::NIGHT_GROUND, 0);
    case 1:
        // The page is cleared first, then the planets go into cells of 80 x 100, four to a row.
        // Planet 5 therefore has its corner at (80, 100).
        p.assign(64000, 0);
        for (int n = 0; n < spr::PLANETS; ++n)
            place(p, sp[size_t(spr::PLANET + n)], 80 * (n & 3), 100 * (n >> 2), true);
        return p;
    // There is no clearing here, so the earlier pattern must survive outside the sprite, while
    // colour 0 inside it must overwrite the pattern.
    case 3: place(p, sp[4], 0, 0, true); return p;
    case 4:
        p.assign(64000, 0);
        // The tiles are centred on columns 32, 96, 160, 224 and 288 and on row 100. A tile 64 wide
        // and 120 high thus covers all columns of rows 40..159, and the remaining rows stay 0.
        for (int i = 0; i < 5; ++i) place(p, sp[5], 32 + 64 * i - sp[5].width / 2, 100 - sp[5].height / 2, false);
        return p;
    case 5: place(p, sp[6], 0, 0, true); return p;
    }
    return p;
}
Page expected_ac00(int stage, const Page& before) {
    Page p = before;
    if (stage == 1 || stage == 2) p.assign(64000, 0);
    // Bands of ten rows run from colour BFh at the top down to B1h in rows 140..149. The rows from
    // 150 on keep what they held.
    if (stage == 0)
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 320; ++x) p[size_t(y * 320 + x)] = uint8_t(0xBF - y / 10);
    return p;
}

TEST_F(Backdrops, RandomReferenceStartsAsTheGamesGenerator) {
    RandRef r;
    // Fixed numbers check RandRef by itself, so that a mistake in it does not look like a fault in
    // the set-up tests that depend on it.
    for (int want : {41, 18467, 6334, 26500, 19169}) EXPECT_EQ(r.next(), want);
}

TEST_F(Backdrops, SetUpPerStage) {
    write_backdrop_game();
    // FIRST and LAST are inclusive bounds: the sprites between them must be flagged as needed, and
    // all others must be unflagged.
    static const int FIRST[6] = {spr::DAY_GROUND, spr::PLANET,    spr::NIGHT_GROUND,
                                 spr::CAVERN,     spr::BAND_TILE, spr::CITY};
    static const int LAST[6] = {spr::DAY_GROUND + 3, spr::PLANET + 6, spr::NIGHT_GROUND + 3,
                                spr::CAVERN,         spr::BAND_TILE,  spr::CITY};
    // Values that no set-up is expected to store, so a field that was not written can be
    // recognised afterwards.
    const Layer marker{77, -5, 6, 7, -8};
    for (int stage = 0; stage < 6; ++stage) {
        SCOPED_TRACE("stage index " + std::to_string(stage));
        const Page a8 = pattern(uint8_t(stage)), ac = pattern(uint8_t(stage + 100));
        write_page(0xA800, a8);
        write_page(0xAC00, ac);
        for (int i = 0; i < 50; ++i) set_layer(i, marker);
        // Each stage starts again from seed 1, because its expected values come from a RandRef
        // created anew in the same pass.
        mem_write32(dg(), dg::rand_seed, 1);
        set_up(stage);

        for (int n = 0; n < sprite_rec::count; ++n)
            ASSERT_EQ(mem_read8(fs(), uint16_t(fd::sprite_needed + n)), n >= FIRST[stage] && n <= LAST[stage]) << n;
        std::vector<std::string> order = call_names({"f_04A4_11C6", "f_116B_05F9"});
        // Guards the two indexed reads below. Further calls of these routines may follow; only the
        // first two are fixed.
        ASSERT_GE(order.size(), 2u);
        EXPECT_EQ(order[0], "f_04A4_11C6");
        EXPECT_EQ(order[1], "f_116B_05F9");
        expect_page(0xA800, expected_a800(stage, sprites, a8));
        expect_page(0xAC00, expected_ac00(stage, ac));
        // Planes other than those of the page stay as they were.
        EXPECT_EQ(page_pixel(0xA000, 5, 5), 0);

        RandRef r;
        Layer free_marker = marker;
        // A layer is freed by writing the id 200 alone; its other four fields must still hold the
        // marker's values.
        free_marker.id = 200;
        switch (stage) {
        case 0:
        case 2: {
            // y_a is where the strip's copies begin in page A800h. y_b is its row on screen,
            // stacked upwards from the bottom: 200 - 20 = 180, then 166, 156 and 150.
            const Layer want[4] = {{spr::DAY_GROUND, 0, 0, 180, 16},
                                   {spr::DAY_GROUND + 1, 0, 80, 166, 5},
                                   {spr::DAY_GROUND + 2, 0, 136, 156, 3},
                                   {spr::DAY_GROUND + 3, 0, 176, 150, 2}};
            for (int i = 0; i < 4; ++i) EXPECT_EQ(layer(i), want[i]) << i;
            for (int i = 4; i < 50; ++i) ASSERT_EQ(layer(i), free_marker) << i;
            // Each of the four copies takes 320 / width tiles, that is 4 + 5 + 8 + 16 = 33, which
            // makes 132 blits in all.
            EXPECT_EQ(count_calls("blit_sprite"), 4 * (4 + 5 + 8 + 16));
            break;
        }
        case 1:
            for (int k = 0; k < 2; ++k) {
                // The id is drawn before the position, and x falls in 40..280. For a planet y_b
                // holds the sprite's width, here 40 + 5 * n, which the motion step later uses to
                // find its right edge.
                const int id = spr::PLANET + r.next() % 7, x = 40 + r.next() % 241;
                EXPECT_EQ(layer(k), (Layer{id, x, 30 + 100 * k, 40 + 5 * (id - spr::PLANET), -4 * (k + 2)})) << k;
            }
            expect_points(r, true);
            EXPECT_EQ(count_calls("rand"), 2 * 2 + 48 * 3);
            break;
        case 3:
            // This stage does not even free the first two layers, so whatever an earlier stage
            // left there stays active.
            EXPECT_EQ(layer(0), marker);
            EXPECT_EQ(layer(1), marker);
            expect_points(r, false);
            EXPECT_EQ(count_calls("rand"), 48 * 3);
            break;
        case 4:
            EXPECT_EQ(layer(0), (Layer{5, 0, 28, 154, 4}));
            EXPECT_EQ(layer(1), (Layer{5, 0, 0, 172, 8}));
            for (int i = 2; i < 50; ++i) ASSERT_EQ(layer(i), free_marker) << i;
            break;
        case 5:
            for (int i = 0; i < 50; ++i) ASSERT_EQ(layer(i), free_marker) << i;
            break;
        }
        // The next draw continues the shared sequence.
        EXPECT_EQ(mem_read32(dg(), dg::rand_seed), r.seed);
    }
}

TEST_F(Backdrops, StageIndexBeyondFiveOnlyReleasesTheSprites) {
    write_backdrop_game();
    for (int stage : {6, 0xFF}) {
        const Page a8 = pattern(1), ac = pattern(2);
        write_page(0xA800, a8);
        write_page(0xAC00, ac);
        for (int i = 0; i < 50; ++i) set_layer(i, {i, i + 1, i + 2, i + 3, i + 4});
        // One flag is raised beforehand, so that the check for all flags being 0 proves that they
        // were cleared.
        mem_write8(fs(), uint16_t(fd::sprite_needed + spr::DAY_GROUND), 1);
        set_up(stage);
        EXPECT_EQ(call_names({"f_04A4_11C6", "f_116B_05F9", "rand", "blit_sprite", "blit_sprite_opaque"}),
                  (std::vector<std::string>{"f_04A4_11C6", "f_116B_05F9"}));
        for (int n = 0; n < sprite_rec::count; ++n) ASSERT_EQ(mem_read8(fs(), uint16_t(fd::sprite_needed + n)), 0) << n;
        expect_page(0xA800, a8);
        expect_page(0xAC00, ac);
        for (int i = 0; i < 50; ++i) ASSERT_EQ(layer(i), (Layer{i, i + 1, i + 2, i + 3, i + 4}));
    }
}

TEST_F(Backdrops, GeneratedFolderFitsTheStages) {
    ASSERT_TRUE(e2e::make_folder(dir.path(), 4));
    start_up();
    // The expected pages must come from the generated file itself, since this test does not fill
    // the fixture's own sprites through write_backdrop_game.
    const std::vector<SpriteFile> sp = parse_vsprite_pat(read_bytes(find_file(dir.path(), "VSPRITE.PAT")));
    for (int k = 0; k < 4; ++k)
        for (int base : {spr::NIGHT_GROUND, spr::DAY_GROUND}) {
            EXPECT_EQ(sp[size_t(base + k)].width, STRIP_W[k]);
            EXPECT_EQ(sp[size_t(base + k)].height, STRIP_H[k]);
        }
    for (int stage = 0; stage < 6; ++stage) {
        SCOPED_TRACE("stage index " + std::to_string(stage));
        const Page a8 = pattern(3), ac = pattern(4);
        write_page(0xA800, a8);
        write_page(0xAC00, ac);
        set_up(stage);
        expect_page(0xA800, expected_a800(stage, sp, a8));
        expect_page(0xAC00, expected_ac00(stage, ac));
    }
}

TEST_F(Backdrops, StripsAndBandsWrapOnlyBeyondTheirWidth) {
    // An offset wraps only when it is greater than the width. With width 80 and speed 16, 64 goes
    // to 80 and stays there; the next step gives 96 - 80 = 16. With width 64, 60 + 5 = 65 becomes
    // 1.
    struct Case {
        const char* what;
        int stage, width, x, speed;
        std::vector<int> xs;  // after each step
    } cases[] = {
        {"speed 16, width 80", 0, 80, 0, 16, {16, 32, 48, 64, 80, 16, 32}},
        {"speed 5, width 64", 2, 64, 60, 5, {65 - 64, 6}},
        {"band, speed 8", 4, 64, 56, 8, {64, 8}},
        {"before the first set-up", 0xFF, 20, 18, 2, {20, 2}},
        {"stage index 3 keeps old strips moving", 3, 64, 63, 5, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mem_write8(fs(), fd::stage_index, uint8_t(c.stage));
        // The free layers have a speed of 3, so they would visibly move if the step did not skip
        // them by their id.
        for (int i = 0; i < 50; ++i) set_layer(i, {200, 1000 + i, 1, 2, 3});
        set_width(30, uint16_t(c.width));
        set_layer(7, {30, c.x, 11, 12, c.speed});
        for (int want : c.xs) {
            step();
            EXPECT_EQ(layer(7), (Layer{30, want, 11, 12, c.speed}));
        }
        for (int i = 0; i < 50; ++i) {
            if (i == 7) continue;
            ASSERT_EQ(layer(i), (Layer{200, 1000 + i, 1, 2, 3})) << "free layers stay";
        }
    }
}

TEST_F(Backdrops, PlanetsComeBackFromTheRightOnceGone) {
    mem_write8(fs(), fd::stage_index, 1);
    for (int n = 0; n < spr::PLANETS; ++n) set_width(spr::PLANET + n, uint16_t(50 + n));
    for (int i = 2; i < 50; ++i) set_layer(i, {200, 0, 0, 0, 0});
    // The step moves first and then tests x + y_b against 0. From -52 the planet reaches -60: with
    // width 59 its right edge is at -1 and it is gone, with width 60 the edge is at 0 and it
    // stays.
    struct Case {
        const char* what;
        int x, y_b;  // before the step; speed -8
        bool gone;
    } cases[] = {
        {"right edge just left", -52, 59, true},
        {"right edge on column 0", -52, 60, false},
        {"on screen", 100, 59, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mem_write32(dg(), dg::rand_seed, 1);
        // Both planets in the same state: the first takes the first draws.
        set_layer(0, {spr::PLANET + 1, c.x, 30, c.y_b, -8});
        set_layer(1, {spr::PLANET + 2, c.x, 130, c.y_b, -8});
        step();
        RandRef r;
        for (int k = 0; k < 2; ++k) {
            Layer want{spr::PLANET + 1 + k, c.x - 8, 30 + 100 * k, c.y_b, -8};
            if (c.gone) {
                // A returning planet draws a new id and then an x in 400..600, to the right of the
                // page. y_b must follow the new sprite's width, while y_a and the speed are kept.
                want.id = spr::PLANET + r.next() % 7;
                want.x = 400 + r.next() % 201;
                want.y_b = 50 + want.id - spr::PLANET;
            }
            EXPECT_EQ(layer(k), want) << k;
        }
        // When neither planet has gone the seed must still be 1, so no numbers may be drawn for
        // planets that stay.
        EXPECT_EQ(mem_read32(dg(), dg::rand_seed), r.seed);
    }
}

TEST_F(Backdrops, StarsDriftWithTheKeysAndStartAgainOutsideTheWindow) {
    mem_write8(fs(), fd::stage_index, 1);
    // The two planet layers are freed so that they cannot draw random numbers, which the count at
    // the end of each case requires to be 0.
    set_layer(0, {200, 0, 0, 0, 0});
    set_layer(1, {200, 0, 0, 0, 0});
    // The up bit (4) increases y_a and the down bit (8) decreases it, by 1 for kinds 0 and 1 and
    // by 2 for kind 2; up wins when both are set. Columns below 0 and rows outside 0..200 send the
    // star to column 319 at the row kept in y_b.
    struct Case {
        const char* what;
        uint16_t keys;
        int kind, x, y_a;
        int want_x, want_y;  // y_b is 77
    } cases[] = {
        {"reaches column 0", 0, 0, 1, 50, 0, 50},
        {"reaches column -1", 0, 0, 0, 50, 319, 77},
        {"kind 2 moves 5 left", 0, 2, 100, 50, 95, 50},
        {"up, kind 0", 4, 0, 100, 50, 99, 51},
        {"up, kind 1", 4, 1, 100, 50, 97, 51},
        {"up, kind 2", 4, 2, 100, 50, 95, 52},
        {"down, kind 1", 8, 1, 100, 50, 97, 49},
        {"down, kind 2", 8, 2, 100, 50, 95, 48},
        {"up and down as up", 12, 1, 100, 50, 97, 51},
        {"drifting to row 200 stays", 4, 0, 100, 199, 99, 200},
        {"row 201 starts again", 4, 0, 100, 200, 319, 77},
        {"row 0 stays", 8, 0, 100, 1, 99, 0},
        {"row -1 starts again", 8, 0, 100, 0, 319, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mem_write16(fs(), fd::key_bits, c.keys);
        // All 48 star layers get the same state, so a loop that missed one at either end would be
        // noticed.
        for (int i = 2; i < 50; ++i) set_layer(i, {c.kind, c.x, c.y_a, 77, -1 - 2 * c.kind});
        clib.calls.clear();
        step();
        for (int i = 2; i < 50; ++i) ASSERT_EQ(layer(i), (Layer{c.kind, c.want_x, c.want_y, 77, -1 - 2 * c.kind})) << i;
        EXPECT_EQ(count_calls("rand"), 0);
    }
}

TEST_F(Backdrops, MotionLeavesAStageOfFreeLayersAlone) {
    write_backdrop_game();
    set_up(5);
    // 450 bytes are the 50 records of 9 bytes each: one for the id and two for each of the four
    // words.
    const std::vector<uint8_t> before = guest_bytes(fs(), fd::backdrop_layers, 450);
    // Holding the up key shows that the vertical drift of the stars is not applied to free layers
    // either.
    mem_write16(fs(), fd::key_bits, 4);
    for (int f = 0; f < 3; ++f) step();
    EXPECT_EQ(guest_bytes(fs(), fd::backdrop_layers, 450), before);
}

TEST_F(Backdrops, BlockRestoreWipesTheBossOutOfTheStage4Picture) {
    write_backdrop_game();
    set_up(4);
    const Page set_up_page = read_page(0xA800);
    // The boss, drawn over the right part of the picture (and a little
    // left of column 192, which the restore does not reach).
    Page boss = set_up_page;
    // The boss covers columns 180..299, on both sides of column 192, so the test sees where the
    // restore begins as well as what it writes.
    for (int y = 40; y < 160; ++y)
        for (int x = 180; x < 300; ++x) boss[size_t(y * 320 + x)] = uint8_t(0xE0 + (x + y) % 16);
    write_page(0xA800, boss);
    const Page other = pattern(9);
    write_page(0xA000, other);
    // The draw page is deliberately not A800h. The restore must write to A800h and still leave
    // A000h selected and unchanged.
    mem_write16(bl(), bl::draw_page_seg, 0xA000);

    clib.calls.clear();
    call(0x0E39, 0x0BF6);
    EXPECT_EQ(draw_page(), 0xA000);
    EXPECT_EQ(vga_state.gc[5] & 3, 0);
    EXPECT_EQ(call_names(), (std::vector<std::string>{"f_04A4_1189", "f_04A4_116C", "f_04A4_12D6", "f_04A4_116C"}));
    // Columns 0..127 of page A800h are copied to columns 192..319 of the same page. 192 is three
    // times the tile width of 64, so the copied columns carry on the pattern without a break.
    const uint16_t copy_args[] = {0xA800, 0, 0, 192, 0, 128};
    for (int a = 0; a < 6; ++a) EXPECT_EQ(clib.calls[2].args[a], copy_args[a]) << a;
    EXPECT_EQ(clib.calls[0].args[0], 0x0F);
    EXPECT_EQ(clib.calls[1].args[0], 1);
    EXPECT_EQ(clib.calls[3].args[0], 0);
    Page want = boss;
    // Only the columns from 192 on return to the set-up picture; columns 180..191 must still show
    // the boss.
    for (int y = 0; y < 200; ++y)
        for (int x = 192; x < 320; ++x) want[size_t(y * 320 + x)] = set_up_page[size_t(y * 320 + x)];
    expect_page(0xA800, want);
    expect_page(0xA000, other);
    // The picture repeats every 64 columns, so the right part is the
    // picture's own.
    for (int y = 0; y < 200; ++y)
        for (int x = 192; x < 320; ++x)
            ASSERT_EQ(set_up_page[size_t(y * 320 + x)], set_up_page[size_t(y * 320 + x - 192)]);
}

}  // namespace
