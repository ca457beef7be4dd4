// The per-frame enemy update: movement by pattern, culling, the explosion
// countdown, firing, mines and contact with barrier, ship and pods.
#include <string>
#include <vector>

#include "game/guest_calls.h"
#include "game/routines.h"
#include "image/game_data.h"
#include "image/object_states.h"
#include "image/sprites.h"
#include "runtime/calls/recomp.h"
#include "runtime/clib/clib.h"
#include "support/machine.h"

namespace {

// The segment is fetched anew at each call and never cached, so an address built with at() or
// ship() is only an offset and must be paired with this value.
uint16_t fs() { return game::far_seg(); }
// Enemy records lie back to back, so slot e starts e record sizes after the table base. The sum is
// cut to 16 bits like any offset within a segment.
uint16_t at(int e, uint16_t f) { return uint16_t(gd::fd::enemies + gd::enemy_rec::size * e + f); }
uint16_t ship(uint16_t f) { return uint16_t(gd::fd::player_ship + f); }

// What the doubles saw, in call order.
std::vector<std::string> events;
// Which contacts the hit test reports.
bool hit_barrier, hit_ship, hit_pod_up, hit_pod_down;

// Valid on entry to a double only: the far return address takes the four bytes at SP, so argument
// 0 sits at SP + 4, argument 1 at SP + 6 and so on. After retf the frame is gone.
uint16_t arg(CpuState* cpu, int i) { return mem_read16(cpu->SS, uint16_t(cpu->SP + 4 + 2 * i)); }

// Stands in for the sprite hit test and answers from the four flags instead of the geometry. The
// contact is told from the arguments alone: b is the barrier sprite, or a is a pod 20 pixels above
// or below the ship. With the ship at y 100 those are y 80 and y 120. Whatever fits none of these
// is logged as a ship test.
void hit_test(CpuState* cpu) {
    const uint8_t a = uint8_t(arg(cpu, 0)), b = uint8_t(arg(cpu, 1));
    const int16_t ya = int16_t(arg(cpu, 3));
    // Read from memory at each call, so the pod rows follow the ship if a test moves it.
    const int16_t sy = int16_t(mem_read16(fs(), ship(gd::ship::y)));
    bool hit = false;
    std::string what;
    if (b == gd::spr::BARRIER)
        what = "barrier", hit = hit_barrier;
    else if (a == gd::spr::POD && ya == sy - 20)
        what = "pod_up", hit = hit_pod_up;
    else if (a == gd::spr::POD && ya == sy + 20)
        what = "pod_down", hit = hit_pod_down;
    else
        what = "ship", hit = hit_ship;
    EXPECT_EQ(arg(cpu, 6), 0);  // bounding boxes only
    events.push_back("test " + what);
    // The caller takes the result from AX, so it has to be set before the far return.
    cpu->AX = hit;
    recomp::retf(cpu);
}
void ship_hit(CpuState* cpu) {
    events.push_back("ship_hit");
    recomp::retf(cpu);
}
// Only the slot number is logged and no shot is created, so a test sees when an enemy fires but
// not what it fires.
void fire(CpuState* cpu) {
    events.push_back("fire " + std::to_string(arg(cpu, 0)));
    recomp::retf(cpu);
}
// Unlike the other doubles, this one logs the call and then runs the real routine, so its effects
// on the enemy record still take place. It has no retf of its own because the arguments and return
// address are left on the stack for that routine.
void explosion_end(CpuState* cpu) {
    events.push_back("end " + std::to_string(arg(cpu, 0)));
    f_0A90_1BD5(cpu);
}
void item_drop(CpuState* cpu) {
    events.push_back("drop " + std::to_string(arg(cpu, 0)));
    recomp::retf(cpu);
}

// Rows for patterns 3, 4 and 5. The last three columns are the age of the turn and the velocity
// after it: pattern 3 turns to (-4, -3) at age 40. The vertical part is mirrored for some lanes,
// so pattern 4 leaves with dy 3 in lane 2 but with dy -3 in lane 6.
const int16_t TURNS[3][6] = {{222, -4, 0, 40, -4, -3}, {222, -3, 0, 224, 0, 3}, {223, 0, 2, 225, 3, 0}};
// Rows for patterns 6, 7 and 8, with a second turn in the last three columns. Its first number is
// a gap counted from the first turn, not an age: pattern 7 turns at age 32 and again at 32 + 20 =
// 52, pattern 8 at 40 and at 40 + 48 = 88.
const int16_t TWO_TURNS[3][9] = {
    {222, -4, 0, 40, 3, 3, 16, -5, 0}, {222, -3, 2, 32, 0, -2, 20, 3, 3}, {222, -3, 0, 40, 0, 0, 48, 3, 0}};

// Each test fills enemy slots with put(), chooses contact results through the hit flags, runs
// frames with update() and then reads back the records and the event log. Because the neighbouring
// routines are doubles, the log shows both which calls the update made and in which order.
class EnemyUpdateTest : public MachineTest {
protected:
    // Also called by hand between the movement cases, so it must restore everything a case can
    // change. The log and the flags live at file scope and would otherwise carry over from one
    // test to the next.
    void SetUp() override {
        MachineTest::SetUp();
        events.clear();
        hit_barrier = hit_ship = hit_pod_up = hit_pod_down = false;
        register_double(0x0000, 0x2BB0, hit_test, "hit");
        register_double(0x0D81, 0x0562, ship_hit, "ship_hit");
        register_double(0x078E, 0x21A2, fire, "fire");
        register_double(0x0A90, 0x1BD5, explosion_end, "end");
        register_double(0x0D24, 0x0037, item_drop, "drop");
        register_recompiled();
        clib_register();  // abs for the compass
        const uint16_t ds = recomp::seg(gd::DGROUP_REL);
        set_clip_window(0, 319, 0, 199);
        // Both tables are stored row after row as 16-bit words. Row 1, column 3 of the first is
        // word 6 + 3 = 9, at byte 18, and holds 224.
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 6; ++c)
                mem_write16(ds, uint16_t(gd::dg::turn_patterns + 2 * (6 * r + c)), uint16_t(TURNS[r][c]));
            for (int c = 0; c < 9; ++c)
                mem_write16(ds, uint16_t(gd::dg::two_turn_patterns + 2 * (9 * r + c)), uint16_t(TWO_TURNS[r][c]));
        }
        mem_write8(ds, gd::dg::level_option, 5);
        // The update works with half sizes, so the common sprite reaches 8 pixels to each side and
        // 5 up and down. The culling limits below depend on these numbers.
        set_size(0x10, 16, 10);
        set_size(gd::spr::UPPER_ARM, 40, 12);
        set_size(gd::spr::UPPER_ARM + 1, 40, 12);
        // A shield above zero is needed for rams to count. The ship's place at (100, 100) is
        // assumed by the movement, mine and pod numbers below.
        mem_write16(fs(), ship(gd::ship::shield), 100);
        mem_write8(fs(), ship(gd::ship::sprite), 0x01);
        mem_write16(fs(), ship(gd::ship::x), 100);
        mem_write16(fs(), ship(gd::ship::y), 100);
    }
    void set_size(uint8_t sprite, uint16_t w, uint16_t h) {
        mem_write16(fs(), uint16_t(gd::sprite_record(sprite) + gd::sprite_rec::width), w);
        mem_write16(fs(), uint16_t(gd::sprite_record(sprite) + gd::sprite_rec::height), h);
    }
    // An enemy on sprite 0x10 (16 x 10) with fire code 0 unless given.
    void put(int e, int16_t hp, uint8_t type, uint16_t pattern, uint8_t param, int16_t x, int16_t y, int16_t dx = 0,
             int16_t dy = 0, uint8_t age = 0, uint8_t sprite = 0x10, uint8_t fire_code = 0) {
        // Every field the tests rely on is written, so a slot can be reused without leftovers from
        // the enemy before it.
        w(e, gd::enemy_rec::hp, hp);
        b(e, gd::enemy_rec::type, type);
        w(e, gd::enemy_rec::pattern, int16_t(pattern));
        b(e, gd::enemy_rec::param, param);
        w(e, gd::enemy_rec::x, x);
        w(e, gd::enemy_rec::y, y);
        w(e, gd::enemy_rec::dx, dx);
        w(e, gd::enemy_rec::dy, dy);
        b(e, gd::enemy_rec::age, age);
        b(e, gd::enemy_rec::sprite, sprite);
        b(e, gd::enemy_rec::fire_code, fire_code);
        // Cleared so that a flash of 1 found after an update must have been set by that update.
        b(e, gd::enemy_rec::flash, 0);
    }
    // With a value, w and b write a field, and without one they read it. Words come back signed,
    // which positions left of the window and negative velocities need, while bytes stay unsigned.
    static void w(int e, uint16_t f, int16_t v) { mem_write16(fs(), at(e, f), uint16_t(v)); }
    static void b(int e, uint16_t f, uint8_t v) { mem_write8(fs(), at(e, f), v); }
    static int16_t w(int e, uint16_t f) { return int16_t(mem_read16(fs(), at(e, f))); }
    static uint8_t b(int e, uint16_t f) { return mem_read8(fs(), at(e, f)); }
    // Runs one frame. The stack pointer must end where it began, which catches a double that
    // returns wrongly or a call whose arguments were not removed.
    void update() {
        const uint16_t sp = cpu.SP;
        call_guest(&cpu, 0x0A90, 0x003C);
        ASSERT_EQ(cpu.SP, sp);
    }
};

