// The player ship: reset, flight from key_bits, the death fall, lost
// lives, hits and destruction.
#include <gtest/gtest.h>

#include "image/object_states.h"
#include "image/sprites.h"
#include "weapons_fixture.h"

namespace sh = gd::ship;
namespace spr = gd::spr;

namespace {
constexpr uint16_t LEFT = 1, RIGHT = 2, UP = 4, DOWN = 8, FIRE_A = 0x10, FIRE_B = 0x20;

class ShipTest : public WeaponsTest {
protected:
    void SetUp() override {
        WeaponsTest::SetUp();
        // The three sprites differ in size, so a case can tell whose half size the edge test used.
        set_sprite_size(spr::SHIP_LEVEL, 32, 20);  // hw 16, hh 10
        set_sprite_size(spr::SHIP_CLIMB, 40, 30);  // hw 20, hh 15
        set_sprite_size(spr::SHIP_DIVE, 8, 8);
        set_ship8(sh::sprite, spr::SHIP_LEVEL);
        set_ship16(sh::shield, 5);
        set_ship8(sh::lives, 3);
        // At 30 the entry glide is over, so tests start with a ship that can be hit and no longer
        // drifts right.
        set_ship8(sh::entry_timer, 30);
        set_ship8(sh::gun_level, 1);
        set_ship8(sh::gun_type, 'p');
        set_ship8(sh::special, 'r');
    }
    void keys(uint16_t bits) { mem_write16(fs(), gd::fd::key_bits, bits); }
    void update() { run(0x0D81, 0x00CE); }
};

// Position, sprite and entry timer before one update, the keys held during it, and the same four
// fields afterwards.
struct FlightCase {
    const char* what;
    int16_t x, y;
    uint8_t sprite, entry;
    uint16_t keys;
    int16_t want_x, want_y;
    uint8_t want_sprite, want_entry;
};
// Readable names for the cases in the test list.
void PrintTo(const FlightCase& c, std::ostream* os) { *os << c.what; }

class ShipFlight : public ShipTest, public ::testing::WithParamInterface<FlightCase> {};

TEST_P(ShipFlight, MovesFromKeyBits) {
    const FlightCase& c = GetParam();
    set_ship16(sh::x, c.x);
    set_ship16(sh::y, c.y);
    set_ship8(sh::sprite, c.sprite);
    set_ship8(sh::entry_timer, c.entry);
    keys(c.keys);
    update();
    EXPECT_EQ(ship16(sh::x), c.want_x);
    EXPECT_EQ(ship16(sh::y), c.want_y);
    EXPECT_EQ(ship8(sh::sprite), c.want_sprite);
    EXPECT_EQ(ship8(sh::entry_timer), c.want_entry);
    EXPECT_TRUE(call_log.empty());
}

// An edge is tested before the step and with the sprite of the previous frame. At half width 16, x
// 21 may therefore step to 11, and only the next left update puts it at 16; likewise 300 steps to
// 310 although the right limit is 304. The glide adds 2 before the keys act: -20 becomes -18,
// which left then sets to 16. Tests are named by index because gtest accepts no spaces or colons
// in parameter names.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShipFlight,
    ::testing::Values(
        FlightCase{"no keys: level flight", 100, 100, spr::SHIP_CLIMB, 30, 0, 100, 100, spr::SHIP_LEVEL, 30},
        FlightCase{"left steps 10", 21, 100, spr::SHIP_LEVEL, 30, LEFT, 11, 100, spr::SHIP_LEVEL, 30},
        FlightCase{"left past the edge goes back to x0+hw", 11, 100, spr::SHIP_LEVEL, 30, LEFT, 16, 100,
                   spr::SHIP_LEVEL, 30},
        FlightCase{"left on the edge stays", 16, 100, spr::SHIP_LEVEL, 30, LEFT, 16, 100, spr::SHIP_LEVEL, 30},
        FlightCase{"right steps 10", 300, 100, spr::SHIP_LEVEL, 30, RIGHT, 310, 100, spr::SHIP_LEVEL, 30},
        FlightCase{"right at x1-hw holds", 305, 100, spr::SHIP_LEVEL, 30, RIGHT, 304, 100, spr::SHIP_LEVEL, 30},
        FlightCase{"left wins over right", 100, 100, spr::SHIP_LEVEL, 30, LEFT | RIGHT, 90, 100, spr::SHIP_LEVEL, 30},
        FlightCase{"up climbs 7", 100, 100, spr::SHIP_LEVEL, 30, UP, 100, 93, spr::SHIP_CLIMB, 30},
        FlightCase{"up at the top edge", 100, 9, spr::SHIP_LEVEL, 30, UP, 100, 10, spr::SHIP_CLIMB, 30},
        FlightCase{"half size of the previous sprite", 100, 14, spr::SHIP_CLIMB, 30, UP, 100, 15, spr::SHIP_CLIMB, 30},
        FlightCase{"down dives 7", 100, 100, spr::SHIP_LEVEL, 30, DOWN, 100, 107, spr::SHIP_DIVE, 30},
        FlightCase{"down at the bottom edge", 100, 195, spr::SHIP_LEVEL, 30, DOWN, 100, 190, spr::SHIP_DIVE, 30},
        FlightCase{"up wins over down", 100, 100, spr::SHIP_LEVEL, 30, UP | DOWN, 100, 93, spr::SHIP_CLIMB, 30},
        FlightCase{"entry glide", 0, 100, spr::SHIP_LEVEL, 0, 0, 2, 100, spr::SHIP_LEVEL, 1},
        FlightCase{"last glide frame", 58, 100, spr::SHIP_LEVEL, 29, 0, 60, 100, spr::SHIP_LEVEL, 30},
        FlightCase{"left during the respawn glide", -20, 100, spr::SHIP_LEVEL, 0, LEFT, 16, 100, spr::SHIP_LEVEL, 1},
        FlightCase{"glide and right together", 100, 100, spr::SHIP_LEVEL, 5, RIGHT, 112, 100, spr::SHIP_LEVEL, 6}),
    [](const auto& info) { return std::to_string(info.index); });

