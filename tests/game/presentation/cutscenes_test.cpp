// The cut scenes between stages: their sprite sets, the frames of their
// flights and the explosions, whose positions come from the rand sequence
// computed here.
#include <string>
#include <vector>

#include "image/sprites.h"
#include "present_fixture.h"

namespace spr = gd::spr;

namespace {

// The C library's generator: seed * 214013 + 2531011, bits 16..30.
struct Lcg {
    uint32_t seed;
    // Advances the seed before taking bits, so the starting seed itself never yields a value. The
    // mask keeps results in 0..32767, so a remainder taken from them is never negative.
    int16_t next() {
        seed = seed * 214013u + 2531011u;
        return int16_t((seed >> 16) & 0x7FFF);
    }
};

// Runs the scene once, then checks the recorded calls by order, arguments and frame number.
TEST_F(PresentTest, CraftShrinksIntoTheDistance) {
    make_sprite(spr::LEAVING_PICTURE, 120, 80);
    make_sprite(spr::LEAVING_CRAFT, 38, 20);
    call(0x05FC, 0x15E2);
    EXPECT_EQ(mem_read8(fs(), uint16_t(gd::fd::sprite_needed + spr::LEAVING_PICTURE)), 1);
    EXPECT_EQ(mem_read8(fs(), uint16_t(gd::fd::sprite_needed + spr::LEAVING_CRAFT)), 1);
    const auto first = names();
    ASSERT_GE(first.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + 4),
              (std::vector<std::string>{"f_04A4_11C6", "f_116B_05F9", "f_04A4_1107", "f_0EFF_0C27"}));
    const Call pic = calls_of("f_0EFF_0C27")[0];
    EXPECT_EQ(std::vector<uint16_t>(pic.args, pic.args + 3), (std::vector<uint16_t>{160, 100, spr::LEAVING_PICTURE}));
    const auto shrunk = calls_of("blit_sprite_shrunk");
    // Must hold before the loop, which indexes one record for each n from 4 to 79.
    ASSERT_EQ(shrunk.size(), 76u);
    const int frames0 = shrunk[0].frames;
    // At n = 4 the craft is at y 138 with factor 1; at n = 79 it is at y 101 with factor 19.
    for (int n = 4; n <= 79; ++n) {
        const Call& c = shrunk[size_t(n - 4)];
        EXPECT_EQ(int16_t(c.args[0]), 160);
        EXPECT_EQ(int16_t(c.args[1]), 140 - n / 2) << n;
        EXPECT_EQ(c.args[2], n / 4) << n;
        EXPECT_EQ(c.args[3], gd::sprite_record(spr::LEAVING_CRAFT));
        EXPECT_EQ(c.frames, frames0 + n - 4) << "a frame wait between frames";
    }
    EXPECT_EQ(calls_of("f_04A4_1121").size(), 77u) << "the picture's copy and one a frame";
    EXPECT_EQ(calls_of("blit_show_page").size(), 77u);
    EXPECT_TRUE(calls_of("rand").empty());
    // The 120 by 80 picture is centred on (160, 100), so its pixel (60, 40) lands there.
    EXPECT_EQ(page_pixel(0xA800, 160, 100), sprite_pixel(203, 60, 40)) << "A800 keeps the picture";
}