// Where a case changes velocity, the new one already moves the enemy in the same frame. In "two
// turns 7 lane 0 first" the velocity becomes (0, -2) and y goes from 87 to 85 at once.
TEST_F(EnemyUpdateTest, MovementStepByPattern) {
    // Each row gives the enemy's state before one update, then the outside inputs, then the state
    // expected afterwards in the fields that start with e.
    struct Case {
        const char* what;
        uint16_t pattern;
        // For the turning patterns param is the lane. The arm uses it as its state: 0 attached, 1
        // thrusting by 10 to the left, 2 returning by 14 to the right. Thrusting from x 5 gives -5
        // and state 2, and returning from 200 would give 214, so it stops at 210 and goes back to
        // state 0.
        uint8_t param, type, age, sprite;
        int16_t x, y, dx, dy;
        // Only the two mirror cases set keys. Bit 0x04 moves the enemy one pixel down and bit 0x08
        // one pixel up, while the stored dy stays 0.
        uint16_t keys;
        // The attached enemies take their place from the boss rather than from their velocity.
        // With the boss at (250, 60), pattern 0x13 lands at (250 - 4, 60 + 68) = (246, 128) and
        // the attached arm at x 250 - 40 = 210.
        int16_t boss_y;
        // The turns that depend on the ship differ by a pixel or so around it: pattern 4 turns at
        // x 99, left of the ship at 100, but flies on at x 150 until age 224 forces the turn.
        int16_t ex, ey, edx, edy;
        // Age normally goes up by one. In the grow-in pattern it counts down while param is set,
        // 10 to 9 for example, and when it reaches 4 param is cleared and age stays there.
        uint8_t eage, eparam;
    };
    // Ship at (100, 100); boss at (250, 60).
    const Case cases[] = {
        {"straight", 0, 3, 1, 0, 0x10, 200, 87, -5, 0, 0, 60, 195, 87, -5, 0, 1, 3},
        {"turn 4 lane 2, left of ship", 4, 2, 1, 5, 0x10, 99, 62, -3, 0, 0, 60, 99, 65, 0, 3, 6, 2},
        {"turn 4 lane 6, left of ship", 4, 6, 1, 5, 0x10, 99, 162, -3, 0, 0, 60, 99, 159, 0, -3, 6, 6},
        {"turn 4 right of ship", 4, 2, 1, 5, 0x10, 150, 62, -3, 0, 0, 60, 147, 62, -3, 0, 6, 2},
        {"turn 4 age limit", 4, 2, 1, 224, 0x10, 150, 62, -3, 0, 0, 60, 150, 65, 0, 3, 225, 2},
        {"turn 5 lane 5 above ship", 5, 5, 1, 5, 0x10, 100, 99, 0, -2, 0, 60, 103, 99, 3, 0, 6, 5},
        {"turn 5 lane 5 below ship", 5, 5, 1, 5, 0x10, 100, 150, 0, -2, 0, 60, 100, 148, 0, -2, 6, 5},
        {"turn 3 kept velocity", 3, 1, 1, 40, 0x10, 200, 87, -4, 0, 0, 60, 196, 84, -4, -3, 41, 1},
        {"two turns 7 lane 0 first", 7, 0, 1, 32, 0x10, 200, 87, -3, 2, 0, 60, 200, 85, 0, -2, 33, 0},
        {"two turns 7 lane 5 first", 7, 5, 1, 32, 0x10, 200, 87, -3, -2, 0, 60, 200, 89, 0, 2, 33, 5},
        {"two turns 7 lane 5 at the gap", 7, 5, 1, 51, 0x10, 200, 87, 0, 2, 0, 60, 200, 89, 0, 2, 52, 5},
        {"two turns 7 lane 5 second", 7, 5, 1, 52, 0x10, 200, 87, 0, 2, 0, 60, 203, 84, 3, -3, 53, 5},
        {"two turns 8 stop", 8, 1, 1, 40, 0x10, 200, 37, -3, 0, 0, 60, 200, 37, 0, 0, 41, 1},
        {"two turns 8 leave", 8, 1, 1, 88, 0x10, 200, 37, 0, 0, 0, 60, 203, 37, 3, 0, 89, 1},
        {"mirror up", 17, 0, 1, 0, 0x10, 200, 80, -4, 0, 0x04, 60, 196, 81, -4, 0, 1, 0},
        {"mirror down", 17, 0, 1, 0, 0x10, 200, 80, -4, 0, 0x08, 60, 196, 79, -4, 0, 1, 0},
        {"below boss", 0x13, 1, 0x25, 0, 0x10, 0, 0, 0, 0, 0, 60, 246, 128, 0, 0, 1, 1},
        {"arm attached", 18, 0, 0x1C, 0, gd::spr::UPPER_ARM + 1, 0, 0, 0, 0, 0, 60, 210, 88, 0, 0, 1, 0},
        {"arm sees the ship", 18, 0, 0x1B, 0, gd::spr::UPPER_ARM, 210, 32, 0, 0, 0, 104, 210, 32, 0, 0, 1, 1},
        {"arm thrusts", 18, 1, 0x1B, 0, gd::spr::UPPER_ARM, 50, 40, 0, 0, 0, 60, 40, 44, 0, 0, 1, 1},
        {"arm turns back", 18, 1, 0x1C, 0, gd::spr::UPPER_ARM + 1, 5, 90, 0, 0, 0, 60, -5, 86, 0, 0, 1, 2},
        {"arm returns", 18, 2, 0x1B, 0, gd::spr::UPPER_ARM, 100, 60, 0, 0, 0, 60, 114, 56, 0, 0, 1, 2},
        {"arm home", 18, 2, 0x1B, 0, gd::spr::UPPER_ARM, 200, 60, 0, 0, 0, 60, 210, 56, 0, 0, 1, 0},
        {"grow-in entering", 10, 0x44, 1, 10, 0x10, 300, 87, 0, 0, 0, 60, 298, 87, -2, 0, 9, 0x44},
        {"grow-in entered", 10, 0x44, 1, 5, 0x10, 300, 87, 0, 0, 0, 60, 295, 87, -5, 0, 4, 0},
        {"grow-in settled", 10, 0, 1, 4, 0x10, 300, 87, 0, 0, 0, 60, 294, 87, -6, 0, 4, 0},
        {"grow-in type 0x24", 10, 0x44, 0x24, 7, 0x10, 250, 170, 0, -1, 0, 60, 247, 168, -3, -2, 6, 0x44},
        {"homing on course", 9, 0, 1, 0, 0x10, 200, 100, -5, 0, 0, 60, 197, 100, -3, 0, 1, 0},
        {"homing 15 to 0 turns through 14", 9, 0, 1, 0, 0x10, 100, 50, 1, 2, 0, 60, 102, 52, 2, 2, 1, 0},
        {"homing turns one step", 9, 0, 1, 0, 0x10, 200, 100, 0, 5, 0, 60, 199, 102, -1, 2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from a fresh machine, so that velocity, lane or boss position from the
        // previous row cannot decide the result. The boss, keys and enemy have to be written after
        // it.
        SetUp();
        // The boss is addressed with the enemy field offsets because its record has x and y in the
        // same places.
        mem_write16(fs(), gd::fd::boss + gd::enemy_rec::x, 250);
        mem_write16(fs(), gd::fd::boss + gd::enemy_rec::y, uint16_t(c.boss_y));
        mem_write16(fs(), gd::fd::key_bits, c.keys);
        put(2, 5, c.type, c.pattern, c.param, c.x, c.y, c.dx, c.dy, c.age, c.sprite);
        update();
        EXPECT_EQ(w(2, gd::enemy_rec::x), c.ex);
        EXPECT_EQ(w(2, gd::enemy_rec::y), c.ey);
        EXPECT_EQ(w(2, gd::enemy_rec::dx), c.edx);
        EXPECT_EQ(w(2, gd::enemy_rec::dy), c.edy);
        EXPECT_EQ(b(2, gd::enemy_rec::age), c.eage);
        EXPECT_EQ(b(2, gd::enemy_rec::param), c.eparam);
    }
}

TEST_F(EnemyUpdateTest, PathsShowTheirPointsThenLoopOrEnd) {
    // Record 1 (pattern 12) and record 3 (pattern 14): five points each, x
    // 10, 20, ... and y 50, 51, ...; record 1 loops.
    const uint16_t xs = 0x5000, ys = 0x5100;
    // Point k is (10 * (k + 1), 50 + k), so x alone tells which point an enemy is on.
    for (int k = 0; k < 5; ++k) {
        mem_write16(fs(), uint16_t(xs + 2 * k), uint16_t(10 * (k + 1)));
        mem_write16(fs(), uint16_t(ys + 2 * k), uint16_t(50 + k));
    }
    for (int r : {1, 3}) {
        const uint16_t rec = uint16_t(gd::fd::enemy_paths + gd::enemy_path::size * r);
        // The low bits hold the number of points, five in both records, and bit 0x80 makes the
        // path start over.
        mem_write8(fs(), rec, r == 1 ? 0x85 : 0x05);
        game::write_far(fs(), uint16_t(rec + gd::enemy_path::xs), {xs, fs()});
        game::write_far(fs(), uint16_t(rec + gd::enemy_path::ys), {ys, fs()});
    }
    put(0, 5, 1, 12, 0, 10, 50, 7, 7);  // the velocity is not applied to paths
    put(1, 5, 1, 14, 0, 10, 50, 7, 7);
    // The point shown after each update, counted from 0. The enemy is placed on point 0, so the
    // first update already shows point 1. The last point is held for two frames before the loop
    // returns to point 0.
    const int loop_points[] = {1, 2, 3, 4, 4, 0, 1, 2};
    for (int n = 0; n < 8; ++n) {
        SCOPED_TRACE(n);
        update();
        EXPECT_EQ(w(0, gd::enemy_rec::x), 10 * (loop_points[n] + 1));
        EXPECT_EQ(w(0, gd::enemy_rec::y), 50 + loop_points[n]);
        // The path without a loop frees its enemy in the fifth update, the same one in which the
        // looping path holds its last point a second time.
        EXPECT_EQ(w(1, gd::enemy_rec::hp), n < 4 ? 5 : 0);
        if (n < 4) {
            EXPECT_EQ(w(1, gd::enemy_rec::x), 10 * (n + 2));
        }
    }
}

// An enemy stays as long as its box touches the window's last row or column. At x 327 the left
// edge is 327 - 8 = 319 and it stays, at 328 the edge is 320 and it goes. At y -5 the lower edge
// is 0, at -6 it is -1.
TEST_F(EnemyUpdateTest, CullingAtTheClipWindow) {
    struct Case {
        uint16_t pattern;
        int16_t x, y;
        bool culled;
    };
    // Sprite 0x10 is 16 x 10: hw 8, hh 5; the window is 0..319 x 0..199.
    const Case cases[] = {
        {0, 327, 100, false},    {0, 328, 100, true},    {0, -8, 100, false},  {0, -9, 100, true},
        {0, 100, -5, false},     {0, 100, -6, true},     {0, 100, 204, false}, {0, 100, 205, true},
        {0x13, 400, 400, false}, {0x33, 400, 400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << " at " << c.x << "," << c.y);
        // Puts the boss where the below-boss pattern will place the enemy at exactly the case's
        // position. Pattern 0x13 then survives at (400, 400), while 0x33, which has the same low
        // five bits, is culled, so the exemption needs the whole value.
        mem_write16(fs(), gd::fd::boss + gd::enemy_rec::x, uint16_t(c.x + 4));
        mem_write16(fs(), gd::fd::boss + gd::enemy_rec::y, uint16_t(c.y - 68));
        put(6, 5, 1, c.pattern, 0, c.x, c.y);
        put(7, gd::hp::SPENT + 5, 1, c.pattern, 0, c.x, c.y, 0, 0, 0, 0x10);  // exploding enemies are culled too
        update();
        EXPECT_EQ(w(6, gd::enemy_rec::hp), c.culled ? 0 : 5);
        // An exploding enemy that is not culled still loses one step of its countdown in the same
        // frame, from 5 above SPENT to 4.
        EXPECT_EQ(w(7, gd::enemy_rec::hp), c.culled ? 0 : gd::hp::SPENT + 4);
    }
}

// The hp field doubles as the explosion timer: values above SPENT count down by one per update,
// and reaching the end hands the slot over to the large explosion.
TEST_F(EnemyUpdateTest, ExplosionCountdownEndsInTheFourthUpdate) {
    put(3, gd::hp::EXPLODING, 0x20, 0x20, 0, 100, 50, 0, 0, 0, gd::spr::EXPLOSION);
    set_size(gd::spr::EXPLOSION, 16, 16);
    set_size(gd::spr::LARGE_EXPLOSION, 32, 32);
    for (int n = 1; n <= 3; ++n) {
        update();
        EXPECT_EQ(w(3, gd::enemy_rec::hp), gd::hp::EXPLODING - n);
    }
    EXPECT_TRUE(events.empty());  // exploding: no fire, no contact tests
    // The fourth update ends the countdown. Since the end routine really runs here, the record
    // changes to the large explosion's hp and sprite.
    update();
    EXPECT_EQ(w(3, gd::enemy_rec::hp), gd::hp::LARGE_EXPLOSION);
    EXPECT_EQ(b(3, gd::enemy_rec::sprite), gd::spr::LARGE_EXPLOSION);
    // The end routine comes before the drop, and both receive the slot number.
    EXPECT_EQ(events, (std::vector<std::string>{"end 3", "drop 3"}));
    // A free slot and one freed by the end of its countdown do not move.
    put(4, gd::hp::SPENT, 0x05, 0, 0, 100, 50, -5, 0);
    put(5, 0, 0x05, 0, 0, 100, 50, -5, 0);
    // Slot 4 goes from SPENT to 0 without moving or ageing, although its velocity is -5. Slot 5 is
    // free already and is skipped.
    update();
    EXPECT_EQ(w(4, gd::enemy_rec::hp), 0);
    EXPECT_EQ(w(4, gd::enemy_rec::x), 100);
    EXPECT_EQ(w(5, gd::enemy_rec::x), 100);
    EXPECT_EQ(b(4, gd::enemy_rec::age), 0);
}

// Compares the complete log of 300 frames, so a shot too many, one missing or one in the wrong
// frame all fail the test.
TEST_F(EnemyUpdateTest, FireAgesByLevelStageAndType) {
    struct Case {
        uint8_t level, stage, type;
    };
    const Case cases[] = {{5, 0, 0x05}, {5, 3, 0x05}, {3, 0, 0x05}, {7, 5, 0x05},
                          {3, 0, 0x21}, {7, 2, 0x21}, {3, 0, 0xA1}, {5, 0, 0x22}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << int(c.level) << " stage " << int(c.stage) << " type "
                                        << int(c.type));
        events.clear();
        mem_write8(recomp::seg(gd::DGROUP_REL), gd::dg::level_option, c.level);
        mem_write8(fs(), gd::fd::stage_index, c.stage);
        put(9, 5, c.type, 0, 0, 100, 150, 0, 0, 0, 0x10, 1);
        std::vector<std::string> expected;
        // The firing interval is 15 frames per level, shortened by 15 from stage 3 on. Level 5
        // gives 75, so shots fall at ages 10, 85, 160 and 235, and at stage 3 the interval is 60.
        const int d = c.level * 15 - (c.stage >= 3 ? 15 : 0);
        for (int n = 1; n <= 300; ++n) {
            // Age is a byte and wraps after 255, which is why the run is longer than 256 frames:
            // age 10 comes round again in frame 266 and fires once more.
            const int age = n % 256;
            // Type 0x21 has its own rule, firing at ages 1, 4, 7 and so on at level 3. Types 0xA1
            // and 0x22 never fire here, so neither a set high bit nor a larger type may be taken
            // for 0x21.
            const bool fires = c.type < 0x21 ? age % d == 10 : c.type == 0x21 && age % c.level == 1;
            // In a frame with a shot, the shot comes before the contact test.
            if (fires) expected.push_back("fire 9");
            expected.push_back("test ship");
        }
        for (int n = 0; n < 300; ++n) update();
        EXPECT_EQ(events, expected);
    }
}

