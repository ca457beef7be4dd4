// Power-up items: the drop by item code (with the rand draw computed here),
// the drift and removal at the clip window, the pick-up box and the effect
// of every letter.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "image/object_states.h"
#include "image/sprites.h"
#include "objects_fixture.h"

namespace {

using namespace gd;

// Items are written straight into their table or dropped by an enemy, then one update moves them,
// removes them or applies them to the ship. Calls to the destroy and voice routines end up in the
// log.
class Items : public ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        set_sprite(spr::SHIP_LEVEL, 32, 16);  // the ship: halves 16 and 8
        // An item's letter is also its sprite number, and '{' directly follows 'z' in ASCII, so
        // one loop sizes all twelve.
        for (int n = 'p'; n <= '{'; ++n) set_sprite(n, 16, 16);
        // Empties the item table, where type 200 marks a free slot. Tests repeat this call between
        // cases.
        call(0x0D24, 0x0006);
        // Far from where most tests place their items, so none is picked up by accident. Tests
        // about pick-up move the ship themselves.
        place_ship(250, 150);
    }
    void place_ship(int x, int y) {
        mem_write8(fs(), uint16_t(fd::player_ship + ship::sprite), spr::SHIP_LEVEL);
        mem_write16(fs(), uint16_t(fd::player_ship + ship::x), uint16_t(x));
        mem_write16(fs(), uint16_t(fd::player_ship + ship::y), uint16_t(y));
    }
    uint16_t item(int i, uint16_t f) const { return uint16_t(fd::items + item_rec::size * i + f); }
    void put_item(int i, uint8_t letter, int x, int y) {
        mem_write8(fs(), item(i, item_rec::type), letter);
        mem_write16(fs(), item(i, item_rec::x), uint16_t(x));
        mem_write16(fs(), item(i, item_rec::y), uint16_t(y));
    }
    uint16_t enemy(int e, uint16_t f) const { return uint16_t(fd::enemies + enemy_rec::size * e + f); }
    // The routine is passed only the slot and reads pattern and position from the enemy record,
    // which therefore has to be filled first.
    void drop(int e, uint16_t pattern, int x, int y) {
        mem_write16(fs(), enemy(e, enemy_rec::pattern), pattern);
        mem_write16(fs(), enemy(e, enemy_rec::x), uint16_t(x));
        mem_write16(fs(), enemy(e, enemy_rec::y), uint16_t(y));
        call(0x0D24, 0x0037, {uint16_t(e)});
    }
    void update() { call(0x0D24, 0x0218); }
    uint8_t ship_byte(uint16_t f) const { return mem_read8(fs(), uint16_t(fd::player_ship + f)); }
};

// The item code is the pattern divided by 32: 32 to 63 give 1 and 'z', 160 to 191 give 5 and a
// random letter. Patterns 16 to 31, and codes 6 and 7, write a position but leave the slot free.
TEST_F(Items, DropFollowsTheItemCode) {
    const struct {
        uint16_t pattern;
        int want;  // letter, 0 none, -1 rand
        bool writes_position;
    } cases[] = {
        {0, 0, false},   {15, 0, false},  {0xFFFF, 0, false}, {16, 0, true},   {31, 0, true},
        {32, 'z', true}, {63, 'z', true}, {64, 'y', true},    {96, 'x', true}, {128, '{', true},
        {160, -1, true}, {191, -1, true}, {192, 0, true},     {255, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        call(0x0D24, 0x0006);
        // A marker value that shows whether the drop wrote a position, even where no item appears.
        mem_write16(fs(), item(0, item_rec::x), 0x1234);
        const uint32_t seed = mem_read32(dg(), dg::rand_seed);
        // Predicts the draw without moving the stored seed, so it has to be called before the
        // drop.
        const uint16_t r = next_rand();
        drop(3, c.pattern, 77, -5);
        // The remainder picks one of eight letters, so a draw of 13 gives 5 and 'u'.
        const int want = c.want == -1 ? 'p' + r % 8 : c.want;
        EXPECT_EQ(mem_read8(fs(), item(0, item_rec::type)), want ? want : 200);
        EXPECT_EQ(mem_read32(dg(), dg::rand_seed) != seed, c.want == -1) << "rand drawn only for code 5";
        EXPECT_EQ(mem_read16(fs(), item(0, item_rec::x)), c.writes_position ? 77 : 0x1234);
        if (c.writes_position) {
            EXPECT_EQ(int16_t(mem_read16(fs(), item(0, item_rec::y))), -5);
        }
    }
}

// Only the items are cleared between rounds. The seed runs on, so 24 successive draws are
// compared.
TEST_F(Items, RandomDropsFollowTheRandSequence) {
    for (int n = 0; n < 24; ++n) {
        call(0x0D24, 0x0006);
        const int want = 'p' + next_rand() % 8;
        drop(n % 16, 5 << 5, 10, 10);
        const int got = mem_read8(fs(), item(0, item_rec::type));
        EXPECT_EQ(got, want);
        // The letters from 'x' to '{' come only from their own item codes.
        EXPECT_LE(got, 'w');
    }
}

TEST_F(Items, DropIntoLowestFreeSlotAndLostWhenFull) {
    put_item(0, 'p', 1, 1);
    put_item(2, 'q', 1, 1);
    drop(0, 32, 40, 50);
    EXPECT_EQ(mem_read8(fs(), item(1, item_rec::type)), 'z');
    for (int i = 0; i < 6; ++i) put_item(i, 'r', i, i);
    // All six slots are taken, so the new item is lost and no older one is replaced.
    drop(0, 64, 40, 50);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(mem_read8(fs(), item(i, item_rec::type)), 'r');
        EXPECT_EQ(mem_read16(fs(), item(i, item_rec::x)), i);
    }
}