// With 15 shots in flight and all 21 slots taken no volley can start, yet the gun routine still
// runs and its cue is raised.
TEST_F(ShipTest, FireAFiresTheMainGunAndRequestsCueZeroEvenWithNoFreeSlot) {
    set_ship16(sh::x, 100);
    set_ship16(sh::y, 100);
    set_ship8(sh::shots_in_flight, 15);  // no volley
    for (int i = 0; i < 21; ++i) set_shot16(gd::fd::player_shots, i, gd::shot_rec::hp, 3);
    keys(FIRE_A);
    update();
    EXPECT_EQ(call_names(), (std::vector<std::string>{"main_gun"}));
    EXPECT_EQ(mem_read8(fs(), gd::fd::sfx_request), 1);

    call_log.clear();
    mem_write8(fs(), gd::fd::sfx_request, 0);
    // The log shows that the routine was called, not that it fired: 'r' is selected but entry 0 is
    // not owned, so special slot 0 stays empty and no cue is raised.
    set_ship8(sh::owned_specials + 0, 0);
    keys(FIRE_B);
    update();
    EXPECT_EQ(call_names(), (std::vector<std::string>{"special"}));
    EXPECT_EQ(mem_read8(fs(), gd::fd::sfx_request), 0);
    EXPECT_EQ(shot16(gd::fd::special_shots, 0, gd::shot_rec::hp), 0);  // not owned: nothing

    call_log.clear();
    // With both keys held, one update serves the main gun first and the special second.
    keys(FIRE_A | FIRE_B);
    update();
    EXPECT_EQ(call_names(), (std::vector<std::string>{"main_gun", "special"}));
}

// The poll comes before the key bits are used, so its result moves the ship in the same update:
// 100 + 10 = 110, where left would have given 90.
TEST_F(ShipTest, PadPollRunsOnlyWhilePadIsEnabledAndItsBitsAct) {
    set_ship16(sh::x, 100);
    set_ship16(sh::y, 100);
    keys(LEFT);
    mem_write8(ds(), gd::dg::pad_enabled, 1);
    update();
    EXPECT_EQ(call_names(), (std::vector<std::string>{"pad"}));
    EXPECT_EQ(ship16(sh::x), 110);  // the pad replaced left by right
}

