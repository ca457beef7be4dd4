// The ending run against recording doubles of everything it calls: the
// scenes in order, the star field built from the doubles' rand values, the
// two songs, the staff roll frame by frame, Esc and Space at each
// animation, and the clip window it leaves behind.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/guest_calls.h"
#include "game/routines.h"
#include "image/builtin_image.h"
#include "image/sprites.h"
#include "support/machine.h"

namespace spr = gd::spr;

namespace {

constexpr uint16_t RISER_HEIGHT = 40;  // flight 1 runs while 20 + s < 80: s = 4..59
constexpr int FLIGHT1_FRAMES = 56, FLIGHT2_FRAMES = 76, STAR_FRAMES = 108, ROLL_FRAMES = 1572;

struct Call {
    std::string name;
    uint16_t a[6];
};

// What the doubles do and what they saw.
struct World {
    std::vector<Call> calls;
    int copies = 0;               // copies of A800, one at the start of every animation frame
    std::map<int, uint8_t> keys;  // key_scan set right after copy N
    int music_stops_at = 0;       // music_playing drops to 0 after copy N (0: never plays)
    int text_abort = -1;          // the typewriter returns 1 for this text index
    uint16_t rand_state = 0x1234;
    uint8_t songs_needed_at_load[2] = {};
    int latch_polls = 0;
};
World w;

uint16_t fs() { return uint16_t(load_segment + gd::FAR_DATA_REL); }
uint16_t dg() { return uint16_t(load_segment + gd::DGROUP_REL); }
uint16_t bl() { return uint16_t(load_segment + gd::BLITTER_REL); }

// The test's own rand: a 15-bit linear congruential sequence.
uint16_t next_rand(uint16_t& s) {
    s = uint16_t(s * 25173u + 13849u);
    return uint16_t(s & 0x7FFF);
}

const std::map<uint32_t, const char*> NAMES = {
    {image_address(0x04A4, 0x11C6), "release"},
    {image_address(0x030C, 0x16AA), "load_songs"},
    {image_address(0x116B, 0x05F9), "load_sprites"},
    {image_address(0x04A4, 0x10D2), "fill"},
    {image_address(0x04A4, 0x0CCA), "fade"},
    {image_address(0x04A4, 0x1121), "copy"},
    {image_address(0x04A4, 0x1107), "flip"},
    {image_address(0x04A4, 0x107D), "pixel"},
    {image_address(0x116B, 0x091E), "text"},
    {image_address(0x0E0C, 0x0261), "delay"},
    {image_address(0x030C, 0x002C), "start_song"},
    {image_address(0x030C, 0x0475), "stop_song"},
    {image_address(0x0EFF, 0x0C27), "picture"},
    {image_address(0x0EFF, 0x0CA2), "star_step"},
    {image_address(0x0FD8, 0x0960), "type"},
    {image_address(0x0FD8, 0x0C1B), "fade_out_step"},
    {image_address(native::blit_sprite.seg, native::blit_sprite.off), "blit_sprite"},
    {image_address(native::blit_sprite_opaque.seg, native::blit_sprite_opaque.off), "blit_sprite_opaque"},
    {image_address(native::blit_sprite_shrunk.seg, native::blit_sprite_shrunk.off), "blit_sprite_shrunk"},
    {image_address(native::blit_show_page.seg, native::blit_show_page.off), "show_page"},
    {image_address(native::fmemset.seg, native::fmemset.off), "fmemset"},
    {image_address(native::fstrlen.seg, native::fstrlen.off), "fstrlen"},
    {image_address(native::rand.seg, native::rand.off), "rand"},
};

uint16_t arg_at(const CpuState* cpu, int n) { return mem_read16(cpu->SS, uint16_t(cpu->SP + 4 + 2 * n)); }

// Every call the ending makes lands here; the ending itself runs.
int double_call(CpuState* cpu, int, uint16_t rel_seg, uint16_t off) {
    if (rel_seg == 0x0EFF && off == 0x000A) return 0;
    const auto it = NAMES.find(image_address(rel_seg, off));
    const std::string name = it == NAMES.end() ? "unknown" : it->second;
    Call c{name, {}};
    for (int i = 0; i < 6; ++i) c.a[i] = arg_at(cpu, i);
    w.calls.push_back(c);
    cpu->AX = 0;
    if (name == "copy") {
        ++w.copies;
        if (auto k = w.keys.find(w.copies); k != w.keys.end()) mem_write8(fs(), gd::fd::key_scan, k->second);
        if (w.copies >= w.music_stops_at) mem_write8(fs(), gd::fd::music_playing, 0);
    } else if (name == "load_songs") {
        w.songs_needed_at_load[0] = mem_read8(fs(), gd::fd::song_needed + 17);
        w.songs_needed_at_load[1] = mem_read8(fs(), gd::fd::song_needed + 18);
    } else if (name == "type") {
        const uint16_t p = c.a[3];
        for (int i = 0; i < 4; ++i)
            if (mem_read16(dg(), uint16_t(gd::dg::ending_texts + 4 * i)) == p && i == w.text_abort) cpu->AX = 1;
    } else if (name == "fstrlen") {
        uint16_t n = 0;
        while (mem_read8(c.a[1], uint16_t(c.a[0] + n))) ++n;
        cpu->AX = n;
    } else if (name == "rand") {
        cpu->AX = next_rand(w.rand_state);
    } else if (name == "start_song" && w.music_stops_at > 0) {
        mem_write8(fs(), gd::fd::music_playing, 1);
    }
    cpu->SP = uint16_t(cpu->SP + 4);
    return 1;
}

// The frame latch opens at the wait's poll, as the timer would.
void open_latch(CpuState*, uint32_t) {
    if (mem_read8(fs(), gd::fd::frame_latch)) {
        ++w.latch_polls;
        mem_write8(fs(), gd::fd::frame_latch, 0);
    }
}

class EndingTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        w = World{};
        std::memcpy(guest_mem + uint32_t(load_segment) * 16, builtin_image(), BUILTIN_IMAGE_BYTES);
        register_recompiled();
        call_intercept_hook = double_call;
        poll_hook = open_latch;
        mem_write16(fs(), uint16_t(gd::sprite_record(spr::ENDING_RISER) + gd::sprite_rec::height), RISER_HEIGHT);
        mem_write16(bl(), gd::bl::clip_x0, 0);
        mem_write16(bl(), gd::bl::clip_x1, 320);
        mem_write16(bl(), gd::bl::clip_y0, 0);
        mem_write16(bl(), gd::bl::clip_y1, 200);
        mem_write16(bl(), gd::bl::draw_page_seg, 0xA400);
    }
    void run() {
        poll_budget = 1;  // every back edge polls
        const uint16_t sp = cpu.SP, si = cpu.SI, di = cpu.DI, bp = cpu.BP;
        call_guest(&cpu, 0x0EFF, 0x000A);
        EXPECT_EQ(cpu.SP, sp);
        EXPECT_EQ(cpu.SI, si);
        EXPECT_EQ(cpu.DI, di);
        EXPECT_EQ(cpu.BP, bp);
    }
    std::vector<Call> only(const std::string& name) const {
        std::vector<Call> v;
        for (const Call& c : w.calls)
            if (c.name == name) v.push_back(c);
        return v;
    }
    // The calls between the start of copy number `first` and the next copy.
    std::vector<Call> frame_calls(int copy_number) const {
        std::vector<Call> v;
        int n = 0;
        for (const Call& c : w.calls) {
            if (c.name == "copy") ++n;
            if (n == copy_number) v.push_back(c);
        }
        return v;
    }
    int16_t clip_y(uint16_t word) const { return int16_t(mem_read16(bl(), word)); }
};