TEST_F(EnemyUpdateTest, MineDetonatesWithinThirtyPixels) {
    for (int16_t off : {-29, 29}) {
        SCOPED_TRACE(off);
        events.clear();
        mem_write32(fs(), gd::fd::score, 0);
        hit_ship = false;
        // The mine is 80 pixels above the ship, so only the horizontal distance of 29 can set it
        // off.
        put(1, 5, 0x0D, 0, 0, int16_t(100 + off), 20, 0, 0, 0, 0x10, 5);
        for (int n = 1; n <= 4; ++n) {
            update();
            EXPECT_EQ(w(1, gd::enemy_rec::hp), 5 - n);
            EXPECT_EQ(b(1, gd::enemy_rec::flash), 1);
            // Each step of the fuse scores 50, not just the final destruction.
            EXPECT_EQ(mem_read32(fs(), gd::fd::score), 50u * n);
        }
        // The first four frames logged contact tests, which would hide what the fifth frame does.
        events.clear();
        hit_ship = true;  // in the fifth frame it also touches the ship
        update();
        EXPECT_EQ(w(1, gd::enemy_rec::hp), gd::hp::EXPLODING);
        EXPECT_EQ(mem_read32(fs(), gd::fd::score), 300u);         // five steps and the destruction
        EXPECT_EQ(events, (std::vector<std::string>{"fire 1"}));  // exploding: no ram this frame
    }
    // The limit is strict: at exactly 30 pixels nothing happens, even with the mine level with the
    // ship.
    for (int16_t off : {-30, 30}) {
        SCOPED_TRACE(off);
        put(1, 5, 0x0D, 0, 0, int16_t(100 + off), 100, 0, 0, 0, 0x10, 6);
        hit_ship = false;
        update();
        EXPECT_EQ(w(1, gd::enemy_rec::hp), 5);
    }
}

