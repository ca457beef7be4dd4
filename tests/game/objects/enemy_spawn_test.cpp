// The enemy spawn: the slot it takes, the fields it copies from the type
// row, and the start position and velocity of every movement pattern, with
// the C library's rand() drawn in the order each pattern needs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/routines.h"
#include "image/builtin_image.h"
#include "image/game_data.h"
#include "image/object_states.h"
#include "image/sprites.h"
#include "runtime/clib/clib.h"
#include "support/machine.h"

namespace er = gd::enemy_rec;
namespace spr = gd::spr;

namespace {
// The path points live in a segment of their own, reached through the far pointers that set_path
// writes.
constexpr uint16_t PATH_SEG = 0x9000;
// The ship and boss positions all differ, so a start taken from the wrong object or axis gives a
// wrong number.
constexpr int16_t SHIP_X = 150, SHIP_Y = 90, BOSS_X = 260, BOSS_Y = 100;
// Neither edge is 0, which separates starts at the clip edge (patterns 5 and 17) from starts at
// plain 0 (patterns 1 and 16).
constexpr int16_t CLIP_X0 = 8, CLIP_Y0 = 4;
// Non-zero filler, so that a field the spawn sets to 0 can be told from one it never writes.
constexpr uint16_t UNTOUCHED = 0x5A5A;

// The first n values of rand() from seed 1, computed here.
std::vector<int> rand_values(int n) {
    std::vector<int> r;
    uint32_t seed = 1;
    for (int i = 0; i < n; ++i) {
        seed = seed * 214013u + 2531011u;
        // The shift binds tighter than the mask, so this takes bits 16 to 30 of the seed. From
        // seed 1 the first seed is 2745024 and the first value 41.
        r.push_back(int(seed >> 16 & 0x7FFF));
    }
    return r;
}

// The seed after n draws.
uint32_t seed_after(int n) {
    // Comparing seeds catches a draw too many or too few even when the drawn value is never used.
    // With n = 0 the seed stays 1.
    uint32_t seed = 1;
    for (int i = 0; i < n; ++i) seed = seed * 214013u + 2531011u;
    return seed;
}

class SpawnTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // A segment number times 16 is its linear address. The image supplies the type rows that
        // the tests compare spawned enemies with.
        std::memcpy(guest_mem + uint32_t(load_segment) * 16, builtin_image(), BUILTIN_IMAGE_BYTES);
        clib_register();
        register_recompiled();
        const uint16_t bl = uint16_t(load_segment + gd::BLITTER_REL);
        mem_write16(bl, gd::bl::clip_x0, CLIP_X0);
        mem_write16(bl, gd::bl::clip_x1, 312);
        mem_write16(bl, gd::bl::clip_y0, CLIP_Y0);
        mem_write16(bl, gd::bl::clip_y1, 196);
        mem_write16(fs(), gd::fd::player_ship + gd::ship::x, SHIP_X);
        mem_write16(fs(), gd::fd::player_ship + gd::ship::y, SHIP_Y);
        mem_write16(fs(), gd::fd::boss + er::x, BOSS_X);
        mem_write16(fs(), gd::fd::boss + er::y, BOSS_Y);
        // Every slot holds leftovers of an earlier enemy (hp 0: free).
        for (int i = 0; i < 16; ++i)
            for (uint16_t b = 2; b < er::size; b += 2) mem_write16(fs(), uint16_t(slot(i) + b), UNTOUCHED);
    }

    static uint16_t fs() { return uint16_t(load_segment + gd::FAR_DATA_REL); }
    static uint16_t dg() { return uint16_t(load_segment + gd::DGROUP_REL); }
    static uint16_t slot(int i) { return uint16_t(gd::fd::enemies + er::size * i); }
    // Read as signed because positions and velocities can be negative, such as the path start at x
    // = -30.
    static int16_t field16(int i, uint16_t f) { return int16_t(mem_read16(fs(), uint16_t(slot(i) + f))); }
    static uint8_t field8(int i, uint16_t f) { return mem_read8(fs(), uint16_t(slot(i) + f)); }
    static uint32_t seed() { return mem_read32(dg(), gd::dg::rand_seed); }

    // All three arguments are words, hence the 6 bytes removed after the call.
    void spawn(uint16_t type, uint16_t param, uint16_t pattern) {
        push_args(&cpu, {type, param, pattern});
        const uint16_t sp = cpu.SP;
        call_guest(&cpu, 0x0A90, 0x11DC);
        ASSERT_EQ(cpu.SP, sp) << "the caller removes the arguments";
        cpu.SP = uint16_t(cpu.SP + 6);
    }

    // Path record k with its points stored in a block of its own.
    void set_path(int k, uint8_t length, const std::vector<int16_t>& xs, const std::vector<int16_t>& ys) {
        // A record holds a length byte and two far pointers, each stored as offset first and
        // segment two bytes later.
        const uint16_t rec = uint16_t(gd::fd::enemy_paths + gd::enemy_path::size * k);
        // Each record gets 0x100 bytes with the y values in the upper half, so one axis has room
        // for 64 words. Record 1 has its x values at 0x100 and its y values at 0x180.
        const uint16_t xoff = uint16_t(0x100 * k), yoff = uint16_t(xoff + 0x80);
        // The length byte is stored as given and not derived from the vectors: record 1 gets 0x82
        // with two points.
        mem_write8(fs(), rec, length);
        mem_write16(fs(), uint16_t(rec + gd::enemy_path::xs), xoff);
        mem_write16(fs(), uint16_t(rec + gd::enemy_path::xs + 2), PATH_SEG);
        mem_write16(fs(), uint16_t(rec + gd::enemy_path::ys), yoff);
        mem_write16(fs(), uint16_t(rec + gd::enemy_path::ys + 2), PATH_SEG);
        // The loop runs over xs but indexes both vectors, so ys must be at least as long.
        for (size_t i = 0; i < xs.size(); ++i) {
            mem_write16(PATH_SEG, uint16_t(xoff + 2 * i), uint16_t(xs[i]));
            mem_write16(PATH_SEG, uint16_t(yoff + 2 * i), uint16_t(ys[i]));
        }
    }
};

