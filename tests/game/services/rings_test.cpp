// Animation links against the table of loops the game's objects play.
#include <gtest/gtest.h>

#include "image/sprites.h"
#include "services_fixture.h"

namespace spr = gd::spr;

namespace {

using namespace gd;

class Rings : public ServicesTest {
protected:
    uint8_t next(int n) { return mem_read8(fs(), uint16_t(sprite_record(n) + sprite_rec::next)); }
};

TEST_F(Rings, EverySpriteLinksAsTheLoopsSay) {
    // Loops as runs {first, last}: the enemy types' and the program's own;
    // the fire's first two frames lead into the loop of its last three.
    const int loops[][2] = {{7, 8},
                            {12, 15},
                            {39, 40},
                            {46, 47},
                            {50, 51},
                            {52, 55},
                            {56, 57},
                            {59, 60},
                            {61, 62},
                            {65, 68},
                            {69, 72},
                            {75, 76},
                            {80, 81},
                            {spr::SHAKE_SHOT, spr::SHAKE_SHOT + 2},
                            {spr::EXPLOSION, spr::EXPLOSION + 2},
                            {spr::SMALL_EXPLOSION, spr::SMALL_EXPLOSION + 2},
                            {spr::ROCK, spr::ROCK + 1},
                            {spr::FIRE + 2, spr::FIRE_LAST}};
    int want[sprite_rec::count];
    for (int n = 0; n < sprite_rec::count; ++n) want[n] = n;
    for (const auto& l : loops) {
        for (int n = l[0]; n < l[1]; ++n) want[n] = n + 1;
        want[l[1]] = l[0];
    }
    want[spr::FIRE] = spr::FIRE + 1;
    want[spr::FIRE + 1] = spr::FIRE + 2;

    mem_write8(fs(), fd::key_scan, 0xAB);
    mem_write8(fs(), fd::clear_speed, 0xCD);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        call(0x0000, 0x0000);
        for (int n = 0; n < sprite_rec::count; ++n) EXPECT_EQ(next(n), want[n]) << "sprite " << n;
    }
    EXPECT_EQ(mem_read8(fs(), fd::key_scan), 0xAB);
    EXPECT_EQ(mem_read8(fs(), fd::clear_speed), 0xCD);
    // Only the link bytes were written: every record, nothing else.
    for (int n = 0; n < sprite_rec::count; ++n) {
        EXPECT_EQ(mem_read16(fs(), sprite_record(n)), 0);
        EXPECT_EQ(mem_read32(fs(), uint16_t(sprite_record(n) + sprite_rec::pixels_off)), 0u);
    }

    // A fire shot plays its five frames, then its last three again and again.
    std::vector<int> seen;
    for (int s = spr::FIRE, i = 0; i < 8; ++i, s = next(s)) seen.push_back(s - spr::FIRE);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 2, 3, 4}));
}

TEST_F(Rings, RingAndSelfLinkRoutines) {
    call(0x0000, 0x00D8, {10, 12});
    for (int n = 10; n <= 12; ++n) EXPECT_EQ(next(n), n);
    call(0x0000, 0x0118, {20, 20});
    EXPECT_EQ(next(20), 20);
    call(0x0000, 0x0118, {30, 32});
    EXPECT_EQ(next(30), 31);
    EXPECT_EQ(next(31), 32);
    EXPECT_EQ(next(32), 30);
    EXPECT_EQ(next(33), 0);
}

}  // namespace
