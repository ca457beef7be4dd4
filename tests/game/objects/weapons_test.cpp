// Fire A (pod shots, bombs, main-gun volleys) and fire B (special weapon
// launches and the fire-ball split).
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "game/routines.h"
#include "image/object_states.h"
#include "image/sprites.h"
#include "runtime/calls/calls.h"
#include "weapons_fixture.h"

namespace sh = gd::ship;
namespace sr = gd::shot_rec;
namespace spr = gd::spr;

namespace {
// The slots of player_shots are divided by use: 0 to 14 for the main gun, 15 to 18 for the pods,
// 19 and 20 for bombs.
constexpr uint16_t PS = gd::fd::player_shots, SS = gd::fd::special_shots;

struct Shot {
    int16_t hp;
    uint8_t sprite;
    int16_t x, y, dx, dy;
    bool operator==(const Shot&) const = default;
};
// GoogleTest finds this by argument type and uses it in failure messages, which would otherwise
// show raw bytes.
void PrintTo(const Shot& s, std::ostream* os) {
    *os << "{hp " << s.hp << " sprite " << int(s.sprite) << " at " << s.x << "," << s.y << " d " << s.dx << "," << s.dy
        << "}";
}

class GunTest : public WeaponsTest {
protected:
    // Leaves a ship at 60,100 with pods and the straight gun at level 1. Tests that loop over
    // cases call it again to empty the tables and the log between cases.
    void SetUp() override {
        WeaponsTest::SetUp();
        // Distinct sizes so that every speed shows which sprite it came from.
        for (int s = spr::STRAIGHT_SHOT; s <= spr::SPREAD_SHOT + 2; ++s)
            set_sprite_size(uint8_t(s), uint16_t(s - spr::STRAIGHT_SHOT + 10), uint16_t(s - spr::STRAIGHT_SHOT + 6));
        set_sprite_size(spr::MISSILE_DOWN_RIGHT, 7, 5);
        set_sprite_size(spr::FIRE, 13, 9);
        set_sprite_size(spr::FIRE_LAST, 11, 9);
        set_ship16(sh::x, 60);
        set_ship16(sh::y, 100);
        set_ship8(sh::gun_level, 1);
        set_ship8(sh::gun_type, 'p');
        set_ship8(sh::pods, 1);
    }
    Shot shot(int i) const {
        return {shot16(PS, i, sr::hp), shot8(PS, i, sr::sprite), shot16(PS, i, sr::x),
                shot16(PS, i, sr::y),  shot16(PS, i, sr::dx),    shot16(PS, i, sr::dy)};
    }
    // One call of the fire A routine, which handles pods, bomb and volley together.
    void fire() { run(0x078E, 0x0080); }
};

TEST_F(GunTest, FirstTwoCallsFillPodsBombsAndTwoVolleys) {
    fire();
    // The pods fire from 20 above and 20 below the ship's y of 100.
    const Shot pod_up{1, spr::STRAIGHT_SHOT, 60, 80, 20, 0}, pod_down{1, spr::STRAIGHT_SHOT, 60, 120, 20, 0},
        bomb{4, spr::BOMB, 60, 110, 7, 1};
    // Straight level 1: width 10, dx (3 * 10) >> 1.
    EXPECT_EQ(shot(15), pod_up);
    EXPECT_EQ(shot(16), pod_down);
    EXPECT_EQ(shot(19), bomb);
    // A volley fills slots downward: 14, 13, 12 here and 11, 10, 9 on the second call. The three
    // shots lie 4 apart, at y 97, 101 and 105.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(shot(14 - k), (Shot{3, spr::STRAIGHT_SHOT, 60, int16_t(97 + 4 * k), 15, 0})) << k;
    for (int i : {0, 11, 17, 18, 20}) EXPECT_EQ(shot16(PS, i, sr::hp), 0) << i;
    // Only the three main-gun shots are counted; the two pod shots and the bomb are not.
    EXPECT_EQ(ship8(sh::shots_in_flight), 3);

    fire();
    EXPECT_EQ(shot(17), pod_up);
    EXPECT_EQ(shot(18), pod_down);
    EXPECT_EQ(shot(20), bomb);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(shot16(PS, 11 - k, sr::hp), 3) << k;
    EXPECT_EQ(shot16(PS, 8, sr::hp), 0);
    EXPECT_EQ(ship8(sh::shots_in_flight), 6);
    // The finder: once for the check, once per shot, each call.
    EXPECT_EQ(calls_to("free_main"), 8);
}

// Each launcher owns two slots: 15 and 17 for the upper pod, 16 and 18 for the lower, 19 and 20
// for the bomb. The second of a pair is tried only when the first is taken.
TEST_F(GunTest, PodsUseTheLaterSlotOnlyWhileTheFirstFlies) {
    set_shot16(PS, 16, sr::hp, 1);  // lower pod's first slot busy
    set_shot16(PS, 19, sr::hp, 4);
    set_ship8(sh::pods, 1);
    fire();
    EXPECT_EQ(shot16(PS, 15, sr::hp), 1);
    EXPECT_EQ(shot16(PS, 17, sr::hp), 0);  // upper pod fired once only
    EXPECT_EQ(shot(18), (Shot{1, spr::STRAIGHT_SHOT, 60, 120, 20, 0}));
    EXPECT_EQ(shot(20), (Shot{4, spr::BOMB, 60, 110, 7, 1}));
}

TEST_F(GunTest, SpreadVolleyByGunLevel) {
    struct Case {
        uint8_t level;
        uint8_t sprite;
        int16_t hp;
    };
    // Levels 1, 3 and 5 pick sprite offset level / 2, so 0, 1 and 2, and hit points 3, 4 and 5.
    for (Case c : {Case{1, spr::SPREAD_SHOT, 3}, Case{3, spr::SPREAD_SHOT + 1, 4}, Case{5, spr::SPREAD_SHOT + 2, 5}}) {
        SCOPED_TRACE(int(c.level));
        SetUp();
        set_ship8(sh::gun_type, 'q');
        set_ship8(sh::gun_level, c.level);
        // The fixture gives each sprite its own size. One common size here lets the three levels
        // share the same expected speeds.
        set_sprite_size(c.sprite, 10, 8);  // h 8: drifts -2, 0, +2
        fire();
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(shot(14 - k), (Shot{c.hp, c.sprite, 60, 102, 8, int16_t((k - 1) * 2)})) << k;
        // Pods always take the straight sprite of the level.
        EXPECT_EQ(shot8(PS, 15, sr::sprite), uint8_t(spr::STRAIGHT_SHOT + c.level / 2));
        // The straight sprites of these levels are 10, 11 and 12 wide, so a steady 20 shows that
        // pod speed does not depend on the width.
        EXPECT_EQ(shot16(PS, 15, sr::dx), 20);
    }
}

TEST_F(GunTest, StraightVolleyWidthIsHalvedUnsigned) {
    set_ship8(sh::gun_level, 5);
    // Level 5 uses sprite 0x81. Read as signed, the width would be -16384 and the halved product
    // 0xA000, so the expected 0x2000 tells the two readings apart.
    set_sprite_size(0x81, 0xC000, 4);  // 3 * 0xC000 = 0x24000 -> 0x4000 in 16 bits, >> 1
    fire();
    EXPECT_EQ(shot(14), (Shot{5, 0x81, 60, 97, 0x2000, 0}));
}

// Two separate conditions hold a volley back: fewer than three free main slots, or a shot count
// that has reached 15. Each pair of cases sits on either side of one limit while the other
// condition is met.
TEST_F(GunTest, VolleyNeedsThreeFreeMainSlotsAndRoomInTheCount) {
    struct Case {
        const char* what;
        int busy_main;  // slots 0..busy_main-1 taken
        uint8_t in_flight;
        bool volley;
    };
    for (Case c : {Case{"two free", 13, 13, false}, Case{"three free", 12, 12, true},
                   Case{"count at the limit", 0, 15, false}, Case{"count below", 0, 14, true}}) {
        SCOPED_TRACE(c.what);
        SetUp();
        set_ship8(sh::pods, 0);
        for (int i = 0; i < c.busy_main; ++i) set_shot16(PS, i, sr::hp, 3);
        set_ship8(sh::shots_in_flight, c.in_flight);
        fire();
        // The count is compared before the volley is added, so 14 still fires and ends at 17.
        EXPECT_EQ(ship8(sh::shots_in_flight), c.in_flight + (c.volley ? 3 : 0));
        EXPECT_EQ(shot16(PS, 14, sr::hp), c.volley ? 3 : 0);
        EXPECT_EQ(shot16(PS, 19, sr::hp), 4);                                     // the bomb goes anyway
        for (int i = 15; i <= 18; ++i) EXPECT_EQ(shot16(PS, i, sr::hp), 0) << i;  // no pods
    }
}

TEST_F(GunTest, FiveVolleysFillTheMainSlots) {
    // Five volleys of three use up all 15 slots; the sixth call must neither overwrite a shot nor
    // raise the count.
    for (int n = 0; n < 6; ++n) fire();
    for (int i = 0; i < 15; ++i) EXPECT_EQ(shot16(PS, i, sr::hp), 3) << i;
    EXPECT_EQ(ship8(sh::shots_in_flight), 15);
}

// ---- special weapons ------------------------------------------------------
struct Special {
    // A special shot also has a kind letter and a finer position: fx and fy are x and y times 100,
    // so 60 is stored as 6000.
    int16_t hp;
    uint8_t sprite, kind;
    int16_t x, y, fx, fy, dx, dy, param;
    bool operator==(const Special&) const = default;
};
void PrintTo(const Special& s, std::ostream* os) {
    *os << "{hp " << s.hp << " sprite " << int(s.sprite) << " kind " << s.kind << " at " << s.x << "," << s.y << " f "
        << s.fx << "," << s.fy << " d " << s.dx << "," << s.dy << " param " << s.param << "}";
}

class SpecialTest : public GunTest {
protected:
    // The last value is the word at byte 2 of the record. Its use depends on the kind: the
    // target's enemy slot for 'r', a delay for 'u' and 'v', and for 't' whether the ball splits.
    Special special(int i) const {
        return {shot16(SS, i, sr::hp), shot8(SS, i, sr::sprite), shot8(SS, i, sr::kind), shot16(SS, i, sr::x),
                shot16(SS, i, sr::y),  shot16(SS, i, sr::fx),    shot16(SS, i, sr::fy),  shot16(SS, i, sr::dx),
                shot16(SS, i, sr::dy), shot16(SS, i, 2)};
    }
    void select(char letter) {
        set_ship8(sh::special, uint8_t(letter));
        // Ownership is one byte per weapon, counted from 'r', so 'u' is byte 3. Choosing a weapon
        // without setting this byte fires nothing.
        set_ship8(uint16_t(sh::owned_specials + (letter - 'r')), 1);
    }
    void enemy_hp(int e, int16_t hp) {
        mem_write16(fs(), uint16_t(gd::fd::enemies + gd::enemy_rec::size * e), uint16_t(hp));
    }
    // Hides the fire of GunTest, so the same name launches the special weapon in these tests.
    void fire() { run(0x078E, 0x054B); }
    int busy() const {
        int n = 0;
        for (int i = 0; i < 5; ++i) n += shot16(SS, i, sr::hp) != 0;
        return n;
    }
};

TEST_F(SpecialTest, NotOwnedFiresNothing) {
    for (char letter : {'r', 's', 't', 'u', 'v'}) {
        set_ship8(sh::special, uint8_t(letter));
        fire();
        EXPECT_EQ(busy(), 0) << letter;
    }
    // No search for a slot takes place, so ownership is checked first.
    EXPECT_EQ(calls_to("free_special"), 0);
}

TEST_F(SpecialTest, HomingMissilesTakeLiveEnemiesInOrder) {
    select('r');
    enemy_hp(2, 5);
    enemy_hp(4, gd::hp::SPENT);  // dying: skipped
    enemy_hp(5, -1);             // negative: a target
    enemy_hp(9, 1);
    set_shot16(SS, 1, sr::hp, 1);
    fire();
    // The vertical speed follows the slot number, (2 - slot) * 300, not the order of launch: slot
    // 2 is the second missile and flies level. Targets are handed out in ascending order, 2, 5 and
    // 9, and 100 stands for no target left.
    EXPECT_EQ(special(0), (Special{1, spr::MISSILE_RIGHT, 'r', 60, 100, 6000, 10000, 1200, 600, 2}));
    EXPECT_EQ(special(2), (Special{1, spr::MISSILE_RIGHT, 'r', 60, 100, 6000, 10000, 1200, 0, 5}));
    EXPECT_EQ(special(3), (Special{1, spr::MISSILE_RIGHT, 'r', 60, 100, 6000, 10000, 1200, -300, 9}));
    EXPECT_EQ(special(4), (Special{1, spr::MISSILE_RIGHT, 'r', 60, 100, 6000, 10000, 1200, -600, 100}));
    EXPECT_EQ(shot8(SS, 1, sr::kind), 0);  // the busy slot is left alone
}

TEST_F(SpecialTest, HomingTargetInLastEnemySlotEndsTheSearch) {
    select('r');
    enemy_hp(15, 3);
    fire();
    // The search goes on after the last target found and does not wrap, so enemy 15 is given to
    // one missile only.
    EXPECT_EQ(shot16(SS, 0, 2), 15);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(shot16(SS, i, 2), 100) << i;
}

TEST_F(SpecialTest, FireShotGoesIntoTheHighestFreeSlot) {
    select('s');
    set_shot16(SS, 4, sr::hp, 1);
    fire();
    // Slot 4 is taken, so the shot lands in slot 3.
    EXPECT_EQ(special(3), (Special{100, spr::FIRE, 's', 66, 100, 6600, 10000, 1100, 0, 0}));
    EXPECT_EQ(busy(), 2);
    for (int i = 0; i < 3; ++i) fire();
    EXPECT_EQ(busy(), 5);
    fire();  // full: nothing
    // The first shot, three more and the refused one make five searches: a full table is noticed
    // by asking the finder.
    EXPECT_EQ(calls_to("free_special"), 5);
}

// The ball occupies one slot but is launched only when all five are free, the number its split
// will fill.
TEST_F(SpecialTest, FireBallNeedsAllFiveSlots) {
    select('t');
    set_shot16(SS, 0, sr::hp, 1);
    fire();
    EXPECT_EQ(busy(), 1);
    set_shot16(SS, 0, sr::hp, 0);
    fire();
    EXPECT_EQ(special(4), (Special{1, spr::FIRE_BALL, 't', 60, 100, 6000, 10000, 1000, 0, 1}));
    EXPECT_EQ(busy(), 1);
}

TEST_F(SpecialTest, DelayedMissilesFillAllSlotsBehindTheShip) {
    for (char letter : {'u', 'v'}) {
        SCOPED_TRACE(letter);
        SetUp();
        select(letter);
        set_ship16(sh::x, 100);
        // The delay sets how far behind the ship a missile starts, 6 pixels for each unit: x is
        // 82, 88, 94, 88 and 82. Vertical speeds run from 800 in slot 0 to -800 in slot 4.
        const int delays[5] = {3, 2, 1, 2, 3};
        fire();
        for (int s = 0; s < 5; ++s) {
            const int16_t x = int16_t(100 - 6 * delays[s]);
            EXPECT_EQ(special(s),
                      (Special{20, letter == 'u' ? spr::SEARCHING_MISSILE : spr::SWEEPER, uint8_t(letter), x, 100,
                               int16_t(x * 100), 10000, 0, int16_t((2 - s) * 400), int16_t(delays[s])}))
                << s;
        }
        set_shot16(SS, 2, sr::hp, 0);  // four free is not enough
        set_shot16(SS, 0, sr::hp, 0);
        set_shot16(SS, 0, sr::kind, 0);
        fire();
        EXPECT_EQ(shot8(SS, 0, sr::kind), 0);
    }
}

TEST_F(SpecialTest, FireBallSplitsIntoFiveFireShots) {
    set_shot16(SS, 2, sr::hp, 1);
    set_shot8(SS, 2, sr::kind, 't');
    // A value other than 0 here makes the ball split; the next test covers the same kind with 0.
    set_shot16(SS, 2, 2, 9);
    set_shot16(SS, 2, sr::x, 150);
    set_shot16(SS, 2, sr::y, -7);
    set_shot16(SS, 0, sr::hp, 1);  // an 'r' missile, replaced
    set_shot8(SS, 0, sr::kind, 'r');
    run(0x078E, 0x0C81, {2});
    // These are compass directions 1, 4, 7, 10 and 13, three steps apart, at twice the double's
    // length of 300. Direction 1 gives -115 and 277, doubled to -230 and 554.
    const int16_t d[5][2] = {{-230, 554}, {-600, 0}, {-230, -554}, {424, -424}, {554, 230}};
    // All five slots are overwritten, including the ball's own, and each shot starts where the
    // ball was. The negative y must survive the scaling to -700.
    for (int j = 0; j < 5; ++j)
        EXPECT_EQ(special(j), (Special{100, spr::FIRE, 's', 150, -7, 15000, -700, d[j][0], d[j][1], 0})) << j;
}

TEST_F(SpecialTest, EndingAnythingElseOnlyFreesTheSlot) {
    struct Case {
        char kind;
        int16_t param;
    };
    // The 't' case has parameter 0, so even a fire ball ends without splitting. The other kinds
    // have no split at all, whatever their parameter.
    for (Case c : {Case{'s', 0}, Case{'r', 3}, Case{'t', 0}, Case{'u', 1000}}) {
        SCOPED_TRACE(c.kind);
        SetUp();
        set_shot16(SS, 1, sr::hp, 20);
        set_shot8(SS, 1, sr::kind, uint8_t(c.kind));
        set_shot16(SS, 1, 2, c.param);
        set_shot16(SS, 3, sr::hp, 20);
        run(0x078E, 0x0C81, {1});
        EXPECT_EQ(shot16(SS, 1, sr::hp), 0);
        EXPECT_EQ(shot16(SS, 3, sr::hp), 20);
        // Only the hit points are cleared; the kind stays behind in the freed record.
        EXPECT_EQ(shot8(SS, 1, sr::kind), uint8_t(c.kind));
        // An empty log shows that no compass, explosion or other double was called on the way.
        EXPECT_TRUE(call_log.empty());
    }
}

// Every loop of the weapons reaches the host's poll at its back-edge, with an
// image address inside the routine that loops: interrupts can come between
// two shots as they could between two passes of any other loop.
std::vector<uint32_t> poll_addresses;
void record_poll(CpuState*, uint32_t image_addr) {
    poll_addresses.push_back(image_addr);
    poll_budget = 1;  // the next back-edge polls again
}

TEST_F(SpecialTest, EveryLoopPollsAtItsBackEdgeInsideItsRoutine) {
    struct Case {
        const char* what;
        uint16_t off;
        // A function rather than plain data, because it has to write guest memory after SetUp has
        // reset the machine.
        std::function<void()> set_up;
        std::initializer_list<uint16_t> args;
        size_t loops;  // distinct back-edges that the set-up reaches
    };
    const Case cases[] = {
        {"pods and volley", 0x0080, [] {}, {}, 2},
        {"homing launch and target search", 0x054B, [this] { select('r'); }, {}, 2},
        {"fire-ball split",
         0x0C81,
         [this] {
             set_shot16(SS, 2, sr::hp, 1);
             set_shot8(SS, 2, sr::kind, 't');
             set_shot16(SS, 2, 2, 9);
         },
         {2},
         1},
        {"shot update",
         0x0E6F,
         [this] {
             // One live main shot and one live special shot make the update go through the loops
             // of both tables.
             set_shot16(PS, 3, sr::hp, 1);
             set_shot16(SS, 1, sr::hp, 1);
             set_shot8(SS, 1, sr::kind, 's');
             set_shot8(SS, 1, sr::sprite, spr::FIRE);
         },
         {},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.set_up();
        const uint32_t start = image_address(0x078E, c.off);
        // Becomes the start of the nearest routine after this one, which bounds its code. The scan
        // keeps the smallest address above start, so the list need not be sorted; the initial
        // value stays if no routine follows.
        uint32_t end = 0xFFFFFFFF;
        for (const RecompiledRoutine& r : recompiled_routines) {
            const uint32_t at = image_address(r.rel_seg, r.off);
            if (at > start && at < end) end = at;
        }
        poll_addresses.clear();
        poll_hook = record_poll;
        // With a budget of 1 the very first back-edge already polls; record_poll then renews it
        // for each later one.
        poll_budget = 1;
        run(0x078E, c.off, c.args);
        // The hook is a global, so it is removed before the checks and cannot record polls of
        // later tests.
        poll_hook = nullptr;
        for (uint32_t a : poll_addresses) EXPECT_TRUE(a > start && a < end) << std::hex << a;
        // A loop reports the same address on every pass, so the set reduces them to distinct
        // back-edges. More than the listed number is accepted.
        EXPECT_GE(std::set<uint32_t>(poll_addresses.begin(), poll_addresses.end()).size(), c.loops);
    }
}
}  // namespace