// A dying ship ignores the keys held here: it moves 2 right and 8 down, keeps the level sprite and
// calls no gun. The explosion is placed in the ship's box as it was before the move, x 84 to 116
// and y 40 to 60, here at 91, 47.
TEST_F(ShipTest, DeathFallSpawnsExplosionInTheShipBoxAndFalls) {
    set_ship16(sh::shield, gd::hp::EXPLODING);
    set_ship16(sh::x, 100);
    set_ship16(sh::y, 50);
    keys(LEFT | UP | FIRE_A | FIRE_B);
    rand_script = {7, 40};  // ey first: 7 % 21 + 40; then ex: 40 % 33 + 84
    update();
    ASSERT_EQ(call_log.size(), 3u);
    EXPECT_EQ(call_log[2], (WeaponCall{"explosion", {84 + 40 % 33, 40 + 7 % 21, spr::SMALL_EXPLOSION}}));
    EXPECT_EQ(ship16(sh::x), 102);
    EXPECT_EQ(ship16(sh::y), 58);
    EXPECT_EQ(ship8(sh::sprite), spr::SHIP_LEVEL);
    EXPECT_EQ(ship8(sh::lives), 3);

    // Large rand values keep the point inside the box.
    call_log.clear();
    // The ship is now at 102, 58, so the box starts at 86, 48. The remainders are 31 and 7, which
    // puts the explosion at 117, 55.
    rand_script = {32767, 32767};
    update();
    EXPECT_EQ(call_log[2],
              (WeaponCall{"explosion", {int16_t(86 + 32767 % 33), int16_t(48 + 32767 % 21), spr::SMALL_EXPLOSION}}));
}

// SPENT makes the ship fall just as EXPLODING does. The end of the fall is tested after the move,
// and the top edge must be strictly past 200. The new ship appears in that same update but does
// not glide yet, so x is still -20.
TEST_F(ShipTest, FallEndsWhenTheTopEdgePassesTheClipBottom) {
    set_ship16(sh::shield, gd::hp::SPENT);
    set_ship16(sh::x, 100);
    set_ship16(sh::y, 202);  // 210 - 10 = 200: not yet past
    update();
    EXPECT_EQ(ship8(sh::lives), 3);
    update();  // 218 - 10 > 200
    EXPECT_EQ(call_names().back(), "life_lost");
    EXPECT_EQ(ship8(sh::lives), 2);
    EXPECT_EQ(ship16(sh::x), -20);
    EXPECT_EQ(ship16(sh::y), 100);
}

TEST_F(ShipTest, ResetStartsANewShipAndKeepsPositionAndOtherKeys) {
    mem_write8(ds(), gd::dg::level_option, 5);
    mem_write8(ds(), gd::dg::shield_option, 6);
    set_ship16(sh::x, 123);
    set_ship16(sh::y, 45);
    set_ship8(sh::sprite, spr::SHIP_CLIMB);
    // Each of these fields gets a value other than its reset value, so one that the routine failed
    // to write would show up.
    for (uint16_t f : {sh::flash, sh::frame_count, sh::shots_in_flight, sh::barrier, sh::pods, sh::entry_timer})
        set_ship8(f, 9);
    set_ship8(sh::gun_level, 5);
    set_ship8(sh::gun_type, 'q');
    set_ship8(sh::special, 'u');
    for (int k = 0; k < 5; ++k) set_ship8(uint16_t(sh::owned_specials + k), 1);
    // Bit 0x40 has to be cleared while the left bit, 0x01, survives.
    keys(0x0041);
    run(0x0D81, 0x0002);
    EXPECT_EQ(ship8(sh::lives), 5);
    EXPECT_EQ(ship16(sh::shield), 6);
    EXPECT_EQ(ship8(sh::gun_type), 'p');
    EXPECT_EQ(ship8(sh::gun_level), 1);
    EXPECT_EQ(ship8(sh::special), 'r');
    for (uint16_t f : {sh::flash, sh::frame_count, sh::shots_in_flight, sh::barrier, sh::pods, sh::entry_timer})
        EXPECT_EQ(ship8(f), 0) << f;
    // Reset selects 'r' but clears all five owned flags, so fire B has nothing to fire at first.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(ship8(uint16_t(sh::owned_specials + k)), 0);
    EXPECT_EQ(ship16(sh::x), 123);
    EXPECT_EQ(ship16(sh::y), 45);
    EXPECT_EQ(ship8(sh::sprite), spr::SHIP_CLIMB);
    EXPECT_EQ(mem_read16(fs(), gd::fd::key_bits), 0x0001);
}