// The stars as the ending must build them from the rand sequence.
struct Star {
    uint8_t kind;
    int16_t x, y;
};
std::vector<Star> expected_stars(uint16_t seed, int skip) {
    for (int i = 0; i < skip; ++i) next_rand(seed);
    std::vector<Star> v;
    for (int k = 0; k < 30; ++k) {
        const uint8_t kind = uint8_t(next_rand(seed) % 7);
        const int16_t x = int16_t(next_rand(seed) % 321);
        const int16_t y = int16_t(40 + next_rand(seed) % 121);
        v.push_back({kind, x, y});
    }
    return v;
}

std::string text_at(uint16_t seg, uint16_t off) {
    std::string s;
    while (char ch = char(mem_read8(seg, off++))) s += ch;
    return s;
}

TEST_F(EndingTest, ScenesRunInOrderWithSong17ThenTheStarFlightAndRollWithSong18) {
    run();
    // Loading and the first picture.
    const std::vector<std::string> head = {"release", "load_songs",         "fmemset", "load_sprites", "show_page",
                                           "fill",    "blit_sprite_opaque", "fade",    "start_song",   "delay"};
    for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(w.calls[i].name, head[i]) << i;
    EXPECT_EQ(w.songs_needed_at_load[0], 1);
    EXPECT_EQ(w.songs_needed_at_load[1], 1);
    const Call& memset = w.calls[2];
    EXPECT_EQ(memset.a[0], gd::fd::sprite_needed + spr::ENDING_PICTURE_A);
    EXPECT_EQ(memset.a[1], fs());
    EXPECT_EQ(memset.a[2], 1);
    EXPECT_EQ(memset.a[3], 10);
    EXPECT_EQ(w.calls[6].a[2], gd::sprite_record(spr::ENDING_PICTURE_A));
    EXPECT_EQ(w.calls[9].a[0], 1500);

    // The other three pictures centred, the four texts where they belong.
    const auto pics = only("picture");
    ASSERT_EQ(pics.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pics[i].a[0], 160);
        EXPECT_EQ(pics[i].a[1], 100);
        EXPECT_EQ(pics[i].a[2],
                  (std::vector<int>{spr::ENDING_PICTURE_B, spr::ENDING_PICTURE_C, spr::ENDING_PICTURE_D}[i]));
    }
    const auto typed = only("type");
    ASSERT_EQ(typed.size(), 4u);
    const int16_t tx[4] = {8, 0, 0, 140}, ty[4] = {111, 96, 96, 92};
    const size_t lengths[4] = {38, 120, 135, 5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(int16_t(typed[i].a[0]), tx[i]) << i;
        EXPECT_EQ(typed[i].a[1], ty[i]) << i;
        EXPECT_EQ(typed[i].a[2], 0x1F);
        EXPECT_EQ(typed[i].a[4], dg());
        EXPECT_EQ(text_at(typed[i].a[4], typed[i].a[3]).size(), lengths[i]) << i;
    }
    EXPECT_EQ(only("fade_out_step").size(), 4u);
    EXPECT_EQ(only("stop_song").size(), 1u);

    // Two songs: 17, then 18 for the roll.
    EXPECT_EQ(only("start_song").size(), 2u);
    EXPECT_EQ(mem_read8(dg(), gd::dg::song_number), 18);

    // Every animation frame starts with a copy of A800 and ends on the
    // frame latch, which the first frame finds open and every later frame
    // waits for.
    EXPECT_EQ(w.copies, FLIGHT1_FRAMES + FLIGHT2_FRAMES + STAR_FRAMES + ROLL_FRAMES);
    EXPECT_EQ(w.latch_polls, w.copies - 1);
    EXPECT_EQ(mem_read8(fs(), gd::fd::frame_latch), 1);
    for (const Call& c : only("copy")) ASSERT_EQ(c.a[0], 0xA800);
    EXPECT_EQ(clip_y(gd::bl::clip_y0), 40);
    EXPECT_EQ(clip_y(gd::bl::clip_y1), 160);
}