// What a spawn must leave in the slot; r holds the rand() values in the
// order they are drawn.
struct Want {
    // Fields that come from the type row or the arguments are not listed here; the test compares
    // those directly.
    int16_t x, y, dx, dy;
    uint8_t param, age, sprite;
};

struct StartCase {
    const char* what;
    uint16_t type, param, pattern;
    // Sets both the size of r and the seed expected afterwards, so it must exceed the highest
    // index that want uses.
    int draws;
    // A plain function pointer is enough because the lambdas capture nothing.
    Want (*want)(const std::vector<int>& r);
};

// googletest prints the parameter through this operator, so a failure names its case.
std::ostream& operator<<(std::ostream& os, const StartCase& c) { return os << c.what; }

// Pattern 10 does not write dx, so the filler from SetUp must still be there.
constexpr int16_t LEFT_AS_IT_WAS = int16_t(UNTOUCHED);
// Type 0 draws sprite 52, 24 pixels wide in this fixture.
constexpr uint8_t T0 = 52;

// Where param is a lane, y is 12 + 25 * lane, so lane 3 gives 87. The pattern word carries an item
// code above its low five bits: 0x29 is code 1 with pattern 9. For pattern 2 the first draw, 41,
// gives dx = 41 % 5 - 7 = -6.
const StartCase kStarts[] = {
    {"0: straight in from the right edge", 0x00, 3, 0x00, 0, [](auto&) { return Want{320, 87, -5, 0, 3, 0, T0}; }},
    {"1: from the left edge, random dy", 0x00, 5, 0x01, 1,
     [](auto& r) { return Want{0, 137, 7, int16_t(r[0] % 5 - 2), 5, 0, T0}; }},
    {"2: dx drawn before dy", 0x00, 2, 0x02, 2,
     [](auto& r) { return Want{300, 62, int16_t(r[0] % 5 - 7), int16_t(r[1] % 5 - 2), 2, 0, T0}; }},
    {"9 with item code 1: like 2", 0x00, 7, 0x29, 2,
     [](auto& r) { return Want{300, 187, int16_t(r[0] % 5 - 7), int16_t(r[1] % 5 - 2), 7, 0, T0}; }},
    {"3 in lane 3 (upper half)", 0x00, 3, 0x03, 0, [](auto&) { return Want{320, 87, -4, 0, 3, 0, T0}; }},
    {"4 in lane 6", 0x00, 6, 0x04, 0, [](auto&) { return Want{320, 162, -3, 0, 6, 0, T0}; }},
    {"5 in lane 2: ship column at the clip top", 0x00, 2, 0x05, 0,
     [](auto&) { return Want{SHIP_X, CLIP_Y0, 0, 2, 2, 0, T0}; }},
    {"5 in lane 5: ship column at y 200, rising", 0x00, 5, 0x05, 0,
     [](auto&) { return Want{SHIP_X, 200, 0, -2, 5, 0, T0}; }},
    {"6 in lane 4", 0x00, 4, 0x06, 0, [](auto&) { return Want{320, 112, -4, 0, 4, 0, T0}; }},
    {"7 in lane 0 descends", 0x00, 0, 0x07, 0, [](auto&) { return Want{320, 12, -3, 2, 0, 0, T0}; }},
    {"7 in lane 1 climbs", 0x00, 1, 0x07, 0, [](auto&) { return Want{320, 37, -3, -2, 1, 0, T0}; }},
    {"7 in lane 6 climbs", 0x00, 6, 0x07, 0, [](auto&) { return Want{320, 162, -3, -2, 6, 0, T0}; }},
    {"8 in lane 1", 0x00, 1, 0x08, 0, [](auto&) { return Want{320, 37, -3, 0, 1, 0, T0}; }},
    {"10: enters at the right edge minus its width", 0x00, 2, 0x0A, 1,
     [](auto& r) { return Want{320 - 24, 62, LEFT_AS_IT_WAS, 0, 0x44, uint8_t(r[0] % 21 + 10), T0}; }},
    {"10, type 0x24: sprite, x, y, age drawn in order", 0x24, 0, 0x0A, 4,
     [](auto& r) {
         // The ranges are x 180 to 280, y 160 to 185, age 10 to 30 and sprite 106 to 108. With a
         // first draw of 41 the sprite is 106 + 41 % 3 = 108.
         return Want{int16_t(r[1] % 101 + 180), int16_t(r[2] % 26 + 160), LEFT_AS_IT_WAS, -1, 0x44,
                     uint8_t(r[3] % 21 + 10),   uint8_t(106 + r[0] % 3)};
     }},
    {"10, type 0xA4: the type row and start of 0x24", 0xA4, 0, 0x0A, 4,
     [](auto& r) {
         // 0xA4 & 0x7F is 0x24, so the same row applies, while the slot keeps the full byte 0xA4.
         return Want{int16_t(r[1] % 101 + 180), int16_t(r[2] % 26 + 160), LEFT_AS_IT_WAS, -1, 0x44,
                     uint8_t(r[3] % 21 + 10),   uint8_t(106 + r[0] % 3)};
     }},
    {"12: point 0 of path record 1", 0x00, 4, 0x0C, 0, [](auto&) { return Want{-30, 77, 0, 0, 4, 0, T0}; }},
    {"16: from the top, diagonally down-left", 0x22, 0, 0x10, 1,
     [](auto& r) { return Want{int16_t(r[0] % 201 + 100), 0, -10, 10, 0, 0, spr::ROCK}; }},
    {"17: from the clip's left edge, y before dx", 0x00, 0, 0x11, 2,
     [](auto& r) { return Want{CLIP_X0, int16_t(r[0] % 121 + 30), int16_t(r[1] % 9 - 12), 0, 0, 0, T0}; }},
    {"17, type 0x23 (item code 5): sprite drawn first", 0x23, 0, 0xB1, 3,
     [](auto& r) {
         // 0xB1 is item code 5 (0xA0) plus pattern 0x11. The sprite takes the first draw, so y and
         // dx use r[1] and r[2] where the previous row uses r[0] and r[1].
         return Want{CLIP_X0, int16_t(r[1] % 121 + 30), int16_t(r[2] % 9 - 12), 0, 0, 0, uint8_t(197 + r[0] % 3)};
     }},
    {"18, upper arm: above the boss, attached", 0x1B, 1, 0x12, 0,
     [](auto&) { return Want{BOSS_X - 40, BOSS_Y - 28, 0, 0, 0, 0, spr::UPPER_ARM}; }},
    {"18, lower arm: below the boss", 0x1C, 1, 0x12, 0,
     [](auto&) { return Want{BOSS_X - 40, BOSS_Y + 28, 0, 0, 0, 0, spr::UPPER_ARM + 1}; }},
    {"18, type byte 0x9B counts as the upper arm", 0x9B, 1, 0x12, 0,
     [](auto&) { return Want{BOSS_X - 40, BOSS_Y - 28, 0, 0, 0, 0, spr::UPPER_ARM}; }},
    {"19: hangs below the boss", 0x25, 1, 0x13, 0, [](auto&) { return Want{BOSS_X - 4, BOSS_Y + 68, 0, 0, 1, 0, 77}; }},
};

