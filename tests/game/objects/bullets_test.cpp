// Enemy bullets: the spawn, the fire patterns by fire code (through the real
// compass, direction finder and free-slot finder), the flight in hundredths
// of a pixel, removal at the clip window, and the hits on the barrier, the
// ship and the option pods (with a bounding-box double for the hit test and
// logging doubles for the two ship routines).
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "game/routines.h"
#include "image/game_data.h"
#include "image/object_states.h"
#include "image/sprites.h"
#include "runtime/calls/recomp.h"
#include "runtime/clib/clib.h"
#include "support/machine.h"

namespace sr = gd::shot_rec;
namespace sh = gd::ship;
namespace spr = gd::spr;

namespace {
// One call of a double as it was logged. The defaulted equality lets a test compare a whole log,
// names and arguments, with an expected list in one check.
struct Call {
    std::string name;
    std::vector<int16_t> args;
    bool operator==(const Call&) const = default;
};
// Shared by all doubles, which are plain functions and have no fixture to write to. SetUp clears
// it, so each test sees only its own calls.
std::vector<Call> calls;

// Segment of the bullet table, the ship, the enemies, the boss and the sprite records; the offsets
// in these tests are all read and written against it.
uint16_t fseg() { return recomp::seg(gd::FAR_DATA_REL); }

// Arguments are kept as signed words, so a coordinate left of or above the screen shows as
// negative. A double calls this before its far return, while the arguments are still on the guest
// stack.
void log_call(CpuState* cpu, const char* name, int nargs) {
    Call c{name, {}};
    for (int i = 0; i < nargs; ++i) c.args.push_back(int16_t(recomp::arg(cpu, i)));
    calls.push_back(c);
}

// Just the low byte of the sprite argument picks the record.
int sprite_size(uint16_t sprite, uint16_t field) {
    return mem_read16(fseg(), uint16_t(gd::sprite_record(uint8_t(sprite)) + field));
}

// Boxes of the two sprites overlap.
void box_hit(CpuState* cpu) {
    // Seven arguments are logged although the box test reads six; the last one is checked through
    // the log alone.
    log_call(cpu, "hit", 7);
    const int a = recomp::arg(cpu, 0), b = recomp::arg(cpu, 1);
    const int dx = std::abs(int16_t(recomp::arg(cpu, 2)) - int16_t(recomp::arg(cpu, 4)));
    const int dy = std::abs(int16_t(recomp::arg(cpu, 3)) - int16_t(recomp::arg(cpu, 5)));
    // Positions count as box centres. Comparing twice the distance with the sum of the sizes
    // avoids halving, and boxes that merely touch do not hit: a 4 wide shot and a 32 wide ship
    // overlap at a distance of 17 (34 < 36) but not at 18.
    cpu->AX = 2 * dx < sprite_size(a, gd::sprite_rec::width) + sprite_size(b, gd::sprite_rec::width) &&
              2 * dy < sprite_size(a, gd::sprite_rec::height) + sprite_size(b, gd::sprite_rec::height);
    // A double stands in for a far routine, so it has to take the far return address off the guest
    // stack itself; otherwise the stack check in run() fails.
    recomp::retf(cpu);
}
// Logs and returns without touching the ship record, so what a test sees in the bullet afterwards
// is the work of the bullet code alone.
void ship_destroyed(CpuState* cpu) {
    log_call(cpu, "destroyed", 0);
    recomp::retf(cpu);
}
void ship_hit(CpuState* cpu) {
    log_call(cpu, "ship_hit", 0);
    recomp::retf(cpu);
}

// Direction d: 0 down, 4 left, 8 up, 12 right, clockwise on the screen.
int16_t vec_x(int d) { return int16_t(std::lround(-300 * std::sin(d * M_PI / 8))); }
// The vector is 300 long, three pixels in hundredths, and y grows downward. Direction 0 gives (0,
// 300), 2 gives (-212, 212), 4 gives (-300, 0).
int16_t vec_y(int d) { return int16_t(std::lround(300 * std::cos(d * M_PI / 8))); }

// Fixture with fixed sprite sizes, a 320 by 200 window and the ship at (100, 100), plus helpers
// that read and write the game's records directly in guest memory.
class BulletTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        calls.clear();
        clib_register();
        register_double(0x0000, 0x2BB0, box_hit, "hit");
        register_double(0x0D81, 0x0514, ship_destroyed, "destroyed");
        register_double(0x0D81, 0x0562, ship_hit, "ship_hit");
        register_recompiled();
        // Both upper bounds belong to the window: a bullet at x 320 or y 200 still flies on.
        set_clip_window(0, 320, 0, 200);
        // The hit cases depend on these sizes. A small shot hits within 18 by 12 pixels of the
        // ship, 12 by 22 of the barrier and 6 by 6 of a pod, all exclusive. The heavy shot is 60
        // high so that it can reach both pods at once.
        set_size(spr::SMALL_SHOT, 4, 4);
        set_size(spr::HEAVY_SHOT, 8, 60);
        set_size(spr::SHIP_LEVEL, 32, 20);
        set_size(spr::BARRIER, 20, 40);
        set_size(spr::POD, 8, 8);
        set_ship8(sh::sprite, spr::SHIP_LEVEL);
        set_ship16(sh::x, 100);
        set_ship16(sh::y, 100);
    }
    void set_size(uint8_t sprite, uint16_t w, uint16_t h) {
        mem_write16(fseg(), uint16_t(gd::sprite_record(sprite) + gd::sprite_rec::width), w);
        mem_write16(fseg(), uint16_t(gd::sprite_record(sprite) + gd::sprite_rec::height), h);
    }
    // Calls a bullet routine by its offset in segment 0x078E. The routine leaves its arguments on
    // the stack, so they are dropped here, two bytes each, before SP is compared. A failed ASSERT
    // ends only this helper, and the test itself goes on.
    void run(uint16_t off, std::initializer_list<uint16_t> args = {}) {
        const uint16_t sp = cpu.SP;
        push_args(&cpu, args);
        call_guest(&cpu, 0x078E, off);
        cpu.SP = uint16_t(cpu.SP + 2 * args.size());
        ASSERT_EQ(cpu.SP, sp);
    }
    // One frame step over the whole bullet table: clipping, flight and hits.
    void update() { run(0x2619); }
    // Guest offset of field f in slot i. The index is not checked and must stay within 0 to 31.
    uint16_t slot(int i, uint16_t f) const { return uint16_t(gd::fd::enemy_bullets + sr::size * i + f); }
    int16_t b16(int i, uint16_t f) const { return int16_t(mem_read16(fseg(), slot(i, f))); }
    uint8_t b8(int i, uint16_t f) const { return mem_read8(fseg(), slot(i, f)); }
    void set_b16(int i, uint16_t f, int16_t v) { mem_write16(fseg(), slot(i, f), uint16_t(v)); }
    void set_b8(int i, uint16_t f, uint8_t v) { mem_write8(fseg(), slot(i, f), v); }
    void set_ship8(uint16_t f, uint8_t v) { mem_write8(fseg(), uint16_t(gd::fd::player_ship + f), v); }
    void set_ship16(uint16_t f, int16_t v) { mem_write16(fseg(), uint16_t(gd::fd::player_ship + f), uint16_t(v)); }
    uint8_t ship8(uint16_t f) const { return mem_read8(fseg(), uint16_t(gd::fd::player_ship + f)); }

    // A live bullet at rest in slot i, its fixed-point position matching.
    void place(int i, int16_t hp, uint8_t sprite, int16_t x, int16_t y, int16_t dx = 0, int16_t dy = 0,
               uint8_t kind = 0) {
        set_b16(i, sr::hp, hp);
        set_b8(i, sr::sprite, sprite);
        set_b8(i, sr::kind, kind);
        set_b16(i, sr::x, x);
        set_b16(i, sr::y, y);
        // Hundredths fit a signed word up to pixel 327; beyond that they wrap. The param field is
        // left as it was.
        set_b16(i, sr::fx, int16_t(x * 100));
        set_b16(i, sr::fy, int16_t(y * 100));
        set_b16(i, sr::dx, dx);
        set_b16(i, sr::dy, dy);
    }
    // Occupies the slots from first to 31 and does not touch those below, so in a fresh table
    // exactly the first slots stay free.
    void fill_from(int first) {
        for (int i = first; i < 32; ++i) place(i, 1, spr::SMALL_SHOT, 50, 50);
    }
    // Record 3 is the default because the tests pass index 3 to the fire routine at 0x21A2.
    void enemy(uint8_t code, uint8_t sprite, int16_t x, int16_t y, int e = 3) {
        const uint16_t at = uint16_t(gd::fd::enemies + gd::enemy_rec::size * e);
        mem_write16(fseg(), at, 5);
        mem_write8(fseg(), uint16_t(at + gd::enemy_rec::fire_code), code);
        mem_write8(fseg(), uint16_t(at + gd::enemy_rec::sprite), sprite);
        mem_write16(fseg(), uint16_t(at + gd::enemy_rec::x), uint16_t(x));
        mem_write16(fseg(), uint16_t(at + gd::enemy_rec::y), uint16_t(y));
    }
};

