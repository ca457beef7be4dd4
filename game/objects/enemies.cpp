// Enemy damage and destruction: one hit point at a time, the destruction
// with its explosion countdown, and the end of that countdown.
#include "game/routines.h"
#include "game/services/guest_calls.h"

using namespace recomp;
using namespace svc;

namespace {
constexpr uint16_t ENEMY_SEG = 0x0A90, BULLET_SEG = 0x078E, ITEM_SEG = 0x0D24;
constexpr int16_t EXPLODING = 1203, LARGE_EXPLOSION = 1220;
constexpr uint8_t EXPLOSION_SPRITE = 0x60, LARGE_EXPLOSION_SPRITE = 0x63;
constexpr uint8_t BOSS_PART = 0x25, ENTERING = 0x44;
constexpr uint32_t POINTS = 50;

uint16_t enemy_field(uint16_t e, uint16_t f) { return uint16_t(gd::fd::enemies + gd::enemy_rec::size * e + f); }

void add_score(uint16_t fs) { mem_write32(fs, gd::fd::score, mem_read32(fs, gd::fd::score) + POINTS); }
}  // namespace

// (e): enemy e ends its explosion: its item drops, then a big type turns
// into a large explosion drawn once and any other type frees its slot.
void f_0A90_1BD5(CpuState* cpu) {
    enter_frame(cpu);
    const uint16_t fs = far_seg();
    const uint16_t e = frame_arg(cpu, 0);
    call_with(cpu, f_0D24_0037, ITEM_SEG, 0x0037, ENEMY_SEG, 0x1BE3, {e});
    const uint8_t type = mem_read8(fs, enemy_field(e, gd::enemy_rec::type));
    if (type > 0x1C && type < 0x22) {
        mem_write16(fs, enemy_field(e, gd::enemy_rec::hp), uint16_t(LARGE_EXPLOSION));
        mem_write8(fs, enemy_field(e, gd::enemy_rec::sprite), LARGE_EXPLOSION_SPRITE);
    } else {
        mem_write16(fs, enemy_field(e, gd::enemy_rec::hp), 0);
    }
    leave_frame(cpu);
    retf(cpu);
}

// (e): one hit point off enemy e, scored; the last one destroys it,
// otherwise it flashes for a frame.
void f_0A90_1C6A(CpuState* cpu) {
    enter_frame(cpu);
    const uint16_t fs = far_seg();
    const uint16_t e = frame_arg(cpu, 0);
    const uint16_t hp = uint16_t(mem_read16(fs, enemy_field(e, gd::enemy_rec::hp)) - 1);
    mem_write16(fs, enemy_field(e, gd::enemy_rec::hp), hp);
    add_score(fs);
    if (hp == 0)
        call_with(cpu, nullptr, ENEMY_SEG, 0x1CD6, ENEMY_SEG, 0x1CC5, {e});
    else
        mem_write8(fs, enemy_field(e, gd::enemy_rec::flash), 1);
    leave_frame(cpu);
    retf(cpu);
}

// (e): destroys enemy e (never the part below the boss nor an entering
// enemy): scored, the explosion countdown starts, the stronger fire codes
// fire a last volley and the explosion sound is requested.
void f_0A90_1CD6(CpuState* cpu) {
    enter_frame(cpu);
    const uint16_t fs = far_seg();
    const uint16_t e = frame_arg(cpu, 0);
    if (mem_read8(fs, enemy_field(e, gd::enemy_rec::type)) != BOSS_PART &&
        mem_read8(fs, enemy_field(e, gd::enemy_rec::param)) != ENTERING) {
        add_score(fs);
        mem_write8(fs, enemy_field(e, gd::enemy_rec::flash), 0);
        mem_write16(fs, enemy_field(e, gd::enemy_rec::hp), uint16_t(EXPLODING));
        mem_write8(fs, enemy_field(e, gd::enemy_rec::sprite), EXPLOSION_SPRITE);
        if (mem_read8(fs, enemy_field(e, gd::enemy_rec::fire_code)) > 4)
            call_with(cpu, nullptr, BULLET_SEG, 0x21A2, ENEMY_SEG, 0x1D5E, {e});
        mem_write8(fs, uint16_t(gd::fd::sfx_request + 1), 1);
    }
    leave_frame(cpu);
    retf(cpu);
}