struct LifeCase {
    uint8_t level_option;
    uint8_t gun_level, want_gun_level;
    uint8_t want_owned[5];
};
void PrintTo(const LifeCase& c, std::ostream* os) {
    *os << "level option " << int(c.level_option) << ", gun level " << int(c.gun_level);
}

class LifeLost : public ShipTest, public ::testing::WithParamInterface<LifeCase> {};

// Calls the life-lost routine directly, without a fall. Entry timer 0 starts the glide again, so
// the new ship comes in from x -20 and cannot be hit until the timer reaches 30. 't' stays
// selected even though its owned flag, entry 2, is cleared.
TEST_P(LifeLost, RespawnsAndTakesWeapons) {
    const LifeCase& c = GetParam();
    mem_write8(ds(), gd::dg::level_option, c.level_option);
    mem_write8(ds(), gd::dg::shield_option, 9);
    set_ship16(sh::shield, gd::hp::EXPLODING);
    set_ship8(sh::gun_level, c.gun_level);
    set_ship8(sh::special, 't');
    set_ship8(sh::flash, gd::ship::HIT_FLASH);
    set_ship8(sh::entry_timer, 30);
    set_ship8(sh::sprite, spr::SHIP_DIVE);
    for (int k = 0; k < 5; ++k) set_ship8(uint16_t(sh::owned_specials + k), 1);
    run(0x0D81, 0x03E3);
    EXPECT_EQ(ship8(sh::lives), 2);
    EXPECT_EQ(ship16(sh::shield), 9);
    EXPECT_EQ(ship16(sh::x), -20);
    EXPECT_EQ(ship16(sh::y), 100);
    EXPECT_EQ(ship8(sh::sprite), spr::SHIP_LEVEL);
    EXPECT_EQ(ship8(sh::flash), 0);
    EXPECT_EQ(ship8(sh::entry_timer), 0);
    EXPECT_EQ(ship8(sh::gun_level), c.want_gun_level);
    EXPECT_EQ(ship8(sh::special), 't');
    for (int k = 0; k < 5; ++k) EXPECT_EQ(ship8(uint16_t(sh::owned_specials + k)), c.want_owned[k]) << k;
    EXPECT_EQ(call_names(), (std::vector<std::string>{"life_lost"}));  // no song
}

// Level option 3 takes all five specials, while 5 and 7 take only the selected one. The gun level
// falls by 2 but not below 1: 5 to 3, 3 to 1, and 1 stays 1.
INSTANTIATE_TEST_SUITE_P(Cases, LifeLost,
                         ::testing::Values(LifeCase{3, 5, 3, {0, 0, 0, 0, 0}}, LifeCase{5, 3, 1, {1, 1, 0, 1, 1}},
                                           LifeCase{7, 1, 1, {1, 1, 0, 1, 1}}));

// The last life takes another path: there is no respawn, so the position is kept, and shield
// becomes 0, the state in which hits have no effect. The song starts after the life_lost call.
// continues_left is a byte that drops by one even from 0.
TEST_F(ShipTest, LastLifeEndsTheGame) {
    set_ship8(sh::lives, 1);
    set_ship16(sh::shield, gd::hp::EXPLODING);
    set_ship16(sh::x, 150);
    set_ship16(sh::y, 215);
    mem_write8(fs(), gd::fd::continues_left, 0);  // wraps to 255
    mem_write8(fs(), gd::fd::play_state, 1);
    run(0x0D81, 0x03E3);
    EXPECT_EQ(ship8(sh::lives), 0);
    EXPECT_EQ(ship16(sh::shield), 0);
    EXPECT_EQ(mem_read8(fs(), gd::fd::play_state), 4);
    EXPECT_EQ(mem_read8(fs(), gd::fd::continues_left), 255);
    EXPECT_EQ(mem_read8(ds(), gd::dg::song_number), 3);
    EXPECT_EQ(call_names(), (std::vector<std::string>{"life_lost", "start_song"}));
    EXPECT_EQ(ship16(sh::x), 150);
    EXPECT_EQ(ship16(sh::y), 215);
}