// What one spawned bullet must hold.
struct Want {
    // Direction before reduction modulo 16, so a pattern around aim 15 can list its neighbour as
    // 16.
    int dir;
    int16_t hp;
    uint8_t sprite;
    // Offset from the enemy's position in pixels, and the factor applied to the 300-long direction
    // vector.
    int16_t dxoff, dyoff, speed;
};

struct PatternCase {
    const char* what;
    // The enemy sprite matters for code 9, where the animation frame turns the burst.
    uint8_t code, enemy_sprite;
    int16_t ship_dx, ship_dy;   // the ship relative to the enemy
    std::vector<Want> bullets;  // in spawn order, from slot 31 down
};

// Makes a failing case print its label instead of its raw bytes.
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.what; }

// The using declarations turn the protected readers public, because expect_bullet is a free
// function and could not call them otherwise.
class FirePattern : public BulletTest, public ::testing::WithParamInterface<PatternCase> {
public:
    using BulletTest::b16;
    using BulletTest::b8;
};

// Checks one slot against its Want. (x, y) is the enemy's position, and kind is the fire code,
// which the spawn stores in the bullet.
void expect_bullet(const FirePattern* t, int i, const Want& w, uint8_t kind, int16_t x, int16_t y) {
    SCOPED_TRACE("slot " + std::to_string(i));
    const int16_t bx = int16_t(x + w.dxoff), by = int16_t(y + w.dyoff);
    EXPECT_EQ(t->b16(i, sr::hp), w.hp);
    EXPECT_EQ(t->b8(i, sr::sprite), w.sprite);
    EXPECT_EQ(t->b8(i, sr::kind), kind);
    EXPECT_EQ(t->b16(i, sr::x), bx);
    EXPECT_EQ(t->b16(i, sr::y), by);
    // The fixed-point position has to start at exactly the pixel position, since the flight works
    // on the hundredths and derives the pixels from them.
    EXPECT_EQ(t->b16(i, sr::fx), int16_t(bx * 100));
    EXPECT_EQ(t->b16(i, sr::fy), int16_t(by * 100));
    EXPECT_EQ(t->b16(i, sr::param), 0);
    // The C++ remainder keeps the sign, so 16 is added before the second one: 16 becomes 0 and -1
    // becomes 15.
    const int d = (w.dir % 16 + 16) % 16;
    // The rounded vector is multiplied, not the exact one. Direction 3 at speed 5 gives 5 * -277 =
    // -1385, where rounding last would give -1386.
    EXPECT_EQ(t->b16(i, sr::dx), int16_t(vec_x(d) * w.speed)) << "dir " << w.dir;
    EXPECT_EQ(t->b16(i, sr::dy), int16_t(vec_y(d) * w.speed)) << "dir " << w.dir;
}

