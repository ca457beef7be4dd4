// The object tables' clears and free-slot finders. A clear writes only the
// free marker of each slot; the finders either stop at the first free slot
// or count every free slot and report the highest one.
#include "game/guest_calls.h"
#include "game/routines.h"

using namespace recomp;
using namespace game;

namespace {
// Writes the 16-bit free marker 0 into every slot of a table.
void clear_hp(CpuState* cpu, uint16_t base, int slots, uint16_t rel_seg, uint16_t loop_off) {
    for (int i = 0; i < slots; ++i) {
        mem_write16(far_seg(), uint16_t(base + gd::shot_rec::size * i), 0);
        if (i + 1 < slots) back_edge(cpu, image_address(rel_seg, loop_off));
    }
}

// (number of free slots << 8) + the highest free index, or NO_SLOT when
// no slot is free. Free means an hp word of 0, or of 0 and below when
// negative_free is set.
uint16_t count_free(CpuState* cpu, uint16_t base, int slots, bool negative_free, uint16_t rel_seg, uint16_t loop_off) {
    uint8_t count = 0, last = 0;
    for (int i = 0; i < slots; ++i) {
        int16_t hp = int16_t(mem_read16(far_seg(), uint16_t(base + gd::shot_rec::size * i)));
        if (hp == 0 || (negative_free && hp < 0)) {
            ++count;
            last = uint8_t(i);
        }
        if (i + 1 < slots) back_edge(cpu, image_address(rel_seg, loop_off));
    }
    return count == 0 ? NO_SLOT : uint16_t(count << 8 | last);
}
}  // namespace

// Frees every enemy bullet, player shot and special shot.
void f_078E_0008(CpuState* cpu) {
    clear_hp(cpu, gd::fd::enemy_bullets, gd::ENEMY_BULLETS, SHOT_SEG, 0x001C);
    clear_hp(cpu, gd::fd::player_shots, gd::PLAYER_SHOTS, SHOT_SEG, 0x003C);
    clear_hp(cpu, gd::fd::special_shots, gd::SPECIAL_SHOTS, SHOT_SEG, 0x005C);
    retf(cpu);
}

void f_0A90_000A(CpuState* cpu) {
    clear_hp(cpu, gd::fd::enemies, gd::ENEMIES, ENEMY_SEG, 0x0020);
    retf(cpu);
}

void f_05FC_141F(CpuState* cpu) {
    clear_hp(cpu, gd::fd::explosion_table, gd::EXPLOSIONS, BOSS_SEG, 0x1440);
    retf(cpu);
}

void f_0D24_0006(CpuState* cpu) {
    for (int i = 0; i < gd::ITEMS; ++i) {
        mem_write8(far_seg(), uint16_t(gd::fd::items + gd::item_rec::size * i + gd::item_rec::type),
                   gd::item_rec::FREE);
        if (i + 1 < gd::ITEMS) back_edge(cpu, image_address(ITEM_SEG, 0x0028));
    }
    retf(cpu);
}

// Lowest free explosion slot, or NO_SLOT.
void f_05FC_1451(CpuState* cpu) {
    cpu->AX = NO_SLOT;
    for (int i = 0; i < gd::EXPLOSIONS; ++i) {
        if (mem_read16(far_seg(), uint16_t(gd::fd::explosion_table + gd::shot_rec::size * i)) == 0) {
            cpu->AX = uint16_t(i);
            break;
        }
        if (i + 1 < gd::EXPLOSIONS) back_edge(cpu, image_address(BOSS_SEG, 0x1484));
    }
    retf(cpu);
}

// Lowest free item slot, or NO_SLOT.
void f_0D24_01D2(CpuState* cpu) {
    cpu->AX = NO_SLOT;
    for (int i = 0; i < gd::ITEMS; ++i) {
        if (mem_read8(far_seg(), uint16_t(gd::fd::items + gd::item_rec::size * i + gd::item_rec::type)) ==
            gd::item_rec::FREE) {
            cpu->AX = uint16_t(i);
            break;
        }
        if (i + 1 < gd::ITEMS) back_edge(cpu, image_address(ITEM_SEG, 0x0208));
    }
    retf(cpu);
}

// Main-gun slots 0..14 of the player shots.
void f_078E_0B73(CpuState* cpu) {
    cpu->AX = count_free(cpu, gd::fd::player_shots, gd::MAIN_GUN_SHOTS, false, SHOT_SEG, 0x0BD8);
    retf(cpu);
}

void f_078E_0BFA(CpuState* cpu) {
    cpu->AX = count_free(cpu, gd::fd::special_shots, gd::SPECIAL_SHOTS, false, SHOT_SEG, 0x0C5F);
    retf(cpu);
}

void f_078E_2592(CpuState* cpu) {
    cpu->AX = count_free(cpu, gd::fd::enemy_bullets, gd::ENEMY_BULLETS, false, SHOT_SEG, 0x25F7);
    retf(cpu);
}

// Enemies count as free also with a negative hp.
void f_0A90_1B4E(CpuState* cpu) {
    cpu->AX = count_free(cpu, gd::fd::enemies, gd::ENEMIES, true, ENEMY_SEG, 0x1BB3);
    retf(cpu);
}
