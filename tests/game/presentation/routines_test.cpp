// The shared presentation routines: fade steps, the picture through the
// background page, the typewriter, the dissolve, the star step and the
// story scene, checked against call logs and pixels computed from the
// generated sprites.
#include <string>
#include <vector>

#include "image/sprites.h"
#include "present_fixture.h"

namespace spr = gd::spr;

namespace {

using Names = std::vector<std::string>;
// Lies between the generated sprite pixels and the work buffer; sprites may fill at most 131,072
// bytes before they reach it.
constexpr uint16_t TEXT_SEG = 0x7000;

// The loop runs one past the last character to write the ending zero, so a shorter text is not
// followed by the tail of an earlier one.
void put_text(const std::string& s) {
    for (size_t i = 0; i <= s.size(); ++i) mem_write8(TEXT_SEG, uint16_t(i), i < s.size() ? uint8_t(s[i]) : 0);
}

// One fade step: its offset, the exact calls it makes and the first argument word of each.
struct FadeCase {
    uint16_t off;
    Names names;
    std::vector<uint16_t> first_args;
};

TEST_F(PresentTest, FadeStepsWaitFadeAndClear) {
    const FadeCase cases[] = {
        {0x0C1B, {"f_0E0C_0261", "f_04A4_0CCA", "f_04A4_10D2"}, {2000, 1, 0}},
        {0x0C4E, {"f_04A4_0CCA", "f_0E0C_0261"}, {0, 1000}},
    };
    for (const FadeCase& c : cases) {
        plog.calls.clear();
        plog.delay_results = {1};  // a key held down changes nothing
        // Byte 5 of the page's first row covers x 20 to 23, which is why pixel (20, 0) is read
        // back below.
        mem_write8(0xA400, 5, 0x77);
        call(0x0FD8, c.off);
        // No filter is given, so an extra call would fail too. The step itself is not in the log,
        // only the calls made from it.
        EXPECT_EQ(names(), c.names) << std::hex << c.off;
        for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(plog.calls[i].args[0], c.first_args[i]) << c.names[i];
        EXPECT_EQ(page_pixel(0xA400, 20, 0), c.off == 0x0C1B ? 0 : 0x77) << "only the fade-out step clears";
    }
}

TEST_F(PresentTest, PictureGoesThroughTheBackPageClipped) {
    // Larger than the screen: only the part inside the clip window lands in A800.
    make_sprite(150, 322, 202);
    // Two edges are moved in, the left to 8 and the bottom to 180, so clipping is seen on both
    // axes.
    mem_write16(bl(), gd::bl::clip_x0, 8);
    mem_write16(bl(), gd::bl::clip_y1, 180);
    // 16,000 bytes are 80 x 200, a whole page. The old 0x33 must be gone afterwards, also outside
    // the clip window, where 0 is expected.
    for (int i = 0; i < 16000; ++i) mem_write8(0xA800, uint16_t(i), 0x33);
    call(0x0EFF, 0x0C27, {160, 100, 150});
    EXPECT_EQ(names({"f_04A4_10D2", "blit_sprite", "f_0FD8_0C1B", "f_04A4_1121", "blit_show_page", "f_04A4_1107",
                     "f_0FD8_0C4E"}),
              (Names{"f_04A4_10D2", "blit_sprite", "f_0FD8_0C1B", "f_04A4_10D2", "f_04A4_1121", "blit_show_page",
                     "f_04A4_1107", "f_0FD8_0C4E"}));
    // The sprite is drawn into the hidden page A800, and that page is then copied while A400 is
    // the draw page.
    EXPECT_EQ(calls_of("blit_sprite")[0].draw_page, 0xA800);
    EXPECT_EQ(calls_of("f_04A4_1121")[0].args[0], 0xA800);
    EXPECT_EQ(calls_of("f_04A4_1121")[0].draw_page, 0xA400);
    EXPECT_EQ(draw_page(), 0xA000) << "left on the page not on show";
    // Sprite pixel (sx, sy) sits at (sx - 1, sy - 1) on screen.
    for (int y = 0; y < 200; y += 3) {
        // A step of 5 visits all four planes in turn, where a step of 4 would look at plane 0
        // only.
        for (int x = 0; x < 320; x += 5) {
            const bool inside = x >= 8 && y < 180;
            const uint8_t want = inside ? sprite_pixel(150, x + 1, y + 1) : 0;
            ASSERT_EQ(page_pixel(0xA800, x, y), want) << x << "," << y;
            ASSERT_EQ(page_pixel(0xA400, x, y), want) << x << "," << y;
        }
    }
}

// A text, its starting x and the places where chosen glyphs must land, picked on both sides of a
// line break.
struct TypeCase {
    const char* name;
    std::string text;
    uint16_t x;
    // (x, y) of glyph k for the listed k.
    std::vector<std::pair<int, std::pair<int, int>>> at;
};

TEST_F(PresentTest, TypewriterWrapsByCharacter) {
    std::string korean;
    for (int i = 0; i < 20; ++i) korean += "\xB0\xA1";
    const TypeCase cases[] = {
        {"36 a line from x 16", std::string(37, 'a'), 16, {{0, {16, 50}}, {35, {296, 50}}, {36, {16, 66}}}},
        {"40 a line from x 0", std::string(41, 'b'), 0, {{39, {312, 50}}, {40, {0, 66}}}},
        {"two-byte syllables wrap at 312 - x", korean, 16, {{0, {16, 50}}, {17, {288, 50}}, {18, {16, 66}}}},
    };
    for (const TypeCase& c : cases) {
        plog = PresentLog{};
        put_text(c.text);
        // The last two words are the text's far pointer, offset before segment.
        call(0x0FD8, 0x0960, {c.x, 50, 0x1F, 0, TEXT_SEG});
        EXPECT_EQ(cpu.AX & 0xFF, 0) << c.name;
        const auto glyphs = calls_of("f_116B_091E");
        const auto waits = calls_of("f_0E0C_0261");
        // A first byte with its high bit set means the whole text is made of pairs, so 40 bytes
        // are 20 glyphs. Each glyph is drawn once and followed by one wait.
        const size_t count = c.text[0] & 0x80 ? c.text.size() / 2 : c.text.size();
        ASSERT_EQ(glyphs.size(), count) << c.name;
        ASSERT_EQ(waits.size(), count) << c.name;
        for (const Call& w : waits) EXPECT_EQ(w.args[0], 200) << c.name;
        for (const auto& [k, xy] : c.at) {
            EXPECT_EQ(int16_t(glyphs[size_t(k)].args[0]), xy.first) << c.name << " glyph " << k;
            EXPECT_EQ(int16_t(glyphs[size_t(k)].args[1]), xy.second) << c.name << " glyph " << k;
            EXPECT_EQ(glyphs[size_t(k)].args[2], 0x1F) << c.name;
        }
        // A syllable must reach the text routine as a whole pair, never as half of one.
        EXPECT_EQ(plog.texts[0], c.text.substr(0, c.text[0] & 0x80 ? 2 : 1)) << c.name;
    }
}

TEST_F(PresentTest, TypewriterKeys) {
    // Keys come in two ways: as the answer of a delay, or as key_bits and key_scan changed during
    // a delay and found at the next character.
    struct Case {
        const char* name;
        std::deque<uint16_t> delays;
        int key_after;  // key found down at the boundary after that many delays
        uint8_t scan;
        uint8_t result;
        size_t drawn;
    };
    // An answer of 1 from the third delay ends the text after three glyphs with result 1. With
    // key_after 1 the second delay sets the key, so two glyphs are drawn; Esc then gives 1, while
    // Space stops the typing but gives 0.
    const Case cases[] = {
        {"runs through", {}, -1, 0, 0, 5},
        {"key during a wait", {0, 0, 1}, -1, 0, 1, 3},
        {"Esc at a boundary", {}, 1, 1, 1, 2},
        {"Space at a boundary", {}, 1, 0x39, 0, 2},
    };
    for (const Case& c : cases) {
        plog = PresentLog{};
        plog.delay_results = c.delays;
        plog.delay_key_after = c.key_after;
        plog.delay_key_scan = c.scan;
        put_text("hello");
        // A key left over from before is forgotten; other bits stay.
        mem_write16(fs(), gd::fd::key_bits, 0x1004);
        // Together with bit 12 above this is a stale Esc. If the routine did not drop it, the
        // first case would stop early instead of drawing all five letters.
        mem_write8(fs(), gd::fd::key_scan, 1);
        call(0x0FD8, 0x0960, {16, 111, 0x1F, 0, TEXT_SEG});
        EXPECT_EQ(cpu.AX & 0xFF, c.result) << c.name;
        EXPECT_EQ(calls_of("f_116B_091E").size(), c.drawn) << c.name;
        EXPECT_EQ(mem_read16(fs(), gd::fd::key_bits) & 0x0004, 0x0004) << c.name;
    }
    plog = PresentLog{};
    put_text("");
    // The low byte starts as 0x34, so the 0 expected below has to be set by the routine even when
    // there is nothing to type.
    cpu.AX = 0x1234;
    call(0x0FD8, 0x0960, {16, 111, 0x1F, 0, TEXT_SEG});
    EXPECT_EQ(cpu.AX & 0xFF, 0);
    EXPECT_TRUE(calls_of("f_116B_091E").empty());
    EXPECT_TRUE(calls_of("f_0E0C_0261").empty());
}

TEST_F(PresentTest, DissolveBuildsUpOverNineteenFrames) {
    // Odd sizes show how halves are rounded: 23 / 2 = 11 and 9 / 2 = 4, so the top left corner is
    // at (89, 56).
    const int w = 23, h = 9;
    make_sprite(40, w, h);
    // A marker over the work buffer, to show afterwards how far the routine wrote.
    for (int i = 0; i < 64000; ++i) mem_write8(0x8000, uint16_t(i), 0xEE);
    plog.snapshot_blits = true;
    call(0x0FD8, 0x0ACA, {100, 60, 40});
    const auto blits = calls_of("blit_sprite");
    ASSERT_EQ(blits.size(), 20u);
    ASSERT_EQ(plog.snapshots.size(), 20u);
    EXPECT_EQ(blits[19].args[2], gd::sprite_record(40)) << "the whole sprite last";
    // The timer opens the latch at the first poll after each frame wait.
    for (int k = 0; k < 19; ++k) EXPECT_EQ(blits[size_t(k)].frames, k) << "one frame wait after every pass";
    // The last wait may end with the latch still set, as no later poll has to clear it; counting
    // it makes the sum 19 either way.
    EXPECT_EQ(plog.frames + mem_read8(fs(), gd::fd::frame_latch), 19) << "19 frame waits";
    // After pass p (step 20 - p + 1), pixel i shows when a step from 20 down divides it.
    auto page_after = [&](size_t pass) { return pass < 19 ? plog.snapshots[pass + 1] : page_pixels(0xA400); };
    // After the last pass there is no later snapshot, so the page itself is read.
    for (size_t pass = 0; pass < 20; ++pass) {
        const auto page = page_after(pass);
        for (int i = 0; i < w * h; ++i) {
            const int x = i % w, y = i / w;
            bool shown = pass == 19;
            // Pass 0 shows pixels 0, 20, 40 and so on; pass 1 adds multiples of 19, such as 38.
            // Pixel 7 waits for pass 13, where the step is 7, and pixel 1 is divided by no step,
            // so it appears only with the whole sprite.
            for (int step = 20; step >= int(20 - pass) && step >= 2; --step) shown = shown || i % step == 0;
            const uint8_t want = shown ? sprite_pixel(40, x, y) : 0;
            ASSERT_EQ(page[size_t(320 * (60 - h / 2 + y) + 100 - w / 2 + x)], want) << "pass " << pass << " i " << i;
        }
    }
    EXPECT_EQ(mem_read8(0x8000, uint16_t(w * h)), 0xEE) << "only width*height bytes of the buffer";
}

TEST_F(PresentTest, StarsMoveAndRestart) {
    // y_a is the row the star is on and y_b the row it takes when it starts again at x 319. The
    // first case moves from 5 to -8, past the edge, and so restarts on row 70.
    struct Star {
        int16_t x, y_a, y_b, speed;
        int16_t want_x, want_y;
    };
    mem_write16(bl(), gd::bl::clip_y0, 10);
    mem_write16(bl(), gd::bl::clip_y1, 150);
    const Star stars[] = {
        {5, 40, 70, -13, 319, 70},    // passes the left edge
        {200, 40, 70, -3, 197, 40},   // just moves
        {1, 40, 70, -1, 0, 40},       // x 0 is still inside
        {100, 150, 70, -1, 99, 150},  // y_a on y1 does not count
        {100, 151, 70, -1, 319, 70},  // below
        {100, 9, 70, -1, 319, 70},    // above
    };
    // Six cases repeated five times fill all thirty records, so each case is tried at several
    // places in the table.
    for (int k = 0; k < 30; ++k) {
        const Star s = stars[k % 6];
        const uint16_t rec = gd::backdrop_layer_record(k);
        mem_write16(fs(), uint16_t(rec + gd::backdrop_layer::x), uint16_t(s.x));
        mem_write16(fs(), uint16_t(rec + gd::backdrop_layer::y_a), uint16_t(s.y_a));
        mem_write16(fs(), uint16_t(rec + gd::backdrop_layer::y_b), uint16_t(s.y_b));
        mem_write16(fs(), uint16_t(rec + gd::backdrop_layer::speed), uint16_t(s.speed));
    }
    // The record just past the thirty gets a known x, which must still be there after the step.
    mem_write16(fs(), uint16_t(gd::backdrop_layer_record(30) + gd::backdrop_layer::x), 5);
    call(0x0EFF, 0x0CA2);
    for (int k = 0; k < 30; ++k) {
        const Star s = stars[k % 6];
        const uint16_t rec = gd::backdrop_layer_record(k);
        EXPECT_EQ(int16_t(mem_read16(fs(), uint16_t(rec + gd::backdrop_layer::x))), s.want_x) << k;
        EXPECT_EQ(int16_t(mem_read16(fs(), uint16_t(rec + gd::backdrop_layer::y_a))), s.want_y) << k;
    }
    EXPECT_EQ(mem_read16(fs(), uint16_t(gd::backdrop_layer_record(30) + gd::backdrop_layer::x)), 5) << "record 30";
}

TEST_F(PresentTest, StorySceneShowsPictureSongAndText) {
    struct Case {
        uint16_t sprite;
        std::deque<uint16_t> delays;
        uint8_t result;
        uint8_t song;
    };
    make_sprite(160, 40, 30);
    make_sprite(spr::SILENT_SCENE, 40, 30);
    // The scene moves the song number from 7 to 8 unless it is the silent one. In the last case
    // the first two answers go to the waits of the fade-out and fade-in steps, so the 1 reaches
    // the typewriter's first wait and comes back as the scene's result.
    const Case cases[] = {{160, {}, 0, 8}, {spr::SILENT_SCENE, {}, 0, 7}, {160, {0, 0, 1}, 1, 8}};
    for (const Case& c : cases) {
        plog = PresentLog{};
        plog.delay_results = c.delays;
        // Set again for each case, since a scene with a song changes it.
        mem_write8(dg(), gd::dg::song_number, 7);
        put_text("tale");
        call(0x0FD8, 0x0C75, {c.sprite, 0, TEXT_SEG});
        EXPECT_EQ(cpu.AX & 0xFF, c.result);
        EXPECT_EQ(mem_read8(dg(), gd::dg::song_number), c.song);
        // The picture is drawn after the old one has faded out and before the new one fades in,
        // and typing starts last.
        Names want{"f_0FD8_0C1B", "blit_sprite"};
        if (c.sprite != spr::SILENT_SCENE) want.push_back("f_030C_002C");
        want.insert(want.end(), {"f_0FD8_0C4E", "f_0FD8_0960"});
        EXPECT_EQ(names({"f_0FD8_0C1B", "blit_sprite", "f_030C_002C", "f_0FD8_0C4E", "f_0FD8_0960"}), want);
        const Call text = calls_of("f_0FD8_0960")[0];
        // Only five words are compared; the sixth logged word is not an argument.
        EXPECT_EQ(std::vector<uint16_t>(text.args, text.args + 5), (std::vector<uint16_t>{16, 111, 0x1F, 0, TEXT_SEG}));
        const Call blit = calls_of("blit_sprite")[0];
        EXPECT_EQ(int16_t(blit.args[0]), 160);
        EXPECT_EQ(int16_t(blit.args[1]), 47);
    }
    // The last case drew sprite 160, whose 40 x 30 pixels centred on (160, 47) begin at (140, 32).
    EXPECT_EQ(page_pixel(0xA400, 160 - 20, 47 - 15), sprite_pixel(160, 0, 0));
}

}  // namespace