// The ship flag is set as well, so the two frames without a ship test prove that a barrier contact
// takes the place of the ram.
TEST_F(EnemyUpdateTest, BarrierTakesTheContactUntilUsedUp) {
    hit_barrier = hit_ship = true;
    mem_write8(fs(), ship(gd::ship::barrier), 2);
    put(0, 5, 0x05, 0, 0, 100, 100, 0, 0, 0, 0x10, 0);
    update();
    EXPECT_EQ(w(0, gd::enemy_rec::hp), 4);
    EXPECT_EQ(b(0, gd::enemy_rec::flash), 1);
    // A hit takes one from the count and sets bit 0x80: 2 becomes 1 with the bit, 0x81, and then
    // 0x80. A count of 0 means no barrier even though the bit remains.
    EXPECT_EQ(mem_read8(fs(), ship(gd::ship::barrier)), 0x81);
    update();
    EXPECT_EQ(w(0, gd::enemy_rec::hp), 3);
    EXPECT_EQ(mem_read8(fs(), ship(gd::ship::barrier)), 0x80);
    EXPECT_EQ(events, (std::vector<std::string>{"test barrier", "test barrier"}));
    events.clear();
    update();  // the barrier is used up: the ship itself is rammed
    EXPECT_EQ(events, (std::vector<std::string>{"test ship", "ship_hit"}));
    EXPECT_EQ(w(0, gd::enemy_rec::hp), gd::hp::EXPLODING);
}