TEST_F(Items, ItemsDriftLeftAndLeaveAtTheClipWindow) {
    put_item(2, 'p', 10, 100);
    // Items move 3 pixels a frame. At x -8 the right edge is -8 + 8 = 0 and still inside the
    // window.
    for (int want : {7, 4, 1, -2, -5, -8}) {
        update();
        EXPECT_EQ(mem_read8(fs(), item(2, item_rec::type)), 'p');
        EXPECT_EQ(int16_t(mem_read16(fs(), item(2, item_rec::x))), want);
        EXPECT_EQ(mem_read16(fs(), item(2, item_rec::y)), 100);
    }
    update();
    // The move to -11 puts the right edge at -3 and frees the slot. The position is still written.
    EXPECT_EQ(mem_read8(fs(), item(2, item_rec::type)), 200);
    EXPECT_EQ(int16_t(mem_read16(fs(), item(2, item_rec::x))), -11);

    // Beyond the other edges of a smaller window.
    set_clip(20, 300, 30, 180);
    put_item(0, 'q', 312, 100);  // x 309: left edge 301 > 300
    put_item(1, 'q', 100, 21);   // top... bottom edge 29 < 30
    put_item(3, 'q', 100, 189);  // top edge 181 > 180
    put_item(4, 'q', 311, 22);   // x 308, bottom 30: on both edges, stays
    update();
    for (int i : {0, 1, 3}) EXPECT_EQ(mem_read8(fs(), item(i, item_rec::type)), 200) << i;
    EXPECT_EQ(mem_read8(fs(), item(4, item_rec::type)), 'q');
}