TEST_P(FirePattern, SpawnsTheBulletsOfTheFireCodeFromTheTopDown) {
    const PatternCase& c = GetParam();
    const int16_t x = 150, y = 90;
    enemy(c.code, c.enemy_sprite, x, y);
    set_ship16(sh::x, int16_t(x + c.ship_dx));
    set_ship16(sh::y, int16_t(y + c.ship_dy));
    set_b16(10, sr::param, 77);  // a slot before the pattern is left alone
    run(0x21A2, {3});
    const int n = int(c.bullets.size());
    for (int k = 0; k < n; ++k) expect_bullet(this, 31 - k, c.bullets[size_t(k)], c.code, x, y);
    // The free-slot search runs from slot 31 down, so all slots below the pattern must still be
    // free. The largest pattern, the ring, ends at slot 16.
    for (int i = 0; i < 32 - n; ++i) EXPECT_EQ(b16(i, sr::hp), 0) << "slot " << i;
    EXPECT_EQ(b16(10, sr::param), 77);
}

// One shot for each of the 16 directions in rising order, so direction 0 lands in slot 31 and
// direction 15 in slot 16.
std::vector<Want> ring() {
    std::vector<Want> r;
    for (int d = 0; d < 16; ++d) r.push_back({d, 1, spr::SMALL_SHOT, 0, 0, 2});
    return r;
}