TEST_F(EndingTest, FlightsMoveTheSpritesFrameByFrame) {
    run();
    const auto shrunk = only("blit_sprite_shrunk");
    for (int f = 0; f < FLIGHT1_FRAMES; ++f) {
        const int s = 4 + f;
        ASSERT_EQ(shrunk[f].a[0], 160);
        ASSERT_EQ(shrunk[f].a[1], s + 70);
        ASSERT_EQ(shrunk[f].a[2], s / 4);
        ASSERT_EQ(shrunk[f].a[3], gd::sprite_record(spr::ENDING_RISER));
    }
    for (int f = 0; f < FLIGHT2_FRAMES; ++f) {
        const auto calls = frame_calls(FLIGHT1_FRAMES + 1 + f);
        const int x = 340 - 5 * f;
        ASSERT_EQ(calls[1].name, "blit_sprite");
        EXPECT_EQ(int16_t(calls[1].a[0]), x);
        EXPECT_EQ(calls[1].a[1], 100 + (340 - x) / 10);
        EXPECT_EQ(calls[1].a[2], gd::sprite_record(spr::ENDING_FLYER));
    }
    // The last flight-2 frame draws at x -35, y 137.
    EXPECT_EQ(int16_t(frame_calls(FLIGHT1_FRAMES + FLIGHT2_FRAMES)[1].a[1]), 137);
}

