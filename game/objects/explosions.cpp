// The pool of five free-standing explosions: a spawn takes the lowest free
// slot, and the update drifts each one up and to the left and frees it
// after three moves.
#include "game/objects/object_calls.h"
#include "game/routines.h"

using namespace recomp;
using namespace game;
using namespace obj;

namespace {

uint16_t slot(int i) { return shot_slot(gd::fd::explosion_table, i); }
}  // namespace

// Every slot, in use or not: frames left 0 frees it, otherwise one move.
void f_05FC_1360(CpuState* cpu) {
    const uint16_t fs = far_seg();
    for (int i = 0; i < gd::EXPLOSIONS; ++i) {
        const uint16_t s = slot(i);
        const uint8_t left = mem_read8(fs, uint16_t(s + gd::shot_rec::kind));
        if (left == 0) {
            mem_write16(fs, uint16_t(s + gd::shot_rec::hp), 0);
        } else {
            mem_write8(fs, uint16_t(s + gd::shot_rec::kind), uint8_t(left - 1));
            const uint16_t x = mem_read16(fs, uint16_t(s + gd::shot_rec::x));
            const uint16_t y = mem_read16(fs, uint16_t(s + gd::shot_rec::y));
            mem_write16(fs, uint16_t(s + gd::shot_rec::x),
                        uint16_t(x + mem_read16(fs, uint16_t(s + gd::shot_rec::dx))));
            mem_write16(fs, uint16_t(s + gd::shot_rec::y),
                        uint16_t(y + mem_read16(fs, uint16_t(s + gd::shot_rec::dy))));
        }
        if (i + 1 < gd::EXPLOSIONS) back_edge(cpu, image_address(BOSS_SEG, 0x1418));
    }
    retf(cpu);
}

// (x, y, sprite): one explosion in the lowest free slot; dropped when all
// five are busy. Heard only during the boss fight.
void f_05FC_1492(CpuState* cpu) {
    enter_frame(cpu);
    call_with(cpu, f_05FC_1451, BOSS_SEG, 0x1451, BOSS_SEG, 0x149A, {});
    const uint16_t i = cpu->AX;
    if (i != NO_SLOT) {
        const uint16_t fs = far_seg(), s = slot(i);
        mem_write16(fs, uint16_t(s + gd::shot_rec::hp), 1);
        mem_write8(fs, uint16_t(s + gd::shot_rec::sprite), uint8_t(frame_arg(cpu, 2)));
        mem_write16(fs, uint16_t(s + gd::shot_rec::x), frame_arg(cpu, 0));
        mem_write16(fs, uint16_t(s + gd::shot_rec::y), frame_arg(cpu, 1));
        mem_write16(fs, uint16_t(s + gd::shot_rec::dx), uint16_t(-10));
        mem_write16(fs, uint16_t(s + gd::shot_rec::dy), uint16_t(-4));
        mem_write8(fs, uint16_t(s + gd::shot_rec::kind), 3);
        if (mem_read8(fs, gd::fd::play_state) == gd::play::BOSS_FIGHT)
            mem_write8(fs, uint16_t(gd::fd::sfx_request + 1), 1);
    }
    leave_frame(cpu);
    retf(cpu);
}