// Edges that just meet count as contact: an item at x 124 starts at 124 - 8 = 116, the ship's
// right edge, and one at 125 misses it.
TEST_F(Items, TouchingBoxesArePickedUp) {
    // Ship at (100, 100): x 84..116, y 92..108 with its halves; items 8.
    const struct {
        int x, y;  // after the move of 3
        bool picked;
    } cases[] = {
        {124, 100, true},  {125, 100, false}, {76, 100, true},  {75, 100, false}, {100, 116, true},
        {100, 117, false}, {100, 84, true},   {100, 83, false}, {124, 116, true}, {125, 117, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        place_ship(100, 100);
        call(0x0D24, 0x0006);
        // The 3 added here is used up by the drift, since contact is tested after the move.
        put_item(5, 'x', c.x + 3, c.y);
        mem_write8(fs(), uint16_t(fd::sfx_request + 2), 0);
        update();
        EXPECT_EQ(mem_read8(fs(), item(5, item_rec::type)), c.picked ? 200 : 'x');
        EXPECT_EQ(mem_read8(fs(), uint16_t(fd::sfx_request + 2)), c.picked ? 1 : 0);
    }
}

// What picking up each letter does to the ship record, from the item rules:
// the bytes it sets (the rest stay as they were), whether it clears the
// screen, and its voice effect (0 for none).
struct Effect {
    char letter;
    // Pairs of a byte offset in the ship record and its new value. A word needs two pairs, low
    // byte first.
    std::vector<std::pair<uint16_t, uint8_t>> sets;
    bool clears_screen;
    uint8_t voice;
};
// Lives are a byte, so one more than 255 wraps to 0. The screen clearer changes no ship byte and
// has no voice.
const Effect EFFECTS[] = {
    {'p', {{ship::gun_type, 'p'}, {ship::gun_level, 5}}, false, 8},
    {'q', {{ship::gun_type, 'q'}, {ship::gun_level, 5}}, false, 9},
    {'r', {{ship::special, 'r'}, {ship::owned_specials + 0, 1}}, false, 11},
    {'s', {{ship::special, 's'}, {ship::owned_specials + 1, 1}}, false, 12},
    {'t', {{ship::special, 't'}, {ship::owned_specials + 2, 1}}, false, 13},
    {'u', {{ship::special, 'u'}, {ship::owned_specials + 3, 1}}, false, 14},
    {'v', {{ship::special, 'v'}, {ship::owned_specials + 4, 1}}, false, 10},
    {'w', {}, true, 0},
    {'x', {{ship::pods, 1}}, false, 16},
    {'y', {{ship::shield, 6}, {ship::shield + 1, 0}}, false, 0},  // the word: shield_option 6
    {'z', {{ship::lives, 0}}, false, 15},                         // 255 + 1
    {'{', {{ship::barrier, 10}}, false, 17},
};

TEST_F(Items, EveryLetterHasItsEffect) {
    mem_write8(dg(), dg::shield_option, 6);
    for (const Effect& effect : EFFECTS) {
        SCOPED_TRACE(effect.letter);
        // A falling ship with everything else at a recognisable value.
        mem_write16(fs(), uint16_t(fd::player_ship + ship::shield), hp::EXPLODING);
        // Fills the bytes after the shield word, so lives and position have to be written after
        // this loop.
        for (uint16_t f = 2; f < 0x13; ++f) mem_write8(fs(), uint16_t(fd::player_ship + f), 0x42);
        mem_write8(fs(), uint16_t(fd::player_ship + ship::lives), 255);
        place_ship(100, 100);
        std::vector<uint8_t> want(ship::size);
        // Copied once all inputs are in place, so a byte changed without being listed in the
        // effect fails the comparison.
        for (uint16_t f = 0; f < ship::size; ++f) want[f] = mem_read8(fs(), uint16_t(fd::player_ship + f));
        for (const auto& [field, value] : effect.sets) want[field] = value;
        // Enemies for the clear screen: non-zero hp, negative included.
        for (int e = 0; e < 16; ++e)
            mem_write16(fs(), enemy(e, enemy_rec::hp), uint16_t(e % 3 == 0 ? 0 : e == 5 ? -3 : 1201));
        // Close to the top of 32 bits, so the 93 points wrap the score to 77.
        mem_write32(fs(), fd::score, 0xFFFFFFF0u);
        log.clear();
        put_item(0, uint8_t(effect.letter), 103, 100);
        update();
        for (uint16_t f = 0; f < ship::size; ++f)
            EXPECT_EQ(mem_read8(fs(), uint16_t(fd::player_ship + f)), want[f]) << "byte " << f;
        EXPECT_EQ(mem_read32(fs(), fd::score), 0xFFFFFFF0u + 93u);
        EXPECT_EQ(mem_read8(fs(), item(0, item_rec::type)), 200);
        std::vector<LoggedCall> calls;
        // Slots whose hp is 0 are passed over, and the other ten are destroyed in slot order,
        // including the one with negative hp.
        if (effect.clears_screen)
            for (int e = 0; e < 16; ++e)
                if (e % 3 != 0) calls.push_back({"destroy", uint16_t(e)});
        if (effect.voice) calls.push_back({"voice", effect.voice});
        EXPECT_EQ(log, calls);
    }
}

// Items are handled by slot and not by the order in which they were placed, so the voice for slot
// 1 comes before the one for slot 4. Each scores 93, which makes 186.
TEST_F(Items, TwoItemsInOneFrameAreBothCollected) {
    place_ship(100, 100);
    mem_write32(fs(), fd::score, 0);
    put_item(4, 'z', 103, 100);
    put_item(1, '{', 110, 104);
    update();
    EXPECT_EQ(mem_read32(fs(), fd::score), 186u);
    EXPECT_EQ(log, (std::vector<LoggedCall>{{"voice", 17}, {"voice", 15}}));
    // The sound request is a flag, not a count, and stays 1 after two pick-ups.
    EXPECT_EQ(mem_read8(fs(), uint16_t(fd::sfx_request + 2)), 1);
}

}  // namespace
