// Flight and hits of the player's shots and special shots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/routines.h"
#include "image/object_states.h"
#include "image/sprites.h"
#include "runtime/calls/recomp.h"
#include "weapons_fixture.h"

namespace sh = gd::ship;
namespace sr = gd::shot_rec;
namespace er = gd::enemy_rec;
namespace spr = gd::spr;

namespace {
constexpr uint16_t PS = gd::fd::player_shots, SS = gd::fd::special_shots, EB = gd::fd::enemy_bullets;
// Sprite numbers for the test objects. SetUp gives each a size, because hits and edges are judged
// by half widths and half heights.
constexpr uint8_t SHOT = 0x81, ENEMY = 0x20, BOSS = 0x11, BULLET = 0x40;

// Puts shots, enemies and the boss straight into guest memory, runs the shot update and reads the
// records back. Tests with a case table call SetUp again for each case, so that no object or log
// entry carries over.
class ShotsTest : public WeaponsTest {
protected:
    void SetUp() override {
        WeaponsTest::SetUp();
        set_sprite_size(SHOT, 8, 4);
        set_sprite_size(spr::BOMB, 6, 6);
        set_sprite_size(ENEMY, 20, 20);
        set_sprite_size(BOSS, 60, 40);
        set_sprite_size(spr::FIRE, 10, 10);
        set_sprite_size(spr::FIRE_BALL, 12, 12);
        set_sprite_size(spr::SEARCHING_MISSILE, 6, 6);
        set_sprite_size(spr::SWEEPER, 6, 6);
        set_sprite_size(spr::MISSILE_RIGHT, 6, 6);
        set_sprite_size(BULLET, 4, 4);
    }
    void update() { run(0x078E, 0x0E6F); }
    // hp is also the shot's power, and 0 marks a free slot. Speeds are whole pixels per update
    // here: dx 10 moves a shot from 90 to 100.
    void player_shot(int i, int16_t hp, int16_t x, int16_t y, int16_t dx, int16_t dy, uint8_t sprite = SHOT) {
        set_shot16(PS, i, sr::hp, hp);
        set_shot8(PS, i, sr::sprite, sprite);
        set_shot16(PS, i, sr::x, x);
        set_shot16(PS, i, sr::y, y);
        set_shot16(PS, i, sr::dx, dx);
        set_shot16(PS, i, sr::dy, dy);
    }
    // Special shots keep their position in pixels and also, in fx and fy, in hundredths of a
    // pixel. Their speeds are in hundredths too, so dx 500 moves 5 pixels per update. Both
    // positions must agree at the start, because the update works from the finer one. The use of
    // param depends on the kind: a launch delay for 'u' and 'v', the target's enemy index for 'r',
    // an update count for 't'.
    void special(int i, char kind, int16_t hp, uint8_t sprite, int16_t x, int16_t y, int16_t dx, int16_t dy,
                 int16_t param) {
        set_shot16(SS, i, sr::hp, hp);
        set_shot8(SS, i, sr::kind, uint8_t(kind));
        set_shot8(SS, i, sr::sprite, sprite);
        set_shot16(SS, i, sr::x, x);
        set_shot16(SS, i, sr::y, y);
        set_shot16(SS, i, sr::fx, int16_t(x * 100));
        set_shot16(SS, i, sr::fy, int16_t(y * 100));
        set_shot16(SS, i, sr::dx, dx);
        set_shot16(SS, i, sr::dy, dy);
        set_shot16(SS, i, sr::param, param);
    }
    uint16_t enemy_at(int e) const { return uint16_t(gd::fd::enemies + er::size * e); }
    void enemy(int e, int16_t hp, int16_t x, int16_t y, uint8_t type = 1, uint8_t param = 0) {
        // hp is the first word of the record, so it needs no field offset.
        mem_write16(fs(), enemy_at(e), uint16_t(hp));
        mem_write8(fs(), uint16_t(enemy_at(e) + er::sprite), ENEMY);
        mem_write8(fs(), uint16_t(enemy_at(e) + er::type), type);
        mem_write8(fs(), uint16_t(enemy_at(e) + er::param), param);
        mem_write16(fs(), uint16_t(enemy_at(e) + er::x), uint16_t(x));
        mem_write16(fs(), uint16_t(enemy_at(e) + er::y), uint16_t(y));
    }
    int16_t enemy_hp(int e) const { return int16_t(mem_read16(fs(), enemy_at(e))); }
    uint8_t enemy_flash(int e) const { return mem_read8(fs(), uint16_t(enemy_at(e) + er::flash)); }
    // The boss uses the enemy record layout, with its phase in the type field. play_state must be
    // 2 as well, or the shot update leaves the boss alone.
    void boss(int16_t hp, int16_t x, int16_t y, uint8_t phase, uint8_t param, uint8_t vulnerable) {
        mem_write8(fs(), gd::fd::play_state, 2);
        mem_write16(fs(), gd::fd::boss, uint16_t(hp));
        mem_write8(fs(), gd::fd::boss + er::sprite, BOSS);
        mem_write8(fs(), gd::fd::boss + er::type, phase);
        mem_write8(fs(), gd::fd::boss + er::param, param);
        mem_write16(fs(), gd::fd::boss + er::x, uint16_t(x));
        mem_write16(fs(), gd::fd::boss + er::y, uint16_t(y));
        mem_write8(fs(), gd::fd::boss_vulnerable, vulnerable);
    }
    int16_t boss_hp() const { return int16_t(mem_read16(fs(), gd::fd::boss)); }
    // Keeps the order of the calls, so comparing the result also checks the order in which enemies
    // were visited.
    std::vector<int16_t> destroyed() const {
        std::vector<int16_t> v;
        for (const WeaponCall& c : call_log)
            if (c.name == "destroy") v.push_back(c.args[0]);
        return v;
    }
};

// Enemies are visited by rising index and share the shot's power. Power 5 takes the 2 points of
// enemy 3 and has 3 left: enemy 8 with 3 points dies and uses up the shot, with 7 points it keeps
// 4 and flashes. Power 6 has 1 left, so the shot flies on. Param 0x44 or a dying enemy lets the
// shot pass with its 3, while type 0x25 uses it up and takes no damage.
TEST_F(ShotsTest, MainShotDamagesAndDestroysEnemiesByPower) {
    struct Case {
        const char* what;
        int16_t power, hp_a, hp_b;
        uint8_t type_b, param_b;
        std::vector<int16_t> destroyed;
        int16_t want_shot_hp, want_hp_b;
        uint8_t want_flash_b;
    };
    const Case cases[] = {
        {"both destroyed, spent by the second", 5, 2, 3, 1, 0, {3, 8}, gd::hp::SPENT, 0, 0},
        {"power left flies on", 6, 2, 3, 1, 0, {3, 8}, 1, 0, 0},
        {"stronger enemy damaged", 5, 2, 7, 1, 0, {3}, gd::hp::SPENT, 4, 1},
        {"entering enemy untouched", 5, 2, 7, 1, 0x44, {3}, 3, 7, 0},
        {"shielded type spends the shot", 5, 2, 1, 0x25, 0, {3}, gd::hp::SPENT, 1, 0},
        {"dying enemy skipped", 5, 2, gd::hp::SPENT, 1, 0, {3}, 3, gd::hp::SPENT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        player_shot(2, c.power, 90, 100, 10, 0);
        enemy(3, c.hp_a, 100, 100);
        enemy(8, c.hp_b, 102, 101, c.type_b, c.param_b);
        enemy(9, 5, 300, 50);  // far away
        update();
        EXPECT_EQ(destroyed(), c.destroyed);
        EXPECT_EQ(shot16(PS, 2, sr::hp), c.want_shot_hp);
        // A used-up shot stays in its slot with the hit sprite until the next update frees it.
        EXPECT_EQ(shot8(PS, 2, sr::sprite), c.want_shot_hp == gd::hp::SPENT ? spr::SHOT_HIT : SHOT);
        EXPECT_EQ(shot16(PS, 2, sr::x), 100);
        EXPECT_EQ(enemy_hp(8), c.want_hp_b);
        EXPECT_EQ(enemy_flash(8), c.want_flash_b);
        EXPECT_EQ(enemy_hp(9), 5);
    }
}

TEST_F(ShotsTest, SpentAndLeavingShotsAreFreedAndCounted) {
    set_ship8(sh::shots_in_flight, 4);
    player_shot(0, gd::hp::SPENT, 100, 100, 10, 0, spr::SHOT_HIT);   // spent last frame
    player_shot(16, gd::hp::SPENT, 100, 100, 10, 0, spr::SHOT_HIT);  // a pod slot: not counted
    player_shot(1, 3, 318, 100, 10, 0);                              // 328 - 4 > 320: leaves
    player_shot(2, 3, 312, 100, 10, 0);                              // 322 - 4 = 318: stays
    player_shot(3, 3, -20, 100, 0, -4);                              // y: 96, stays
    player_shot(4, 3, 100, 1, 0, -4);                                // y -3 + 2 < 0: leaves
    update();
    for (int i : {0, 16, 1, 4}) EXPECT_EQ(shot16(PS, i, sr::hp), 0) << i;
    for (int i : {2}) EXPECT_EQ(shot16(PS, i, sr::hp), 3) << i;
    EXPECT_EQ(shot16(PS, 3, sr::hp), 0);  // x -20 + 4 < 0
    // Slots 0, 1, 3 and 4 are freed and counted down. Slot 16 is freed too but belongs to a pod;
    // counting it would take the byte below 0, to 255.
    EXPECT_EQ(ship8(sh::shots_in_flight), 4 - 4);
}

// The hit comes before the edge test. The shot moves to 325, takes 3 of the enemy's 9 points and
// is then past the edge, 325 - 4 = 321, so its slot is freed without a frame of the hit sprite.
TEST_F(ShotsTest, SpentAtTheEdgeIsFreedAtOnce) {
    set_ship8(sh::shots_in_flight, 1);
    player_shot(5, 3, 315, 100, 10, 0);
    enemy(0, 9, 325, 100);
    update();
    EXPECT_EQ(enemy_hp(0), 6);
    EXPECT_EQ(shot16(PS, 5, sr::hp), 0);
    EXPECT_EQ(ship8(sh::shots_in_flight), 0);
}

// Each update changes the speed first, dx by -1 and dy by +1, and then moves by the new speed, so
// the first step is 5, 2 and not 6, 1. Both changes stop once dx is 2, which holds dy at 5.
TEST_F(ShotsTest, BombCurvesDownUntilDxIsTwo) {
    player_shot(19, 4, 10, 10, 6, 1, spr::BOMB);
    const int16_t steps[][2] = {{5, 2}, {4, 3}, {3, 4}, {2, 5}, {2, 5}, {2, 5}};
    int16_t x = 10, y = 10;
    for (auto s : steps) {
        update();
        x = int16_t(x + s[0]);
        y = int16_t(y + s[1]);
        EXPECT_EQ(shot16(PS, 19, sr::dx), s[0]);
        EXPECT_EQ(shot16(PS, 19, sr::dy), s[1]);
        EXPECT_EQ(shot16(PS, 19, sr::x), x);
        EXPECT_EQ(shot16(PS, 19, sr::y), y);
    }
}

TEST_F(ShotsTest, BossWeakPointAndPhases) {
    // Boss at (200, 100), width 60: weak point box x 166..182, y 96..104 (L = 170).
    struct Case {
        const char* what;
        int16_t x, y;
        uint8_t phase, param, vulnerable;
        int16_t want_boss_hp, want_shot_hp;
    };
    // On the vulnerable weak point a shot takes its power, 4, from the boss. Elsewhere on the
    // body, or while the boss is not vulnerable, it is spent without damage. In a shrunk phase
    // with param 0 it does its damage and flies on. The right edge is exclusive: with half width
    // 4, a shot at 186 has its left side at 182 and misses the weak point but is still spent on
    // the body.
    const Case cases[] = {
        {"weak point, phase 1", 174, 100, 1, 0, 1, 500 - 4, gd::hp::SPENT},
        {"weak point, not vulnerable", 174, 100, 1, 0, 0, 500, gd::hp::SPENT},
        {"body outside weak point", 200, 110, 1, 0, 1, 500, gd::hp::SPENT},
        {"phase 4 passes through", 174, 100, gd::boss::SHRUNK_PHASES, 0, 1, 500 - 4, 4},
        {"phase 4 param 1 spends", 174, 100, gd::boss::SHRUNK_PHASES, gd::boss::FULL_SIZE, 1, 500 - 4, gd::hp::SPENT},
        {"weak point edge: x - hw = L + 12", 186, 100, 1, 0, 1, 500, gd::hp::SPENT},
        {"weak point edge: x - hw = L + 11", 185, 100, 1, 0, 1, 500 - 4, gd::hp::SPENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        boss(500, 200, 100, c.phase, c.param, c.vulnerable);
        // Starts one pixel to the left with dx 1, so the shot is at c.x when the hit is tested.
        player_shot(3, 4, int16_t(c.x - 1), c.y, 1, 0);
        update();
        EXPECT_EQ(boss_hp(), c.want_boss_hp);
        EXPECT_EQ(shot16(PS, 3, sr::hp), c.want_shot_hp);
        // The boss_hit call and the second cue belong to damage only; a shot that is merely spent
        // on the body causes neither.
        const bool damaged = c.want_boss_hp != 500;
        EXPECT_EQ(calls_to("boss_hit"), damaged ? 1 : 0);
        EXPECT_EQ(mem_read8(fs(), gd::fd::sfx_request + 1), damaged ? 1 : 0);
    }
}

// The shot reaches 174, 100, where it costs the boss 4 points in the weak point test. Only
// play_state differs in what matters: at 1 the filled boss record must be ignored.
TEST_F(ShotsTest, NoBossOutsideTheBossFight) {
    boss(500, 200, 100, 1, 0, 1);
    mem_write8(fs(), gd::fd::play_state, 1);
    player_shot(3, 4, 173, 100, 1, 0);
    update();
    EXPECT_EQ(boss_hp(), 500);
    EXPECT_EQ(calls_to("hit"), 0);
}

TEST_F(ShotsTest, SpecialShotsAgainstEnemies) {
    struct Case {
        const char* what;
        char kind;
        uint8_t sprite;
        int16_t power, enemy_hp;
        bool destroyed;
        int16_t want_enemy_hp, want_shot_hp;
    };
    // Apart from the fire ball, a special shot takes up to 20 points from an enemy whatever its
    // own hp: a missile with hp 1 destroys 3 points, and 21 points leave 1. Fire pays for what it
    // destroys, 100 - 20 = 80, and flies on, but an enemy that survives spends it. The fire ball
    // destroys even 500 points. want_enemy_hp is compared only for survivors.
    const Case cases[] = {
        {"20 hit points destroyed", 'u', spr::SEARCHING_MISSILE, 20, 20, true, 0, gd::hp::SPENT},
        {"21 hit points lose 20", 'u', spr::SEARCHING_MISSILE, 20, 21, false, 1, gd::hp::SPENT},
        {"fire shot passes through", 's', spr::FIRE, 100, 20, true, 0, 80},
        {"fire shot stopped by 21", 's', spr::FIRE, 100, 21, false, 1, gd::hp::SPENT},
        {"fire ball destroys anything", 't', spr::FIRE_BALL, 1, 500, true, 500, gd::hp::SPENT},
        {"missile, more power than needed", 'r', spr::MISSILE_RIGHT, 1, 3, true, 0, gd::hp::SPENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Param 100 gives the 'r' missile no target, so it flies straight to the right and is not
        // steered.
        special(1, c.kind, c.power, c.sprite, 95, 100, 500, 0, c.kind == 'u' ? 900 : c.kind == 'r' ? 100 : 0);
        enemy(6, c.enemy_hp, 100, 100);
        update();
        EXPECT_EQ(destroyed(), c.destroyed ? std::vector<int16_t>{6} : std::vector<int16_t>{});
        if (!c.destroyed) {
            EXPECT_EQ(enemy_hp(6), c.want_enemy_hp);
        }
        EXPECT_EQ(enemy_flash(6), c.destroyed ? 0 : 1);
        EXPECT_EQ(shot16(SS, 1, sr::hp), c.want_shot_hp);
        EXPECT_EQ(calls_to("compass"), 0);  // a fire ball spent by a hit does not split
    }
}

TEST_F(ShotsTest, FireShotWearsDownOnEnemyBullets) {
    // With hp 2 the shot can pay for exactly two bullets, one point each, so the second contact
    // spends it.
    special(0, 's', 2, spr::FIRE, 100, 100, 0, 0, 0);
    set_shot16(EB, 5, sr::hp, 3);
    set_shot8(EB, 5, sr::sprite, BULLET);
    set_shot16(EB, 5, sr::x, 102);
    set_shot16(EB, 5, sr::y, 100);
    set_shot16(EB, 7, sr::hp, 1);
    set_shot8(EB, 7, sr::sprite, BULLET);
    set_shot16(EB, 7, sr::x, 98);
    set_shot16(EB, 7, sr::y, 100);
    update();
    // Bullet 5 first: shot 2 -> 1, bullet 3 -> 2; then bullet 7: shot 0 spent, bullet removed.
    EXPECT_EQ(shot16(EB, 5, sr::hp), 2);
    EXPECT_EQ(shot16(EB, 7, sr::hp), 0);
    EXPECT_EQ(calls_to("remove_bullet"), 1);
    EXPECT_EQ(shot16(SS, 0, sr::hp), gd::hp::SPENT);
    EXPECT_EQ(shot8(SS, 0, sr::sprite), spr::FIRE);  // worn out keeps its sprite
    // The spent slot is freed before it can touch anything again, so bullet 5 keeps its 2 points.
    update();
    EXPECT_EQ(shot16(SS, 0, sr::hp), 0);
    EXPECT_EQ(shot16(EB, 5, sr::hp), 2);

    // A missile sprite does not touch bullets.
    special(1, 'u', 20, spr::SEARCHING_MISSILE, 102, 100, 0, 0, 900);
    update();
    EXPECT_EQ(shot16(EB, 5, sr::hp), 2);
}

// While waiting, a missile keeps its x and drifts by dy / 100, 8 pixels for dy 800. A delay of 3
// launches it in the fourth update and a delay of 1 in the second. That update still makes the old
// y step, here ending at 132, and only then do the new speeds apply, so x first changes one update
// later.
TEST_F(ShotsTest, DelayedMissilesLaunchAndAccelerate) {
    struct Case {
        char kind;
        int slot;
        int16_t delay, dy;
        int launch_update;
        int16_t launch_dy, first_dx, step, top;
    };
    for (Case c : {Case{'u', 0, 3, 800, 4, 0, 600, 300, 3300}, Case{'v', 0, 3, 800, 4, -133, 280, 140, 1540},
                   Case{'u', 2, 1, 0, 2, 0, 600, 300, 3300}}) {
        SCOPED_TRACE(c.kind);
        SCOPED_TRACE(c.slot);
        SetUp();
        const int16_t x0 = int16_t(100 - 6 * c.delay);
        special(c.slot, c.kind, 20, c.kind == 'u' ? spr::SEARCHING_MISSILE : spr::SWEEPER, x0, 100, 0, c.dy, c.delay);
        int16_t y = 100;
        for (int n = 1; n <= c.launch_update; ++n) {
            update();
            y = int16_t(y + c.dy / 100);
            EXPECT_EQ(shot16(SS, c.slot, sr::x), x0) << n;
            EXPECT_EQ(shot16(SS, c.slot, sr::y), y) << n;
        }
        // Param becomes 1000 at launch, so the field no longer holds a delay.
        EXPECT_EQ(shot16(SS, c.slot, sr::param), 1000);
        EXPECT_EQ(shot16(SS, c.slot, sr::dx), c.first_dx);
        EXPECT_EQ(shot16(SS, c.slot, sr::dy), c.launch_dy);
        int16_t dx = c.first_dx;
        // Thirty updates go well past the speed limit, which is reached after nine: 600 + 9 * 300
        // = 3300 and 280 + 9 * 140 = 1540.
        for (int n = 0; n < 30; ++n) {
            // Keep it on screen: pull it back before each update.
            set_shot16(SS, c.slot, sr::fx, 1000);
            update();
            dx = int16_t(std::min<int>(dx + c.step, c.top));
            EXPECT_EQ(shot16(SS, c.slot, sr::dx), dx) << n;
        }
        EXPECT_EQ(dx, c.top);
    }
}

// Param counts the updates: from 1 it reaches 9 after eight of them, with the ball at 50 + 8 * 10
// = 130. The ninth still moves it to 140 and then replaces it by five fire shots in slots 0 to 4.
// These slots are taken even when in use, so the missile in slot 0 and the ball itself are
// overwritten.
TEST_F(ShotsTest, FireBallSplitsInItsNinthUpdate) {
    special(4, 't', 1, spr::FIRE_BALL, 50, 100, 1000, 0, 1);
    special(0, 'r', 1, spr::MISSILE_RIGHT, 10, 20, 0, 0, 100);  // replaced by a fragment
    for (int n = 1; n <= 8; ++n) {
        update();
        ASSERT_EQ(shot8(SS, 4, sr::kind), 't') << n;
    }
    EXPECT_EQ(shot16(SS, 4, sr::param), 9);
    EXPECT_EQ(shot16(SS, 4, sr::x), 130);
    update();
    EXPECT_EQ(shot16(SS, 4, sr::x), 140);
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(shot8(SS, j, sr::kind), 's') << j;
        EXPECT_EQ(shot16(SS, j, sr::hp), 100) << j;
    }
    // Slot 4's fragment went on in the same update from (140, 100) without moving.
    EXPECT_EQ(shot16(SS, 4, sr::x), 140);
    // 554 is 2 * 277, where 277 is the x part of a vector of length 300 that points 22.5 degrees
    // off level.
    EXPECT_EQ(shot16(SS, 4, sr::dx), 554);
    // Fragments 0-3 were already passed this update; 4 was placed this update too.
    EXPECT_EQ(shot16(SS, 0, sr::fx), 14000);
}

// Leaving the screen splits the ball at once, although its count is only at 3. The split asks for
// one compass vector per fragment, hence five calls.
TEST_F(ShotsTest, FireBallLeavingTheScreenSplits) {
    special(2, 't', 1, spr::FIRE_BALL, 320, 100, 1000, 0, 3);
    update();  // 330 - 6 > 320
    EXPECT_EQ(calls_to("compass"), 5);
    EXPECT_EQ(shot8(SS, 2, sr::kind), 's');
    // Other kinds just leave.
    SetUp();
    special(2, 's', 100, spr::FIRE, 320, 100, 1000, 0, 0);
    update();
    EXPECT_EQ(shot16(SS, 2, sr::hp), 0);
    EXPECT_EQ(calls_to("compass"), 0);
}

// Directions run from 0 to 15 in steps of 22.5 degrees: 0 is down, 4 left, 8 up and 12 right. The
// missile turns one step per update by comparing the two numbers directly, not by the shorter way
// round. From 12 toward 0 it goes to 11, from 0 toward 12 to 1, and from 15 toward 1 to 14.
TEST_F(ShotsTest, HomingMissileTurnsOneStepTowardItsTarget) {
    struct Case {
        const char* what;
        int16_t dx, dy;  // current velocity: direction d
        int16_t tx, ty;  // target relative to the missile after its move
        int want_dir;
        uint8_t want_sprite;
    };
    // Compass vectors of length 300 times 5.
    const Case cases[] = {
        {"right toward below: 12 -> 11", 1500, 0, 0, 50, 11, 0x8A},
        {"down toward right: 0 -> 1", 0, 1500, 50, 0, 1, 0x86},
        {"on course stays", 1500, 0, 50, 0, 12, spr::MISSILE_RIGHT},
        {"15 toward 1 turns through 14", 574, 1386, -20, 48, 14, spr::MISSILE_DOWN_RIGHT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        special(0, 'r', 1, spr::MISSILE_RIGHT, 100, 100, c.dx, c.dy, 7);
        // The missile moves before it steers, so the target is placed relative to the new
        // position, for example 115, 100 after dx 1500.
        const int16_t mx = int16_t((10000 + c.dx) / 100), my = int16_t((10000 + c.dy) / 100);
        enemy(7, gd::hp::SPENT, int16_t(mx + c.tx), int16_t(my + c.ty));  // dying: not hit, still steered at
        update();
        ASSERT_GE(call_log.size(), 3u);
        // The current direction is worked out from the speed, cut to whole pixels: 574, 1386 is
        // passed as 5, 13. The direction to the target follows, and the compass call for the new
        // direction comes last.
        EXPECT_EQ(call_log[0], (WeaponCall{"direction", {int16_t(c.dx / 100), int16_t(c.dy / 100)}}));
        EXPECT_EQ(call_log[1], (WeaponCall{"direction", {c.tx, c.ty}}));
        EXPECT_EQ(call_log[2], (WeaponCall{"compass", {int16_t(c.want_dir)}}));
        EXPECT_EQ(shot8(SS, 0, sr::sprite), c.want_sprite);
        const double a = c.want_dir * M_PI / 8;
        // The compass vector is rounded before it is multiplied by 5: direction 14 gives 212 * 5 =
        // 1060, while rounding at the end would give 1061.
        EXPECT_EQ(shot16(SS, 0, sr::dx), 5 * int16_t(std::lround(-300 * std::sin(a))));
        EXPECT_EQ(shot16(SS, 0, sr::dy), 5 * int16_t(std::lround(300 * std::cos(a))));
    }
    // No target: flies straight, no steering calls.
    SetUp();
    // Param 100 means no target, and the speeds of 1200 and 300 hundredths move it by 12 and 3
    // pixels.
    special(0, 'r', 1, spr::MISSILE_RIGHT, 100, 100, 1200, 300, 100);
    update();
    EXPECT_EQ(calls_to("direction"), 0);
    EXPECT_EQ(shot16(SS, 0, sr::x), 112);
    EXPECT_EQ(shot16(SS, 0, sr::y), 103);
}

// The damage to the boss is a fixed 5, not the shot's hp of 100. In a shrunk phase the shot is not
// spent and hits again in each update, 495 and then 490. Once the phase is 2, the next hit still
// counts but spends the shot.
TEST_F(ShotsTest, SpecialShotOnTheBossWeakPointTakesFive) {
    boss(500, 200, 100, gd::boss::SHRUNK_PHASES, 0, 1);
    special(0, 's', 100, spr::FIRE, 174, 100, 0, 0, 0);
    update();
    EXPECT_EQ(boss_hp(), 495);
    EXPECT_EQ(shot16(SS, 0, sr::hp), 100);  // a shrunk phase: not spent
    update();
    EXPECT_EQ(boss_hp(), 490);
    mem_write8(fs(), gd::fd::boss + er::type, 2);
    update();
    EXPECT_EQ(boss_hp(), 485);
    EXPECT_EQ(shot16(SS, 0, sr::hp), gd::hp::SPENT);
    EXPECT_EQ(shot8(SS, 0, sr::sprite), spr::SHOT_HIT);
}
}  // namespace

namespace {
// The ship, the guns and the shot update with the real free-slot finders:
// fire A held for a while, then released until every shot has left.
class ShipAndShotsTest : public MachineTest {};

TEST_F(ShipAndShotsTest, ShotsInFlightReturnsToZeroWhenEveryShotHasLeft) {
    register_recompiled();
    const uint16_t fs = recomp::seg(gd::FAR_DATA_REL), ds = recomp::seg(gd::DGROUP_REL);
    const uint16_t bs = recomp::seg(gd::BLITTER_REL);
    mem_write16(bs, gd::bl::clip_x1, 320);
    mem_write16(bs, gd::bl::clip_y1, 200);
    // Gives every sprite the same size, so the edge tests work for whichever sprites the ship and
    // its shots use.
    for (int s = 0; s < 208; ++s) {
        mem_write16(fs, uint16_t(gd::sprite_record(s) + gd::sprite_rec::width), 16);
        mem_write16(fs, uint16_t(gd::sprite_record(s) + gd::sprite_rec::height), 8);
    }
    mem_write8(ds, gd::dg::level_option, 5);
    mem_write8(ds, gd::dg::shield_option, 6);
    call_guest(&cpu, 0x0D81, 0x0002);
    const uint16_t ship = gd::fd::player_ship;
    // Reset keeps the old position, so the start position is written after it. Reset has also set
    // the entry timer to 0, so the glide begins with the first frame.
    mem_write16(fs, uint16_t(ship + sh::x), 0);
    mem_write16(fs, uint16_t(ship + sh::y), 100);
    mem_write16(fs, gd::fd::key_bits, 0x0010);
    int most = 0;
    for (int frame = 0; frame < 60; ++frame) {
        // Fire is released with 40 frames to go. At 24 pixels per frame a shot needs about 14 to
        // cross the whole screen, so the last ones have time to leave.
        if (frame == 20) mem_write16(fs, gd::fd::key_bits, 0);
        call_guest(&cpu, 0x0D81, 0x00CE);
        call_guest(&cpu, 0x078E, 0x0E6F);
        int live = 0;
        // Counts the main gun's slots, 0 to 14, which are the ones shots_in_flight stands for.
        // Comparing in every frame, after both updates, shows a shot that was placed or freed
        // without the counter following.
        for (int i = 0; i < 15; ++i) live += mem_read16(fs, uint16_t(PS + sr::size * i)) != 0;
        EXPECT_EQ(mem_read8(fs, uint16_t(ship + sh::shots_in_flight)), live) << frame;
        most = std::max(most, live);
    }
    EXPECT_GE(most, 6);  // volleys of 24 px/frame shots overlap on screen
    EXPECT_EQ(mem_read8(fs, uint16_t(ship + sh::shots_in_flight)), 0);
    // The glide adds 2 in each of its 30 frames and then stops, so the remaining 30 frames leave x
    // at 60.
    EXPECT_EQ(int16_t(mem_read16(fs, uint16_t(ship + sh::x))), 60);  // the 30-frame glide
    EXPECT_EQ(cpu.SP, TEST_STACK_TOP);
}
}  // namespace
