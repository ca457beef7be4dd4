// Table clears and free-slot finders over tables filled by the test.
#include <gtest/gtest.h>

#include "image/object_states.h"
#include "objects_fixture.h"

namespace {

using namespace gd;

// One table in the far data segment: base is its offset there, record the size of one slot in
// bytes. slots is the full length, which can exceed what a finder scans.
struct Table {
    const char* name;
    uint16_t base;
    uint16_t record;
    int slots;
};
constexpr Table kEnemyBullets{"enemy_bullets", fd::enemy_bullets, 18, 32};
// The free-slot finder scans only slots 0 to 14 of these 21.
constexpr Table kPlayerShots{"player_shots", fd::player_shots, 18, 21};
constexpr Table kSpecialShots{"special_shots", fd::special_shots, 18, 5};
constexpr Table kEnemies{"enemies", fd::enemies, 18, 16};
constexpr Table kExplosions{"explosion_table", fd::explosion_table, 18, 5};
constexpr Table kItems{"items", fd::items, 5, 6};

class Tables : public ObjectsTest {
protected:
    void fill(const Table& t, uint8_t v) {
        for (int i = 0; i < t.slots * t.record; ++i) mem_write8(fs(), uint16_t(t.base + i), v);
    }
    // The hit points are the first word of a record, so no field offset is added. This does not
    // fit kItems, whose marker is a single byte.
    void set_hp(const Table& t, int i, int16_t hp) { mem_write16(fs(), uint16_t(t.base + t.record * i), uint16_t(hp)); }
};

TEST_F(Tables, ClearsWriteOnlyTheFreeMarkers) {
    const struct {
        uint16_t seg, off;
        std::vector<Table> tables;
        bool item_marker;
    } clears[] = {
        {0x078E, 0x0008, {kEnemyBullets, kPlayerShots, kSpecialShots}, false},
        {0x0A90, 0x000A, {kEnemies}, false},
        {0x05FC, 0x141F, {kExplosions}, false},
        {0x0D24, 0x0006, {kItems}, true},
    };
    const Table all[] = {kEnemyBullets, kPlayerShots, kSpecialShots, kEnemies, kExplosions, kItems};
    for (const auto& c : clears) {
        SCOPED_TRACE(c.off);
        // All tables are refilled before each clear, so a byte that differs from 0xA5 afterwards
        // was written by this routine, even in a table it should leave alone.
        for (const Table& t : all) fill(t, 0xA5);
        call(c.seg, c.off);
        for (const Table& t : all) {
            bool cleared = false;
            for (const Table& ct : c.tables) cleared |= ct.base == t.base;
            for (int i = 0; i < t.slots * t.record; ++i) {
                const int field = i % t.record;
                uint8_t want = 0xA5;
                // A freed item has 200 in its first byte. The other tables are freed by a zero
                // word, hence two bytes of 0.
                if (cleared && c.item_marker && field == 0) want = 200;
                if (cleared && !c.item_marker && field < 2) want = 0;
                ASSERT_EQ(mem_read8(fs(), uint16_t(t.base + i)), want) << t.name << " byte " << i;
            }
        }
    }
}

TEST_F(Tables, CountingFindersReportFreeCountAndHighestFreeSlot) {
    const struct {
        uint16_t seg, off;
        Table t;
        int scanned;
        bool negative_free;
    } finders[] = {
        {0x078E, 0x0B73, kPlayerShots, 15, false},
        {0x078E, 0x0BFA, kSpecialShots, 5, false},
        {0x078E, 0x2592, kEnemyBullets, 32, false},
        {0x0A90, 0x1B4E, kEnemies, 16, true},
    };
    for (const auto& f : finders) {
        SCOPED_TRACE(f.t.name);
        // Empty table: every scanned slot free.
        fill(f.t, 0);
        // Count in the high byte, highest free index in the low byte: 15 scanned slots give
        // 0x0F0E.
        EXPECT_EQ(call(f.seg, f.off), uint16_t(f.scanned << 8 | (f.scanned - 1)));
        // Full table, also with the unscanned slots free.
        for (int i = 0; i < f.scanned; ++i) set_hp(f.t, i, 5);
        // 200 means full. It cannot be mistaken for a count, since a single free slot already
        // gives at least 256.
        EXPECT_EQ(call(f.seg, f.off), 200);
        // Exactly one free slot k, at each place.
        for (int k = 0; k < f.scanned; ++k) {
            set_hp(f.t, k, 0);
            EXPECT_EQ(call(f.seg, f.off), 256 + k) << "slot " << k;
            // The slot is left spent rather than live, so the later passes also show that a spent
            // record counts as taken.
            set_hp(f.t, k, hp::SPENT);
        }
        // Negative hit points: free only for the enemy finder.
        set_hp(f.t, 2, -1);
        set_hp(f.t, 0, int16_t(-32768));
        // The enemy finder sees slots 0 and 2 as free: count 2, highest 2, so 514.
        EXPECT_EQ(call(f.seg, f.off), f.negative_free ? 2 * 256 + 2 : 200);
        // A pattern of free slots: count and highest computed here.
        for (int i = 0; i < f.scanned; ++i) set_hp(f.t, i, (i * 7 % 3 == 0) ? 0 : 1);
        int count = 0, last = 0;
        for (int i = 0; i < f.scanned; ++i)
            if (i * 7 % 3 == 0) ++count, last = i;
        EXPECT_EQ(call(f.seg, f.off), count * 256 + last);
    }
}

TEST_F(Tables, FirstFreeFindersTakeTheLowestSlot) {
    // Explosions: free at hp 0 exactly.
    fill(kExplosions, 0);
    EXPECT_EQ(call(0x05FC, 0x1451), 0);
    // Slot 1 is negative and still counts as taken, which leaves slot 3 as the only free one.
    for (int i = 0; i < 5; ++i) set_hp(kExplosions, i, i == 3 ? 0 : (i == 1 ? -1 : 1));
    EXPECT_EQ(call(0x05FC, 0x1451), 3);
    set_hp(kExplosions, 3, 1);
    EXPECT_EQ(call(0x05FC, 0x1451), 200);

    // Items: free at type 200; a clear makes slot 0 the first.
    fill(kItems, 0x70);
    EXPECT_EQ(call(0x0D24, 0x01D2), 200);
    mem_write8(fs(), uint16_t(fd::items + 5 * 4), 200);
    mem_write8(fs(), uint16_t(fd::items + 5 * 5), 200);
    // Slots 4 and 5 are both free and the lower one wins, unlike the counting finders, which
    // report the highest.
    EXPECT_EQ(call(0x0D24, 0x01D2), 4);
    call(0x0D24, 0x0006);
    EXPECT_EQ(call(0x0D24, 0x01D2), 0);
}

}  // namespace