class SpawnStart : public SpawnTest, public ::testing::WithParamInterface<StartCase> {};

// SetUp leaves hp at 0 in every slot, so the highest free slot is 15 and all field checks look
// there.
TEST_P(SpawnStart, FillsTheHighestFreeSlot) {
    const StartCase& c = GetParam();
    const uint16_t width_rec = gd::sprite_record(T0);
    // The width decides where pattern 10 starts a type 0 enemy: 320 - 24 = 296.
    mem_write16(fs(), uint16_t(width_rec + gd::sprite_rec::width), 24);
    // Record 0 holds different points, so taking the wrong record would give (1, 4) and not (-30,
    // 77).
    set_path(0, 3, {1, 2, 3}, {4, 5, 6});
    set_path(1, 0x82, {-30, 40}, {77, 80});
    spawn(c.type, c.param, c.pattern);

    const std::vector<int> r = rand_values(c.draws);
    const Want w = c.want(r);
    // The top bit of the type does not select a row: 0x9B reads row 0x1B.
    const uint8_t t = c.type & 0x7F;
    const uint16_t row = uint16_t(gd::dg::enemy_types + gd::enemy_type::size * t);
    EXPECT_EQ(seed(), seed_after(c.draws)) << "rand() draws";
    // Hit points and fire code are compared with the row in guest memory, so the cases need not
    // repeat those values.
    EXPECT_EQ(field16(15, er::hp), int16_t(mem_read16(dg(), uint16_t(row + gd::enemy_type::hit_points))));
    EXPECT_EQ(field8(15, er::type), uint8_t(c.type));
    EXPECT_EQ(field8(15, er::sprite), w.sprite);
    EXPECT_EQ(field8(15, er::fire_code), mem_read8(dg(), uint16_t(row + gd::enemy_type::fire_code)));
    EXPECT_EQ(field8(15, er::flash), 0);
    // The pattern word is kept whole, item code included.
    EXPECT_EQ(mem_read16(fs(), uint16_t(slot(15) + er::pattern)), c.pattern);
    EXPECT_EQ(field8(15, er::age), w.age);
    EXPECT_EQ(field8(15, er::param), w.param);
    EXPECT_EQ(field16(15, er::x), w.x);
    EXPECT_EQ(field16(15, er::y), w.y);
    EXPECT_EQ(field16(15, er::dx), w.dx);
    EXPECT_EQ(field16(15, er::dy), w.dy);
    EXPECT_EQ(mem_read16(fs(), uint16_t(slot(14) + er::x)), UNTOUCHED) << "one slot only";
}