TEST_F(EndingTest, StarFieldComesFromNinetyRandValuesAndIsDrawnEachFrame) {
    run();
    EXPECT_EQ(only("rand").size(), 90u);
    const auto stars = expected_stars(0x1234, 0);
    const uint16_t fseg = fs();
    for (int k = 0; k < 30; ++k) {
        const uint16_t rec = gd::backdrop_layer_record(k);
        EXPECT_EQ(mem_read8(fseg, rec), stars[k].kind) << k;
        EXPECT_EQ(int16_t(mem_read16(fseg, rec + gd::backdrop_layer::x)), stars[k].x) << k;
        EXPECT_EQ(int16_t(mem_read16(fseg, rec + gd::backdrop_layer::y_a)), stars[k].y) << k;
        EXPECT_EQ(int16_t(mem_read16(fseg, rec + gd::backdrop_layer::y_b)), stars[k].y) << k;
        EXPECT_EQ(int16_t(mem_read16(fseg, rec + gd::backdrop_layer::speed)), -1 - 2 * stars[k].kind) << k;
    }
    // Every star-flight frame: star step, then 5 pixels a star (centre,
    // up, down, left, right), then the ship.
    const uint8_t* colours = builtin_image() + image::DGROUP + gd::dg::star_colours;
    for (int f : {0, 1, 7, STAR_FRAMES - 1}) {
        const auto calls = frame_calls(FLIGHT1_FRAMES + FLIGHT2_FRAMES + 1 + f);
        ASSERT_EQ(calls[1].name, "star_step");
        const int dx[5] = {0, 0, 0, -1, 1}, dy[5] = {0, -1, 1, 0, 0};
        for (int k = 0; k < 30; ++k)
            for (int p = 0; p < 5; ++p) {
                const Call& c = calls[2 + 5 * k + p];
                ASSERT_EQ(c.name, "pixel");
                EXPECT_EQ(int16_t(c.a[0]), stars[k].x + dx[p]);
                EXPECT_EQ(int16_t(c.a[1]), stars[k].y + dy[p]);
                EXPECT_EQ(c.a[2], colours[2 * stars[k].kind + (p ? 1 : 0)]);
            }
        const Call& ship = calls[152];
        EXPECT_EQ(ship.name, "blit_sprite");
        EXPECT_EQ(ship.a[0], 100 + f / 2);
        EXPECT_EQ(ship.a[1], 100);
        EXPECT_EQ(ship.a[2], gd::sprite_record(spr::ENDING_SHIP + (f & 7) / 2));
    }
}