struct HitCase {
    const char* what;
    uint8_t entry;
    int16_t shield;
    int16_t want_shield;
    uint8_t want_flash, want_sfx1, want_pods;
};
void PrintTo(const HitCase& c, std::ostream* os) { *os << c.what; }

class ShipHit : public ShipTest, public ::testing::WithParamInterface<HitCase> {};

TEST_P(ShipHit, TakesOneShieldPoint) {
    const HitCase& c = GetParam();
    set_ship8(sh::entry_timer, c.entry);
    set_ship16(sh::shield, c.shield);
    set_ship8(sh::pods, 1);
    set_ship8(sh::barrier, 5);
    run(0x0D81, 0x0562);
    EXPECT_EQ(ship16(sh::shield), c.want_shield);
    EXPECT_EQ(ship8(sh::flash), c.want_flash);
    EXPECT_EQ(mem_read8(fs(), gd::fd::sfx_request + 1), c.want_sfx1);
    EXPECT_EQ(ship8(sh::pods), c.want_pods);
    // The barrier shares the fate of the pods: destruction clears both, and a hit that the ship
    // survives leaves the barrier at 5.
    EXPECT_EQ(ship8(sh::barrier), c.want_pods ? 5 : 0);
}

// At timer 29 the glide still protects the ship, at 30 it no longer does. Losing the last point
// leads into destruction, so shield becomes EXPLODING instead of 0, the second cue is raised, and
// pods and barrier go. SPENT still loses a point and flashes, while EXPLODING, 0 and -3 are left
// alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShipHit,
    ::testing::Values(HitCase{"flying", 30, 5, 4, gd::ship::HIT_FLASH, 0, 1},
                      HitCase{"last point destroys", 30, 1, gd::hp::EXPLODING, gd::ship::HIT_FLASH, 1, 0},
                      HitCase{"entry glide", 29, 1, 1, 0, 0, 1},
                      HitCase{"falling", 30, gd::hp::EXPLODING, gd::hp::EXPLODING, 0, 0, 1},
                      HitCase{"the first dying shield still counts", 30, gd::hp::SPENT, gd::hp::SPENT - 1,
                              gd::ship::HIT_FLASH, 0, 1},
                      HitCase{"no ship", 30, 0, 0, 0, 0, 1}, HitCase{"negative shield", 30, -3, -3, 0, 0, 1}),
    [](const auto& info) { return std::to_string(info.index); });

// This routine does not count shield points: 5 become EXPLODING in one call, and the barrier of 7
// does not prevent it. At timer 12 it changes nothing, so the second call starts from the same
// shield and pods.
TEST_F(ShipTest, DestroyedOutsideTheGlideOnly) {
    set_ship8(sh::pods, 1);
    set_ship8(sh::barrier, 7);
    set_ship8(sh::entry_timer, 12);
    run(0x0D81, 0x0514);
    EXPECT_EQ(ship16(sh::shield), 5);
    EXPECT_EQ(ship8(sh::pods), 1);
    set_ship8(sh::entry_timer, 30);
    run(0x0D81, 0x0514);
    EXPECT_EQ(ship16(sh::shield), gd::hp::EXPLODING);
    EXPECT_EQ(ship8(sh::pods), 0);
    EXPECT_EQ(ship8(sh::barrier), 0);
    EXPECT_EQ(mem_read8(fs(), gd::fd::sfx_request + 1), 1);
}

TEST_F(ShipTest, GunLevelDropsOverSuccessiveLives) {
    set_ship8(sh::gun_level, 5);
    // Nine lives keep three losses in a row away from the last-life path, which ends the game
    // instead of respawning.
    set_ship8(sh::lives, 9);
    std::vector<int> levels;
    for (int i = 0; i < 3; ++i) {
        run(0x0D81, 0x03E3);
        levels.push_back(ship8(sh::gun_level));
    }
    EXPECT_EQ(levels, (std::vector<int>{3, 1, 1}));
}
}  // namespace