// Each row becomes a test with its own SetUp, so its draws start again from seed 1 and its slots
// are free.
INSTANTIATE_TEST_SUITE_P(Patterns, SpawnStart, ::testing::ValuesIn(kStarts));

TEST_F(SpawnTest, LanesStartTwentyFivePixelsApart) {
    for (uint16_t lane = 0; lane < 8; ++lane) {
        // hp is the first word of a record, so this frees slot 15. Without it the second lane
        // would go to slot 14.
        mem_write16(fs(), slot(15), 0);
        spawn(0x01, lane, 0x00);
        EXPECT_EQ(field16(15, er::y), 12 + 25 * lane) << "lane " << lane;
        EXPECT_EQ(field16(15, er::hp), 2);
        EXPECT_EQ(field8(15, er::sprite), 75);
        EXPECT_EQ(field8(15, er::fire_code), 1);
    }
}

// Which slot a spawn takes: negative hp counts as free, exploding
// enemies as taken.
TEST_F(SpawnTest, TakesTheHighestFreeSlot) {
    struct Case {
        const char* what;
        std::vector<int> free_slots;
        int want;
    } cases[] = {
        {"one free slot", {4}, 4},
        {"several free slots", {2, 9, 6}, 9},
        {"a negative hp is free", {0, 12}, 12},
    };
    for (const Case& c : cases) {
        // Both values are positive and mark a slot as taken; the next line then opens the slots of
        // the case.
        for (int i = 0; i < 16; ++i) mem_write16(fs(), slot(i), i % 2 ? gd::hp::EXPLODING : 3);
        // Slot 12 is freed with a negative hp, the others with 0.
        for (int i : c.free_slots) mem_write16(fs(), slot(i), i == 12 ? uint16_t(-5) : 0);
        spawn(0x02, 1, 0x00);
        // Sprite 79 belongs to type 2 and marks the slot that was filled; the comparison also
        // fails if a second slot has it.
        for (int i = 0; i < 16; ++i) EXPECT_EQ(field8(i, er::sprite) == 79, i == c.want) << c.what << ", slot " << i;
        // Clears the marker so that the slot filled in this case is not counted in the next.
        for (int i = 0; i < 16; ++i) mem_write8(fs(), uint16_t(slot(i) + er::sprite), 0);
    }
}