TEST_F(EndingTest, StaffRollScrollsToTheEndAndShrinksTheShipOnRow47) {
    run();
    const int first = FLIGHT1_FRAMES + FLIGHT2_FRAMES + STAR_FRAMES + 1;
    auto rows_of = [&](int roll_frame) {
        std::vector<Call> texts;
        for (const Call& c : frame_calls(first + roll_frame))
            if (c.name == "text") texts.push_back(c);
        return texts;
    };
    // Row 0 ("STAFF", colour 4Fh) starts below the band and moves up a
    // pixel a frame.
    const auto r0 = rows_of(0);
    ASSERT_FALSE(r0.empty());
    EXPECT_EQ(text_at(r0[0].a[4], r0[0].a[3]), "STAFF");
    EXPECT_EQ(r0[0].a[0], (40 - 5) * 4);
    EXPECT_EQ(r0[0].a[1], 169);
    EXPECT_EQ(r0[0].a[2], 0x4F);
    EXPECT_EQ(rows_of(1)[0].a[1], 168);
    EXPECT_EQ(r0.size(), 5u);
    // The resting picture: rows 48, 49 and "THE  END" at y 39, 69, 99.
    const auto last = rows_of(ROLL_FRAMES - 1);
    ASSERT_EQ(last.size(), 3u);
    const int16_t ys[3] = {39, 69, 99};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(int16_t(last[i].a[1]), ys[i]);
    EXPECT_EQ(text_at(last[2].a[4], last[2].a[3]), "THE  END");
    EXPECT_EQ(last[2].a[0], (40 - 8) * 4);
    EXPECT_EQ(last[2].a[2], 0x03);
    EXPECT_EQ(last[0].a[0], (40 - 1) * 4);
    // The ship stands at x 154; its factor is 1 until row 47 reaches the
    // top, then grows by one a frame: the 30 frames with row 47 on top
    // draw it at 1 to 30.
    std::vector<uint16_t> factors;
    for (const Call& c : only("blit_sprite_shrunk"))
        if (c.a[0] == 154) factors.push_back(c.a[2]);
    ASSERT_EQ(factors.size(), size_t(ROLL_FRAMES));
    EXPECT_EQ(factors[1541], 1);
    EXPECT_EQ(factors[1542], 1);
    EXPECT_EQ(factors[1543], 2);
    EXPECT_EQ(factors[ROLL_FRAMES - 1], 30);
}

// A key at a given animation frame: Esc ends the ending at the next frame's
// start, Space cuts a flight short after the frame it was seen in.
TEST_F(EndingTest, EscEndsEveryAnimationAndSpaceCutsOnlyTheFlights) {
    const int f1 = FLIGHT1_FRAMES, f2 = FLIGHT1_FRAMES + FLIGHT2_FRAMES, f3 = f2 + STAR_FRAMES;
    struct Case {
        int after_copy;
        uint8_t key;
        int copies;         // frames run in all
        bool clip_changed;  // the band was set up
        size_t songs_started;
    } cases[] = {
        {3, 0x01, 3, false, 1},                         // Esc in flight 1
        {f1 + 2, 0x01, f1 + 2, false, 1},               // Esc in flight 2
        {f2 + 10, 0x01, f2 + 10, true, 1},              // Esc in the star flight
        {f3 + 500, 0x01, f3 + 500, true, 2},            // Esc in the roll
        {1, 0x39, 3 + ROLL_FRAMES, true, 2},            // Space held: each flight one frame
        {f2 + 5, 0x39, f2 + 5 + ROLL_FRAMES, true, 2},  // Space in the star flight
        {f3 + 100, 0x39, f3 + ROLL_FRAMES, true, 2},    // Space does not shorten the roll
    };
    for (const Case& c : cases) {
        SetUp();
        w.keys[c.after_copy] = c.key;
        run();
        EXPECT_EQ(w.copies, c.copies) << c.after_copy;
        EXPECT_EQ(clip_y(gd::bl::clip_y0), c.clip_changed ? 40 : 0) << c.after_copy;
        EXPECT_EQ(clip_y(gd::bl::clip_y1), c.clip_changed ? 160 : 200) << c.after_copy;
        EXPECT_EQ(only("start_song").size(), c.songs_started) << c.after_copy;
        EXPECT_NE(w.calls.back().name, "copy") << c.after_copy;
    }
}

TEST_F(EndingTest, AnAbortedTextEndsTheEnding) {
    for (int text = 0; text < 4; ++text) {
        SetUp();
        w.text_abort = text;
        run();
        EXPECT_EQ(w.calls.back().name, "type") << text;
        EXPECT_EQ(only("type").size(), size_t(text + 1));
        EXPECT_EQ(only("rand").size(), 0u);
        EXPECT_EQ(clip_y(gd::bl::clip_y1), 200);
    }
}

