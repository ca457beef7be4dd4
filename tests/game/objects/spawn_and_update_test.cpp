// A spawned enemy flown by the update over the built-in image's tables.
#include <cstring>

#include "game/guest_calls.h"
#include "game/routines.h"
#include "image/builtin_image.h"
#include "image/game_data.h"
#include "runtime/calls/recomp.h"
#include "runtime/clib/clib.h"
#include "support/machine.h"

namespace {

// Counts calls of count_fire. It is a global because a double is a plain function with no fixture
// to reach, so SetUp has to zero it for each test.
int fired = 0;
void no_contact(CpuState* cpu) {
    // AX 0 is the answer for no overlap, so contact with the ship cannot disturb the flight.
    cpu->AX = 0;
    recomp::retf(cpu);
}
void count_fire(CpuState* cpu) {
    ++fired;
    recomp::retf(cpu);
}

class SpawnAndUpdateTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        std::memcpy(guest_mem + uint32_t(load_segment) * 16, builtin_image(), BUILTIN_IMAGE_BYTES);
        register_double(0x0000, 0x2BB0, no_contact, "hit");
        register_double(0x078E, 0x21A2, count_fire, "fire");
        clib_register();
        register_recompiled();
        fired = 0;
    }
};

TEST_F(SpawnAndUpdateTest, LaneTwoTurnerFliesLeftTurnsDownAtTheShipAndFires) {
    const uint16_t fs = game::far_seg();
    set_clip_window(0, 319, 0, 199);
    mem_write8(recomp::seg(gd::DGROUP_REL), gd::dg::level_option, 5);
    mem_write8(fs, gd::fd::stage_index, 0);
    mem_write16(fs, gd::fd::player_ship + gd::ship::x, 100);
    mem_write16(fs, gd::fd::player_ship + gd::ship::y, 180);
    push_args(&cpu, {0x01, 2, 4});
    call_guest(&cpu, 0x0A90, 0x11DC);
    // The caller removes the three argument words, 2 bytes each.
    cpu.SP = uint16_t(cpu.SP + 6);
    // The spawn takes the highest free slot, which is 15 of 16 in an empty table.
    const uint16_t e = uint16_t(gd::fd::enemies + gd::enemy_rec::size * 15);
    ASSERT_EQ(mem_read16(fs, e + gd::enemy_rec::x), 320);
    // x before update k is 320 - 3 (k - 1): left of the ship from update 75 on.
    for (int k = 1; k <= 80; ++k) {
        // Update 73 leaves x at 101, still right of the ship's 100. Update 74 leaves 98, so update
        // 75 turns the enemy down: x stays and y goes from 62 to 65.
        call_guest(&cpu, 0x0A90, 0x003C);
        const int16_t x = int16_t(mem_read16(fs, e + gd::enemy_rec::x));
        const int16_t y = int16_t(mem_read16(fs, e + gd::enemy_rec::y));
        if (k < 75) {
            ASSERT_EQ(x, 320 - 3 * k) << k;
            ASSERT_EQ(y, 62) << k;
        } else {
            ASSERT_EQ(x, 98) << k;
            ASSERT_EQ(y, 62 + 3 * (k - 74)) << k;
        }
    }
    EXPECT_EQ(fired, 1);  // level 5, stage index 0: age 10 (the next is 85)
}

}  // namespace