// Codes 3 and 7 shoot to the left wherever the ship is. The three-way shot spawns its centre
// first, then aim + 1, then aim - 1. The burst starts at the enemy's sprite number less 12 and
// goes on in steps of 4: frame 14 gives 2, 6, 10, 14.
INSTANTIATE_TEST_SUITE_P(
    Codes, FirePattern,
    ::testing::Values(
        PatternCase{"aimed right", 0, 0, 100, 0, {{12, 1, spr::SMALL_SHOT, 0, 0, 2}}},
        PatternCase{"accelerating aimed shot, ship below", 1, 0, 0, 50, {{0, 1, spr::SMALL_SHOT, 0, 0, 2}}},
        PatternCase{"aimed up-left", 2, 0, -40, -40, {{6, 1, spr::SMALL_SHOT, 0, 0, 2}}},
        PatternCase{"heavy shot ignores the ship", 3, 0, 0, 50, {{4, 80, spr::HEAVY_SHOT, 0, 0, 7}}},
        PatternCase{"aimed left", 4, 0, -100, 0, {{4, 1, spr::SMALL_SHOT, 0, 0, 2}}},
        PatternCase{"ring", 5, 0, 100, 0, ring()},
        PatternCase{
            "three-way around aim 0",
            6,
            0,
            0,
            50,
            {{0, 2, spr::SMALL_SHOT, 0, 0, 2}, {1, 2, spr::SMALL_SHOT, 0, 0, 2}, {15, 2, spr::SMALL_SHOT, 0, 0, 2}}},
        PatternCase{
            "three-way around aim 15",
            6,
            0,
            10,
            20,
            {{15, 2, spr::SMALL_SHOT, 0, 0, 2}, {16, 2, spr::SMALL_SHOT, 0, 0, 2}, {14, 2, spr::SMALL_SHOT, 0, 0, 2}}},
        PatternCase{"six shots",
                    7,
                    0,
                    100,
                    0,
                    {{3, 2, spr::EDGE_SHOT, 0, 0, 5},
                     {4, 2, spr::EDGE_SHOT, 0, 0, 5},
                     {5, 2, spr::EDGE_SHOT, 0, 0, 5},
                     {3, 2, spr::EDGE_SHOT, -10, 5, 2},
                     {4, 2, spr::EDGE_SHOT, -10, 0, 2},
                     {5, 2, spr::EDGE_SHOT, -10, 5, 2}}},
        PatternCase{"code 8 fires nothing", 8, 0, 100, 0, {}},
        PatternCase{"burst on frame 12",
                    9,
                    12,
                    100,
                    0,
                    {{0, 1, spr::ROUND_SHOT, 0, 0, 3},
                     {4, 1, spr::ROUND_SHOT, 0, 0, 3},
                     {8, 1, spr::ROUND_SHOT, 0, 0, 3},
                     {12, 1, spr::ROUND_SHOT, 0, 0, 3}}},
        PatternCase{"burst on frame 14",
                    9,
                    14,
                    100,
                    0,
                    {{2, 1, spr::ROUND_SHOT, 0, 0, 3},
                     {6, 1, spr::ROUND_SHOT, 0, 0, 3},
                     {10, 1, spr::ROUND_SHOT, 0, 0, 3},
                     {14, 1, spr::ROUND_SHOT, 0, 0, 3}}},
        PatternCase{"code 10 fires nothing", 10, 0, 100, 0, {}},
        PatternCase{"code 14 fires nothing", 14, 0, 100, 0, {}}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(BulletTest, AFullTableTakesNoBulletAndIsLeftAsItWas) {
    fill_from(0);
    std::vector<uint8_t> before;
    // The whole table is copied byte by byte, so a stray write to any field of an occupied slot
    // shows up, not just a changed hp.
    for (uint16_t o = 0; o < 32 * sr::size; ++o)
        before.push_back(mem_read8(fseg(), uint16_t(gd::fd::enemy_bullets + o)));
    for (uint8_t code : {0, 3, 5, 6, 7, 9}) {
        enemy(code, 12, 150, 90);
        run(0x21A2, {3});
    }
    for (uint16_t o = 0; o < 32 * sr::size; ++o)
        ASSERT_EQ(mem_read8(fseg(), uint16_t(gd::fd::enemy_bullets + o)), before[o]) << "byte " << o;
}

// The free slots are scattered to show that the ring takes them from the top down and simply drops
// the shots that find no slot: directions 0 to 4 go to 31, 20, 8, 7 and 2.
TEST_F(BulletTest, ARingWithFiveFreeSlotsKeepsItsFirstFiveDirections) {
    fill_from(0);
    for (int i : {2, 7, 8, 20, 31}) set_b16(i, sr::hp, 0);
    enemy(5, 0, 150, 90);
    run(0x21A2, {3});
    const int slots[] = {31, 20, 8, 7, 2};
    for (int d = 0; d < 5; ++d) {
        EXPECT_EQ(b16(slots[d], sr::hp), 1);
        EXPECT_EQ(b16(slots[d], sr::dx), int16_t(2 * vec_x(d))) << d;
        EXPECT_EQ(b16(slots[d], sr::dy), int16_t(2 * vec_y(d))) << d;
        EXPECT_EQ(b16(slots[d], sr::x), 150);
    }
}

// A burst fires four shots but asks for eight free slots. With seven it fires nothing at all, not
// a partial burst.
TEST_F(BulletTest, TheBurstNeedsEightFreeSlots) {
    fill_from(7);  // seven free: slots 0..6
    enemy(9, 13, 150, 90);
    run(0x21A2, {3});
    for (int i = 0; i < 7; ++i) EXPECT_EQ(b16(i, sr::hp), 0);
    set_b16(7, sr::hp, 0);  // eight free: slots 0..7
    run(0x21A2, {3});
    // Frame 13 turns the burst to directions 1, 5, 9 and 13, which fill slots 7 down to 4.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(b16(7 - k, sr::hp), 1);
        EXPECT_EQ(b16(7 - k, sr::dx), int16_t(3 * vec_x(1 + 4 * k))) << k;
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b16(i, sr::hp), 0);
}

TEST_F(BulletTest, SpawnStoresLowBytesAndSixteenBitProducts) {
    // dir, hp, kind, sprite, x, y, speed
    run(0x2B20, {4, 30, 0x1234, 0xAB5E, 330, 2, 2});
    EXPECT_EQ(b16(31, sr::hp), 30);
    // Kind and sprite are byte fields, so only the low bytes of 0x1234 and 0xAB5E are stored.
    EXPECT_EQ(b8(31, sr::kind), 0x34);
    EXPECT_EQ(b8(31, sr::sprite), 0x5E);
    EXPECT_EQ(b16(31, sr::dx), -600);
    EXPECT_EQ(b16(31, sr::dy), 0);
    EXPECT_EQ(b16(31, sr::fx), int16_t(uint16_t(33000)));  // wraps to -32536
    // Such a bullet lies outside the window and goes before it moves.
    update();
    EXPECT_EQ(b16(31, sr::hp), 0);
    // Removal parks the bullet at x 500, well right of the window, besides clearing hp. Other
    // tests use this value to tell a removed bullet from one whose hp merely reached 0.
    EXPECT_EQ(b16(31, sr::x), 500);
    // A speed large enough to overflow the word wraps too.
    run(0x2B20, {12, 1, 0, spr::SMALL_SHOT, 10, 10, 200});
    // The update above freed slot 31, so the new bullet lands there again. 60000 does not fit a
    // signed word and becomes -5536, a rightward shot with a leftward step.
    EXPECT_EQ(b16(31, sr::dx), int16_t(300 * 200 - 65536));
}

TEST_F(BulletTest, ADyingBurstFliesOffAsAFourWayBurstAndFreesItsSlots) {
    // The bosses of stage index 4 and 5 wait in one phase until more than
    // 29 bullet slots are free.
    struct Gate {
        // The boss type serves as its phase: the gate is open when one step of the boss moves it
        // from waiting to next.
        uint8_t stage, waiting, next;
    };
    const Gate gates[] = {{4, 1, 2}, {5, 2, 3}};
    // Rewrites the boss fields before each call, so a gate can be tried again after an earlier try
    // has already moved the phase on.
    auto gate_opens = [this](const Gate& g) {
        namespace er = gd::enemy_rec;
        const uint16_t boss = gd::fd::boss;
        mem_write8(fseg(), gd::fd::stage_index, g.stage);
        mem_write16(fseg(), uint16_t(boss + er::hp), 100);
        mem_write16(fseg(), uint16_t(boss + er::x), 200);
        mem_write16(fseg(), uint16_t(boss + er::y), 100);
        mem_write8(fseg(), uint16_t(boss + er::type), g.waiting);
        const uint16_t sp = cpu.SP;
        call_guest(&cpu, 0x05FC, 0x025C);
        EXPECT_EQ(cpu.SP, sp);
        return mem_read8(fseg(), uint16_t(boss + er::type)) == g.next;
    };

    enemy(9, spr::EXPLOSION, 150, 90);  // a dying burst enemy: directions 84, 88, 92, 96
    run(0x21A2, {3});
    const int dirs[4] = {4, 8, 12, 0};  // the same modulo 16
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(b16(31 - k, sr::hp), 1);
        EXPECT_EQ(b16(31 - k, sr::dx), int16_t(3 * vec_x(dirs[k]))) << k;
        EXPECT_EQ(b16(31 - k, sr::dy), int16_t(3 * vec_y(dirs[k]))) << k;
    }
    // The burst holds four of the 32 slots. That leaves 28 free, which is not more than 29, so
    // both bosses keep waiting.
    for (const Gate& g : gates) EXPECT_FALSE(gate_opens(g)) << "stage " << int(g.stage);

    // Nine pixels a frame from (150, 90): the last leaves the window on
    // the right, past x 320, after 19 steps and is freed at the 20th.
    auto live = [this] {
        int n = 0;
        for (int i = 0; i < 32; ++i) n += b16(i, sr::hp) != 0;
        return n;
    };
    int steps = 0;
    // The limit of 100 steps keeps the test from hanging if a bullet is never freed.
    while (live() > 0 && steps < 100) {
        update();
        ++steps;
    }
    // The shot to the right has the longest way. The one going up is freed at step 12 and the one
    // going down at step 14.
    EXPECT_EQ(steps, 20);
    for (int i = 28; i < 32; ++i) EXPECT_EQ(b16(i, sr::x), 500) << i;
    for (const Gate& g : gates) EXPECT_TRUE(gate_opens(g)) << "stage " << int(g.stage);
}