TEST_F(EndingTest, TheRollWaitsOnTheLastRowsUntilSong18Ends) {
    const int roll_start = FLIGHT1_FRAMES + FLIGHT2_FRAMES + STAR_FRAMES;
    for (int ends_after : {100, ROLL_FRAMES + 200}) {
        SetUp();
        w.music_stops_at = roll_start + ends_after;
        run();
        EXPECT_EQ(w.copies, roll_start + std::max(ends_after, ROLL_FRAMES)) << ends_after;
    }
}

}  // namespace

namespace {

// The roll and the texts as the built-in image holds them.
TEST(EndingImage, RollRowsAndTextsHaveTheirKindsColoursAndLengths) {
    const uint8_t* dgroup = builtin_image() + image::DGROUP;
    auto row_text = [&](int r) {
        const char* p = reinterpret_cast<const char*>(dgroup + gd::staff_row_record(r));
        return std::string(p, strnlen(p, 41));
    };
    auto row_colour = [&](int r) { return dgroup[gd::staff_row_record(r) + gd::staff_row::colour]; };
    for (int r = 0; r < gd::staff_row::count; ++r)
        EXPECT_EQ(dgroup[gd::staff_row_record(r) + 40], 0) << r;  // NUL within the 41 bytes

    EXPECT_EQ(row_text(0), "STAFF");
    EXPECT_EQ(row_colour(0), 0x4F);
    EXPECT_EQ(row_text(50), "THE  END");
    EXPECT_EQ(row_colour(50), 0x03);
    EXPECT_EQ(row_text(43), "PRESENT");
    EXPECT_EQ(row_colour(43), 0x8F);
    for (int r : {1, 36, 41, 44, 48, 49}) {
        EXPECT_EQ(row_text(r), " ") << r;
        EXPECT_EQ(row_colour(r), 0x00) << r;
    }
    const std::pair<int, const char*> headings[] = {
        {2, "DIRECTOR"},        {4, "SUB DIRECTOR"},     {6, "PROGRAMMER"},   {8, "GRAPHIC DESIGNER"},
        {10, "MUSIC COMPOSER"}, {15, "STORY"},           {17, "DEMO STORY"},  {19, "TECHNICAL SUPPORT"},
        {21, "STAGE EDIT"},     {24, "INSTALL PROGRAM"}, {26, "TEST PLAYER"}, {30, "COOK"},
        {32, "USER SUPPORT"},   {37, "SPECIAL THANKS"},
    };
    for (const auto& [r, text] : headings) {
        EXPECT_EQ(row_text(r), text) << r;
        EXPECT_EQ(row_colour(r), 0x03) << r;
    }
    EXPECT_EQ(row_text(13).size(), 14u);
    EXPECT_EQ(row_colour(13), 0x03);
    for (int r : {5, 7, 9, 11, 12, 14, 16, 18, 20, 22, 23, 25, 27, 28, 29, 31, 33, 34, 35, 38, 39}) {
        EXPECT_GE(row_text(r).size(), 5u) << r;
        EXPECT_LE(row_text(r).size(), 16u) << r;
        EXPECT_EQ(row_colour(r), 0x1F) << r;
    }
    const std::pair<int, size_t> sized[] = {{40, 29}, {42, 18}, {45, 37}, {46, 36}, {47, 37}};
    for (const auto& [r, n] : sized) EXPECT_EQ(row_text(r).size(), n) << r;
    EXPECT_EQ(row_colour(3), 0x8F);
    EXPECT_EQ(row_colour(42), 0x8F);
    for (int r : {40, 45, 46, 47}) EXPECT_EQ(row_colour(r), 0x1F) << r;

    // The four texts: far pointers into DGROUP and their lengths.
    const uint16_t offs[4] = {0x1EF8, 0x1BFB, 0x1A05, 0x1F33};
    const size_t lens[4] = {38, 120, 135, 5};
    for (int i = 0; i < 4; ++i) {
        const uint8_t* p = dgroup + gd::dg::ending_texts + 4 * i;
        EXPECT_EQ(p[0] | p[1] << 8, offs[i]);
        EXPECT_EQ(p[2] | p[3] << 8, 0x22DF);
        EXPECT_EQ(strnlen(reinterpret_cast<const char*>(dgroup + offs[i]), 200), lens[i]) << i;
    }
}

}  // namespace
