// The explosion pool: spawn into the lowest free slot, drift, free after
// three moves, and the sound only in the boss fight.
#include <gtest/gtest.h>

#include "objects_fixture.h"

namespace {

using namespace gd;

// The pool uses the same record layout as the shots, and its kind byte counts the moves an
// explosion has left.
class Explosions : public ObjectsTest {
protected:
    void spawn(int x, int y, int sprite) { call(0x05FC, 0x1492, {uint16_t(x), uint16_t(y), uint16_t(sprite)}); }
    void update() { call(0x05FC, 0x1360); }
    // Signed, because the drift is negative.
    int16_t field(int i, uint16_t f) const { return int16_t(mem_read16(fs(), shot(fd::explosion_table, i, f))); }
    uint8_t byte(int i, uint16_t f) const { return mem_read8(fs(), shot(fd::explosion_table, i, f)); }
};

TEST_F(Explosions, DriftsThreeTimesAndIsFreedByTheFourthUpdate) {
    // State 1 is play outside the boss fight and state 2 the boss fight, which here decides only
    // whether a spawn requests a sound.
    mem_write8(fs(), fd::play_state, 1);
    spawn(100, 100, 0x1165);  // only the low byte is the sprite
    EXPECT_EQ(field(0, shot_rec::hp), 1);
    EXPECT_EQ(byte(0, shot_rec::sprite), 0x65);
    // Three moves left. Each update takes one off, and the one that finds 0 frees the slot.
    EXPECT_EQ(byte(0, shot_rec::kind), 3);
    EXPECT_EQ(field(0, shot_rec::dx), -10);
    EXPECT_EQ(field(0, shot_rec::dy), -4);
    EXPECT_EQ(mem_read8(fs(), uint16_t(fd::sfx_request + 1)), 0) << "silent outside the boss fight";
    for (int n = 1; n <= 3; ++n) {
        update();
        EXPECT_EQ(field(0, shot_rec::x), 100 - 10 * n);
        EXPECT_EQ(field(0, shot_rec::y), 100 - 4 * n);
        EXPECT_EQ(field(0, shot_rec::hp), 1);
    }
    // Frees without moving, so the position stays at 100 - 3 * 10 = 70 and 100 - 3 * 4 = 88.
    update();
    EXPECT_EQ(field(0, shot_rec::hp), 0);
    EXPECT_EQ(field(0, shot_rec::x), 70);
    EXPECT_EQ(field(0, shot_rec::y), 88);
}

TEST_F(Explosions, SpawnsFillTheLowestSlotsAndASixthIsDropped) {
    mem_write8(fs(), fd::play_state, 2);
    // The pool is five slots of 18 bytes.
    for (int i = 0; i < 5 * 18; ++i) mem_write8(fs(), uint16_t(fd::explosion_table + i), 0);
    mem_write16(fs(), shot(fd::explosion_table, 1, shot_rec::hp), 1);  // slot 1 busy
    mem_write8(fs(), shot(fd::explosion_table, 1, shot_rec::kind), 9);
    // Goes to slot 0, and the next spawn has to pass over busy slot 1 to reach slot 2.
    spawn(10, 20, 0x60);
    spawn(30, 40, 0x61);
    EXPECT_EQ(field(0, shot_rec::x), 10);
    EXPECT_EQ(field(2, shot_rec::x), 30);
    EXPECT_EQ(field(2, shot_rec::y), 40);
    EXPECT_EQ(mem_read8(fs(), uint16_t(fd::sfx_request + 1)), 1) << "heard in the boss fight";
    // These two take slots 3 and 4, which fills the pool.
    spawn(50, 60, 0x62);
    spawn(70, 80, 0x62);
    std::vector<uint8_t> before(5 * 18);
    for (int i = 0; i < 5 * 18; ++i) before[i] = mem_read8(fs(), uint16_t(fd::explosion_table + i));
    // Cleared so that a request made by the dropped spawn would show.
    mem_write8(fs(), uint16_t(fd::sfx_request + 1), 0);
    spawn(90, 99, 0x63);
    // Compares every byte, since a dropped spawn must not disturb a running explosion.
    for (int i = 0; i < 5 * 18; ++i) EXPECT_EQ(mem_read8(fs(), uint16_t(fd::explosion_table + i)), before[i]);
    EXPECT_EQ(mem_read8(fs(), uint16_t(fd::sfx_request + 1)), 0);
}

TEST_F(Explosions, UpdateVisitsFreeSlotsToo) {
    // A free slot with frames left still moves; one with none is freed.
    mem_write16(fs(), shot(fd::explosion_table, 3, shot_rec::hp), 0);
    mem_write8(fs(), shot(fd::explosion_table, 3, shot_rec::kind), 2);
    mem_write16(fs(), shot(fd::explosion_table, 3, shot_rec::x), 5);
    mem_write16(fs(), shot(fd::explosion_table, 3, shot_rec::dx), 7);
    mem_write16(fs(), shot(fd::explosion_table, 4, shot_rec::hp), 1);
    mem_write8(fs(), shot(fd::explosion_table, 4, shot_rec::kind), 0);
    update();
    // The free slot counts down from 2 to 1 and moves from 5 to 5 + 7 = 12, yet its hp stays 0, so
    // it remains available for the next spawn.
    EXPECT_EQ(byte(3, shot_rec::kind), 1);
    EXPECT_EQ(field(3, shot_rec::x), 12);
    EXPECT_EQ(field(3, shot_rec::hp), 0);
    EXPECT_EQ(field(4, shot_rec::hp), 0);
}

}  // namespace