// Replays both flights with the same seed to build the expected lists, then compares them with the
// recorded calls in order.
TEST_F(PresentTest, FlightsWithExplosionsFromTheRandSequence) {
    const int pw = 100, ph = 61;
    make_sprite(spr::FLYPAST_PICTURE, pw, ph);
    make_sprite(spr::FLYPAST_CRAFT, 30, 10);
    make_sprite(spr::FLYPAST_CRAFT + 1, 41, 12);
    // The last argument links the three explosion sprites into a ring.
    make_sprite(spr::EXPLOSION, 8, 8, spr::EXPLOSION + 1);
    make_sprite(spr::EXPLOSION + 1, 8, 8, spr::EXPLOSION + 2);
    make_sprite(spr::EXPLOSION + 2, 8, 8, spr::EXPLOSION);
    // Must be the seed that rng starts from, and be set before the call, or the positions diverge.
    mem_write32(dg(), gd::dg::rand_seed, 12345);
    call(0x05FC, 0x1691);
    // The sum is promoted to int, so it is cast back to give the braced list a single type.
    for (int n : {spr::FLYPAST_PICTURE, spr::FLYPAST_CRAFT, uint8_t(spr::FLYPAST_CRAFT + 1), spr::EXPLOSION})
        EXPECT_EQ(mem_read8(fs(), uint16_t(gd::fd::sprite_needed + n)), 1) << n;

    // Expected frames of both flights, 207 first, then 206.
    Lcg rng{12345};
    std::vector<std::pair<int16_t, int16_t>> spawns;
    std::vector<std::vector<uint16_t>> shrunk, whole;
    for (int k = 1; k >= 0; --k) {
        const int w = k ? 41 : 30;
        int n = 8;
        do {
            ++n;
            if (n & 1) {
                // y takes its random value before x; swapping them would change every position.
                // With ph = 61, y lies in 70..130; with pw = 100, x lies in 110..210.
                const int16_t y = int16_t(100 - ph / 2 + rng.next() % (2 * (ph / 2) + 1));
                const int16_t x = int16_t(160 - pw / 2 + rng.next() % (2 * (pw / 2) + 1));
                spawns.push_back({x, y});
            }
            // n runs from 9 to 79 here, 71 frames a flight, with the factor falling from 19 to 2.
            if (n < 80) {
                shrunk.push_back(
                    {uint16_t(160 - n), 100, uint16_t((88 - n) / 4), gd::sprite_record(spr::FLYPAST_CRAFT + k)});
            } else {
                whole.push_back({uint16_t(160 - n), 100, gd::sprite_record(spr::FLYPAST_CRAFT + k)});
                // With the loop's own increment this makes steps of three: 80, 83, 86. Parity then
                // alternates, so every second whole frame spawns an explosion. The exit test sees
                // the raised n: for w = 30 the last draw is at n = 173, x = -13, stored wrapped as
                // uint16_t.
                n += 2;
            }
        } while (w / 2 + 160 - n > 0);
    }
    EXPECT_EQ(shrunk.size(), 2 * 71u);

    const auto spawn_calls = calls_of("f_05FC_1492");
    ASSERT_EQ(spawn_calls.size(), spawns.size());
    for (size_t i = 0; i < spawns.size(); ++i) {
        EXPECT_EQ(int16_t(spawn_calls[i].args[0]), spawns[i].first) << i;
        EXPECT_EQ(int16_t(spawn_calls[i].args[1]), spawns[i].second) << i;
        EXPECT_EQ(spawn_calls[i].args[2], 96);
    }
    EXPECT_EQ(calls_of("rand").size(), 2 * spawns.size());
    // Equal final seeds confirm that the scene drew exactly as many values as the replay.
    EXPECT_EQ(mem_read32(dg(), gd::dg::rand_seed), rng.seed);

    const auto got_shrunk = calls_of("blit_sprite_shrunk");
    ASSERT_EQ(got_shrunk.size(), shrunk.size());
    for (size_t i = 0; i < shrunk.size(); ++i)
        EXPECT_EQ(std::vector<uint16_t>(got_shrunk[i].args, got_shrunk[i].args + 4), shrunk[i]) << i;

    // Explosions are drawn as their first sprite, then its successor; the flyers whole.
    std::vector<std::vector<uint16_t>> got_whole;
    std::vector<uint16_t> explosion_sprites;
    // Flyers and explosions share this blit, so the record argument separates them; the background
    // picture is skipped.
    for (const Call& c : calls_of("blit_sprite")) {
        if (c.args[2] == gd::sprite_record(spr::FLYPAST_CRAFT) ||
            c.args[2] == gd::sprite_record(spr::FLYPAST_CRAFT + 1))
            got_whole.push_back({c.args[0], c.args[1], c.args[2]});
        else if (c.args[2] != gd::sprite_record(spr::FLYPAST_PICTURE))
            explosion_sprites.push_back(c.args[2]);
    }
    EXPECT_EQ(got_whole, whole);
    ASSERT_GE(explosion_sprites.size(), 2u);
    EXPECT_EQ(explosion_sprites[0], gd::sprite_record(spr::EXPLOSION));
    EXPECT_EQ(explosion_sprites[1], gd::sprite_record(spr::EXPLOSION + 1));
    const auto shows = calls_of("blit_show_page");
    // The extra one is the page shown before the flights' frames.
    EXPECT_EQ(shows.size(), 1 + shrunk.size() + whole.size()) << "one frame each";
}

}  // namespace