// A ram by the ship or a pod costs the enemy 10 hp. With 10 it explodes and with 11 it keeps 1,
// while a hit by both ship and pod takes 25 down to 5.
TEST_F(EnemyUpdateTest, RamsByShipAndPods) {
    struct Case {
        const char* what;
        // A ship with no shield left, or one whose shield has reached SPENT, is still tested for
        // contact, but the hit has no effect on either side.
        int16_t hp, shield;
        // A hit by the upper pod ends the pod tests, so with both flags set an enemy of 15 keeps 5
        // instead of losing 20. The last flag says whether pods are fitted, and without them they
        // are not tested at all.
        bool ship, pod_up, pod_down, pods;
        int16_t ehp;
        // Only the ship's ram sets the flash; damage from a pod leaves it at 0.
        uint8_t eflash;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"ship rams 10", 10, 100, true, false, false, false, gd::hp::EXPLODING, 0, {"test ship", "ship_hit"}},
        {"ship rams 11", 11, 100, true, false, false, false, 1, 1, {"test ship", "ship_hit"}},
        {"ship without shield", 11, 0, true, false, false, false, 11, 0, {"test ship"}},
        {"ship dying", 11, gd::hp::SPENT, true, false, false, false, 11, 0, {"test ship"}},
        {"both pods", 15, 100, false, true, true, true, 5, 0, {"test ship", "test pod_up"}},
        {"lower pod",
         10,
         100,
         false,
         false,
         true,
         true,
         gd::hp::EXPLODING,
         0,
         {"test ship", "test pod_up", "test pod_down"}},
        {"pods not fitted", 15, 100, false, true, true, false, 15, 0, {"test ship"}},
        {"ship and pod", 25, 100, true, true, false, true, 5, 1, {"test ship", "ship_hit", "test pod_up"}},
        {"ship destroys, pod skipped",
         8,
         100,
         true,
         true,
         false,
         true,
         gd::hp::EXPLODING,
         0,
         {"test ship", "ship_hit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        mem_write32(fs(), gd::fd::score, 0);
        hit_ship = c.ship, hit_pod_up = c.pod_up, hit_pod_down = c.pod_down;
        mem_write16(fs(), ship(gd::ship::shield), uint16_t(c.shield));
        mem_write8(fs(), ship(gd::ship::pods), c.pods);
        // Fire code 1 could fire, but age 1 after the update is not a firing age, so the log holds
        // contacts only.
        put(12, c.hp, 0x05, 0, 0, 110, 100, 0, 0, 0, 0x10, 1);
        update();
        EXPECT_EQ(w(12, gd::enemy_rec::hp), c.ehp);
        EXPECT_EQ(b(12, gd::enemy_rec::flash), c.eflash);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(mem_read32(fs(), gd::fd::score),
                  c.ehp == gd::hp::EXPLODING ? 50u : 0u);  // rams score only by destruction
    }
}

TEST_F(EnemyUpdateTest, EnteringAndExplodingEnemiesNeitherFireNorCollide) {
    // Both contacts would succeed if they were tested, so an empty log means that no test was
    // made.
    hit_ship = hit_barrier = true;
    mem_write8(fs(), ship(gd::ship::pods), 1);
    put(0, 5, 0x0D, 10, 0x44, 110, 100, 0, 0, 20, 0x10, 5);              // entering mine within range of the ship
    put(1, gd::hp::SPENT + 10, 0x05, 0, 0, 100, 100, 0, 0, 9, 0x10, 1);  // exploding, age 10 (a fire age) after the
                                                                         // increment
    mem_write8(recomp::seg(gd::DGROUP_REL), gd::dg::level_option, 5);
    update();
    EXPECT_TRUE(events.empty());
    // The explosion keeps counting down while firing and contact are held back.
    EXPECT_EQ(w(1, gd::enemy_rec::hp), gd::hp::SPENT + 9);
}

}  // namespace
