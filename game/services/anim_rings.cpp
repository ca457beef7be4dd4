// Sprite animation links: every SpriteRecord names the sprite that follows
// it; still pictures link to themselves, animations form rings. Built once
// after the sprite directory is read.
#include "game/guest_calls.h"
#include "game/routines.h"
#include "image/sprites.h"

using namespace recomp;
using namespace game;
namespace spr = gd::spr;

namespace {
void set_next(int16_t n, uint8_t next) {
    mem_write8(far_seg(), uint16_t(gd::sprite_record(n) + gd::sprite_rec::next), next);
}
}  // namespace

// (first, last): each sprite of first..last links to itself.
void f_0000_00D8(CpuState* cpu) {
    int16_t first = int16_t(arg(cpu, 0)), last = int16_t(arg(cpu, 1));
    for (int16_t n = first; n <= last; ++n) {
        set_next(n, uint8_t(n));
        if (n == last) break;
        back_edge(cpu, image_address(MAIN_SEG, 0x0110));
    }
    retf(cpu);
}

// (first, last): first -> first + 1 -> ... -> last -> first.
void f_0000_0118(CpuState* cpu) {
    int16_t first = int16_t(arg(cpu, 0)), last = int16_t(arg(cpu, 1));
    for (int16_t n = first; n < last; ++n) {
        set_next(n, uint8_t(n + 1));
        if (n + 1 < last) back_edge(cpu, image_address(MAIN_SEG, 0x0160));
    }
    set_next(last, uint8_t(first));
    retf(cpu);
}

void f_0000_0000(CpuState* cpu) {
    call_with(cpu, f_0000_00D8, MAIN_SEG, 0x00D8, MAIN_SEG, 0x000D, {0, uint16_t(gd::sprite_rec::count - 1)});
    // Rings of their own: the explosions, the shaking shot, the rock and
    // the fire, whose third frame ends up in the second ring.
    static const uint16_t fixed_runs[6][2] = {{spr::EXPLOSION, spr::EXPLOSION + 2},
                                              {spr::SMALL_EXPLOSION, spr::SMALL_EXPLOSION + 2},
                                              {spr::SHAKE_SHOT, spr::SHAKE_SHOT + 2},
                                              {spr::ROCK, spr::ROCK + 1},
                                              {spr::FIRE, spr::FIRE + 2},
                                              {spr::FIRE + 2, spr::FIRE_LAST}};
    for (int i = 0; i < 6; ++i) {
        call_with(cpu, f_0000_0118, MAIN_SEG, 0x0118, MAIN_SEG, uint16_t(0x0019 + 0x0C * i),
                  {fixed_runs[i][0], fixed_runs[i][1]});
    }
    for (int row = 0; row < gd::enemy_type::count; ++row) {
        uint16_t rec = uint16_t(gd::dg::enemy_types + gd::enemy_type::size * row);
        uint16_t sprite = mem_read16(dgroup_seg(), uint16_t(rec + gd::enemy_type::sprite));
        uint8_t frames = mem_read8(dgroup_seg(), uint16_t(rec + gd::enemy_type::frames));
        call_with(cpu, f_0000_0118, MAIN_SEG, 0x0118, MAIN_SEG, 0x00C4, {sprite, uint16_t(sprite + frames - 1)});
        if (row + 1 < gd::enemy_type::count) back_edge(cpu, image_address(MAIN_SEG, 0x00CF));
    }
    retf(cpu);
}