// Type 100 (an empty stage cell) and a full table spawn nothing and draw
// no rand().
TEST_F(SpawnTest, EmptyCellAndFullTableLeaveEverythingAlone) {
    struct Case {
        const char* what;
        uint16_t type;
        bool full;
    } cases[] = {
        {"empty cell, free slots", 100, false},
        {"full table, random-sprite type", 0x24, true},
        {"full table, random pattern", 0x00, true},
    };
    for (const Case& c : cases) {
        // The full table mixes living enemies (5) with exploding ones (1201), and neither may be
        // replaced.
        for (int i = 0; i < 16; ++i) mem_write16(fs(), slot(i), c.full ? (i % 3 ? 5 : 1201) : 0);
        // Copies the bytes of all 16 records, so a write to any field of any slot shows up.
        std::vector<uint8_t> before(guest_mem + fs() * 16 + gd::fd::enemies,
                                    guest_mem + fs() * 16 + gd::fd::enemies + 16 * er::size);
        // On a free slot, 0x24 with pattern 10 would draw a sprite first and type 0 with pattern 2
        // would draw dx and dy. An unchanged seed therefore shows that the slot search comes
        // before the first draw.
        spawn(c.type, 3, c.type == 0x24 ? 0x0A : 0x02);
        const std::vector<uint8_t> after(guest_mem + fs() * 16 + gd::fd::enemies,
                                         guest_mem + fs() * 16 + gd::fd::enemies + 16 * er::size);
        EXPECT_EQ(after, before) << c.what;
        EXPECT_EQ(seed(), 1u) << c.what;
    }
}

// The rows of the turning patterns in the built-in image, including the
// columns that only the per-frame update reads.
TEST(TurnPatternTables, HoldTheirRows) {
    // Reads a little-endian word straight from the image, with no machine set up. The cast
    // restores the sign: bytes FC FF give 0xFFFC, which is -4.
    auto word = [](uint16_t off) {
        const uint8_t* p = builtin_image() + 0x1ADF0 + off;
        return int16_t(p[0] | p[1] << 8);
    };
    const int16_t turn[3][6] = {{222, -4, 0, 40, -4, -3}, {222, -3, 0, 224, 0, 3}, {223, 0, 2, 225, 3, 0}};
    const int16_t two_turn[3][9] = {
        {222, -4, 0, 40, 3, 3, 16, -5, 0}, {222, -3, 2, 32, 0, -2, 20, 3, 3}, {222, -3, 0, 40, 0, 0, 48, 3, 0}};
    for (int row = 0; row < 3; ++row) {
        // A row is 6 words or 12 bytes here and 9 words or 18 bytes in the second table, which
        // gives the row strides.
        for (int col = 0; col < 6; ++col)
            EXPECT_EQ(word(uint16_t(gd::dg::turn_patterns + 12 * row + 2 * col)), turn[row][col]) << row << "," << col;
        for (int col = 0; col < 9; ++col)
            EXPECT_EQ(word(uint16_t(gd::dg::two_turn_patterns + 18 * row + 2 * col)), two_turn[row][col])
                << row << "," << col;
    }
}

}  // namespace