struct ClipCase {
    int16_t x, y;
    bool stays;
};
void PrintTo(const ClipCase& c, std::ostream* os) { *os << "(" << c.x << ", " << c.y << ")"; }

class ClipWindow : public BulletTest, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(ClipWindow, RemovesABulletOutsideBeforeItMoves) {
    const ClipCase& c = GetParam();
    // The step is one pixel each way. A bullet at x 320 therefore moves to 321 and is kept; it is
    // removed by the next update, because the window is checked before the move.
    place(4, 3, spr::SMALL_SHOT, c.x, c.y, 100, 100);
    update();
    if (c.stays) {
        EXPECT_EQ(b16(4, sr::hp), 3);
        EXPECT_EQ(b16(4, sr::x), c.x + 1);
        EXPECT_EQ(b16(4, sr::y), c.y + 1);
    } else {
        EXPECT_EQ(b16(4, sr::hp), 0);
        EXPECT_EQ(b16(4, sr::x), 500);
        EXPECT_EQ(b16(4, sr::y), c.y);
        // An unchanged fixed-point x shows that the bullet did not fly in the step that removed
        // it, and the empty log that no hit test ran for it.
        EXPECT_EQ(b16(4, sr::fx), int16_t(c.x * 100));
        EXPECT_TRUE(calls.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Bounds, ClipWindow,
                         ::testing::Values(ClipCase{320, 50, true}, ClipCase{50, 200, true}, ClipCase{0, 0, true},
                                           ClipCase{321, 50, false}, ClipCase{50, 201, false}, ClipCase{-1, 50, false},
                                           ClipCase{50, -1, false}));

TEST_F(BulletTest, FlightKeepsHundredthsAndTruncatesTowardZero) {
    place(0, 1, spr::SMALL_SHOT, 0, 150, -120, 250);
    // Gives both coordinates a fraction that the pixels do not show. Starting at 0.5, the bullet
    // reaches -0.7 and then -1.9; rounding down would put it at -1 after the first step and remove
    // it one step too early.
    set_b16(0, sr::fx, 50);
    set_b16(0, sr::fy, 15099);
    update();
    EXPECT_EQ(b16(0, sr::fx), -70);
    EXPECT_EQ(b16(0, sr::x), 0);  // -0.7 truncates to 0
    EXPECT_EQ(b16(0, sr::fy), 15349);
    EXPECT_EQ(b16(0, sr::y), 153);
    update();
    EXPECT_EQ(b16(0, sr::x), -1);  // -1.9
    EXPECT_EQ(b16(0, sr::hp), 1);
    update();
    EXPECT_EQ(b16(0, sr::hp), 0);  // left the window
}

// Each step adds 60 in the direction of flight, and a dx of 0 counts as rightward. The limit is
// tested before the addition: 780 is still below 800 and grows to 840, where it stays.
TEST_F(BulletTest, KindOneAcceleratesHorizontallyUpTo800) {
    place(0, 1, spr::SMALL_SHOT, 300, 50, -300, 0, 1);
    place(1, 1, spr::SMALL_SHOT, 10, 60, 0, 7, 1);
    place(2, 1, spr::SMALL_SHOT, 150, 70, -300, 0, 4);
    std::vector<int16_t> left, right;
    for (int f = 0; f < 11; ++f) {
        update();
        left.push_back(b16(0, sr::dx));
        right.push_back(b16(1, sr::dx));
    }
    EXPECT_EQ(left, (std::vector<int16_t>{-360, -420, -480, -540, -600, -660, -720, -780, -840, -840, -840}));
    EXPECT_EQ(right[0], 60);
    EXPECT_EQ(right[2], 180);
    EXPECT_EQ(b16(1, sr::dy), 7);
    EXPECT_EQ(b16(2, sr::dx), -300);  // other kinds keep their speed
}

// The start state comes first, then the expected one. A want_x of 500 means the bullet was
// removed; hp 0 at the old x means its slot is free but it was not moved away.
struct HitCase {
    const char* what;
    uint8_t barrier, pods;
    int16_t shield, hp;
    uint8_t sprite;
    int16_t x, y;
    int16_t want_hp, want_x;
    uint8_t want_barrier;
    std::vector<std::string> ship_calls;
};
void PrintTo(const HitCase& c, std::ostream* os) { *os << c.what; }

class Hits : public BulletTest, public ::testing::WithParamInterface<HitCase> {};

TEST_P(Hits, ResolveContactWithBarrierShipAndPods) {
    const HitCase& c = GetParam();
    set_ship8(sh::barrier, c.barrier);
    set_ship8(sh::pods, c.pods);
    set_ship16(sh::shield, c.shield);
    // Placed at rest, so x can change only through removal.
    place(5, c.hp, c.sprite, c.x, c.y);
    update();
    EXPECT_EQ(b16(5, sr::hp), c.want_hp);
    EXPECT_EQ(b16(5, sr::x), c.want_x);
    EXPECT_EQ(ship8(sh::barrier), c.want_barrier);
    std::vector<std::string> got;
    // Hit tests are left out because their number varies with barrier and pods; here only the
    // outcome for the ship counts.
    for (const Call& k : calls)
        if (k.name != "hit") got.push_back(k.name);
    EXPECT_EQ(got, c.ship_calls);
}

using S = std::vector<std::string>;
// A bullet loses 10 on the barrier, the shield's value on the ship and 5 on the pods. Below zero
// it is removed to x 500; at exactly zero it stays in place with a free slot. So hp 1 on the
// barrier gives -9 and removal, hp 10 gives 0 at x 90, and 80 against shield 9 leaves 71. Barrier
// and pods add up: 30 - 10 - 5 = 15. The barrier loses one charge per hit and gets its hit flag
// set.
INSTANTIATE_TEST_SUITE_P(
    Cases, Hits,
    ::testing::Values(
        HitCase{"last barrier hit removes a weak bullet", 1, 0, 5, 1, spr::SMALL_SHOT, 90, 100, 0, 500,
                gd::ship::BARRIER_HIT, S{}},
        HitCase{"ten points leave hp 0 in place", 3, 0, 5, 10, spr::SMALL_SHOT, 90, 100, 0, 90,
                gd::ship::BARRIER_HIT | 2, S{}},
        HitCase{"heavy shot loses ten on the barrier", gd::ship::BARRIER_HIT | 3, 0, 5, 80, spr::HEAVY_SHOT, 90, 100,
                70, 90, gd::ship::BARRIER_HIT | 2, S{}},
        HitCase{"barrier shields the ship", 2, 0, 5, 1, spr::SMALL_SHOT, 160, 100, 1, 160, 2, S{}},
        HitCase{"shield 1 against 1 point: destroyed, freed", 0, 0, 1, 1, spr::SMALL_SHOT, 100, 100, 0, 100, 0,
                S{"destroyed"}},
        HitCase{"shield 2 against 1 point: one point, removed", 0, 0, 2, 1, spr::SMALL_SHOT, 100, 100, 0, 500, 0,
                S{"ship_hit"}},
        HitCase{"heavy shot through shield 9", 0, 0, 9, 80, spr::HEAVY_SHOT, 100, 100, 71, 100, 0, S{"destroyed"}},
        HitCase{"dying ship is passed through", 0, 0, gd::hp::SPENT, 1, spr::SMALL_SHOT, 100, 100, 1, 100, 0, S{}},
        HitCase{"no ship is passed through", 0, 0, 0, 1, spr::SMALL_SHOT, 100, 100, 1, 100, 0, S{}},
        HitCase{"a miss does nothing", 0, 0, 5, 1, spr::SMALL_SHOT, 200, 100, 1, 200, 0, S{}},
        HitCase{"upper pod takes five", 0, 1, 5, 7, spr::SMALL_SHOT, 90, 80, 2, 90, 0, S{}},
        HitCase{"lower pod removes a weak bullet", 0, 1, 5, 4, spr::SMALL_SHOT, 90, 120, 0, 500, 0, S{}},
        HitCase{"pods absent", 0, 0, 5, 4, spr::SMALL_SHOT, 90, 120, 4, 90, 0, S{}},
        HitCase{"both pods count once", 0, 1, 0, 30, spr::HEAVY_SHOT, 90, 100, 25, 90, 0, S{}},
        HitCase{"barrier then pods in one step", 3, 1, 5, 30, spr::HEAVY_SHOT, 90, 100, 15, 90,
                gd::ship::BARRIER_HIT | 2, S{}}),
    [](const auto& info) { return std::to_string(info.index); });

// The bullet is far from everything, so every test in the pass is made. A standing barrier takes
// the place of the ship's test, while the pods are tested either way. Barrier and pods sit 10
// pixels left of the ship, the pods 20 above and below it.
TEST_F(BulletTest, HitTestsPassBulletSpriteFirstWithTheTargetsPosition) {
    set_ship8(sh::barrier, 2);
    set_ship8(sh::pods, 1);
    place(0, 1, spr::SMALL_SHOT, 250, 30);
    update();
    set_ship8(sh::barrier, 0);
    place(0, 1, spr::SMALL_SHOT, 250, 30);
    update();
    // The box double treats both sprites alike, so only this log pins the argument order: bullet
    // first for barrier and ship, pod first for the pods.
    const std::vector<Call> want{{"hit", {spr::SMALL_SHOT, spr::BARRIER, 90, 100, 250, 30, 0}},
                                 {"hit", {spr::POD, spr::SMALL_SHOT, 90, 80, 250, 30, 0}},
                                 {"hit", {spr::POD, spr::SMALL_SHOT, 90, 120, 250, 30, 0}},
                                 {"hit", {spr::SMALL_SHOT, spr::SHIP_LEVEL, 100, 100, 250, 30, 0}},
                                 {"hit", {spr::POD, spr::SMALL_SHOT, 90, 80, 250, 30, 0}},
                                 {"hit", {spr::POD, spr::SMALL_SHOT, 90, 120, 250, 30, 0}}};
    EXPECT_EQ(calls, want);
}

// Slots are handled in rising order. Bullet 0 takes the last charge and leaves just the hit flag
// 0x80, which does not count as a charge. Bullet 1 also overlaps the barrier's box, yet in the
// same pass it meets the ship and is removed, since 1 - 3 is below zero.
TEST_F(BulletTest, ABarrierUsedUpInAPassLetsLaterBulletsTestTheShip) {
    set_ship8(sh::barrier, 1);
    set_ship16(sh::shield, 3);
    place(0, 1, spr::SMALL_SHOT, 90, 100);
    place(1, 1, spr::SMALL_SHOT, 100, 100);
    update();
    EXPECT_EQ(ship8(sh::barrier), 0x80);
    EXPECT_EQ(b16(0, sr::x), 500);
    EXPECT_EQ(b16(1, sr::x), 500);
    std::vector<std::string> got;
    for (const Call& k : calls)
        if (k.name != "hit") got.push_back(k.name);
    EXPECT_EQ(got, S{"ship_hit"});
}

// Only hp and x are written; y and the speed keep their old values until a later spawn reuses the
// slot.
TEST_F(BulletTest, RemoveFreesTheSlotAndPutsItOffScreen) {
    place(17, 40, spr::SMALL_SHOT, 120, 60, 5, 6);
    run(0x2AE4, {17});
    EXPECT_EQ(b16(17, sr::hp), 0);
    EXPECT_EQ(b16(17, sr::x), 500);
    EXPECT_EQ(b16(17, sr::y), 60);
    EXPECT_EQ(b16(17, sr::dx), 5);
}
}  // namespace
