// The boss: its start from the per-stage table, its hit and the sinking
// wreck that ends the stage.
#include "game/objects/object_calls.h"
#include "game/routines.h"
#include "runtime/calls/native_entries.h"

using namespace recomp;
using namespace svc;

namespace {
constexpr uint16_t BOSS_SEG = 0x05FC;
constexpr uint8_t BOSS_FIGHT = 2, STAGE_CLEAR = 3, CONTINUE_PROMPT = 4;
constexpr uint8_t STATIONARY_STAGE = 4;
constexpr int16_t WRECK = 1210;
constexpr uint8_t EXPLOSION_SMALL = 0x60, EXPLOSION_LARGE = 0x63;

// {hp, x, dx, dy} per stage_index.
constexpr int16_t boss_start_table[6][4] = {
    {240, 380, -1, -1}, {220, 380, -1, 1}, {200, 264, 0, 3}, {180, 380, -3, 2}, {340, 410, -10, 0}, {200, 380, -1, 5},
};

uint16_t field(uint16_t f) { return uint16_t(gd::fd::boss + f); }
int16_t boss16(uint16_t f) { return int16_t(mem_read16(far_seg(), field(f))); }
uint8_t boss8(uint16_t f) { return mem_read8(far_seg(), field(f)); }
void set_boss16(uint16_t f, int16_t v) { mem_write16(far_seg(), field(f), uint16_t(v)); }
void set_boss8(uint16_t f, uint8_t v) { mem_write8(far_seg(), field(f), v); }
uint8_t stage() { return mem_read8(far_seg(), gd::fd::stage_index); }

int16_t next_rand(CpuState* cpu, uint16_t ret_ip) {
    call_native(cpu, native::rand, BOSS_SEG, ret_ip, {});
    return int16_t(cpu->AX);
}

void spawn_escort(CpuState* cpu, uint16_t type, uint16_t pattern, uint16_t ret_ip) {
    call_with(cpu, nullptr, 0x0A90, 0x11DC, BOSS_SEG, ret_ip, {type, 1, pattern});
}
}  // namespace

// Fills the boss record from the start table of stage_index and arms the
// stage's first phase; the escorts come last.
void f_05FC_000A(CpuState* cpu) {
    const uint16_t fs = far_seg();
    const uint8_t s = stage();
    const int16_t* row = boss_start_table[s < 6 ? s : 0];
    set_boss16(gd::enemy_rec::hp, row[0]);
    set_boss16(gd::enemy_rec::x, row[1]);
    set_boss16(gd::enemy_rec::dx, row[2]);
    set_boss16(gd::enemy_rec::dy, row[3]);
    set_boss8(gd::enemy_rec::sprite, uint8_t(16 + s));
    set_boss16(gd::enemy_rec::y, 100);
    set_boss8(gd::enemy_rec::flash, 0);
    set_boss8(gd::enemy_rec::age, 0);
    mem_write8(fs, gd::fd::play_state, BOSS_FIGHT);
    switch (s) {
    case 0:
    case 3:
        set_boss8(gd::enemy_rec::type, 0);
        mem_write8(fs, gd::fd::boss_vulnerable, 1);
        break;
    case 1:
        set_boss8(gd::enemy_rec::type, 1);
        set_boss8(gd::enemy_rec::param, 0);
        mem_write8(fs, gd::fd::boss_vulnerable, 0);
        spawn_escort(cpu, 0x1B, 0x12, 0x00F1);
        spawn_escort(cpu, 0x1C, 0x12, 0x0102);
        break;
    case 2:
        set_boss8(gd::enemy_rec::type, 4);
        set_boss8(gd::enemy_rec::param, 16);
        mem_write8(fs, gd::fd::boss_vulnerable, 0);
        break;
    case 4:
        set_boss8(gd::enemy_rec::type, 0);
        mem_write8(fs, gd::fd::boss_vulnerable, 0);
        break;
    case 5:
        set_boss8(gd::enemy_rec::type, 0);
        set_boss16(gd::enemy_rec::y, 60);
        mem_write8(fs, gd::fd::boss_vulnerable, 0);
        spawn_escort(cpu, 0x25, 0x13, 0x0150);
        break;
    default:
        break;
    }
    retf(cpu);
}

// One frame of the sinking wreck: an explosion somewhere on it, then, once
// it is below the window (or after 56 frames in the stationary stage), the
// end of the stage; the drift runs in every frame.
void f_05FC_0F08(CpuState* cpu) {
    const uint16_t fs = far_seg();
    if (mem_read8(fs, gd::fd::play_state) == CONTINUE_PROMPT) {
        retf(cpu);
        return;
    }
    const uint8_t s = stage();
    const uint8_t sprite = boss8(gd::enemy_rec::sprite);
    const uint16_t w = obj::sprite_width(sprite), h = obj::sprite_height(sprite);
    const int16_t bx = boss16(gd::enemy_rec::x), by = boss16(gd::enemy_rec::y);
    const int16_t y1 = obj::clip(gd::bl::clip_y1);
    const uint8_t age = boss8(gd::enemy_rec::age);
    const uint8_t kind = (s == STATIONARY_STAGE && age > 45) || int16_t(by + int16_t(h / 5)) > y1 ? EXPLOSION_LARGE
                                                                                                : EXPLOSION_SMALL;
    const uint16_t hh = h >> 1, hw = w >> 1, qw = w >> 2;
    const int16_t ey = int16_t(by - hh + next_rand(cpu, 0x0FA1) % int16_t(2 * hh + 1));
    int16_t ex;
    if (kind == EXPLOSION_LARGE)
        ex = int16_t(bx - hw + next_rand(cpu, 0x0FE0) % int16_t(2 * hw + 1));
    else
        ex = int16_t(bx - qw + next_rand(cpu, 0x1012) % int16_t(hw + qw + 1));
    call_with(cpu, nullptr, BOSS_SEG, 0x1492, BOSS_SEG, 0x1030, {uint16_t(ex), uint16_t(ey), kind});
    set_boss8(gd::enemy_rec::age, uint8_t(age + 1));
    if ((s == STATIONARY_STAGE && uint8_t(age + 1) > 55) || int16_t(by - hh) > y1) {
        const uint8_t ship_sprite = mem_read8(fs, uint16_t(gd::fd::player_ship + gd::ship::sprite));
        mem_write16(fs, uint16_t(gd::fd::player_ship + gd::ship::x),
                    uint16_t(obj::clip(gd::bl::clip_x0) - obj::sprite_width(ship_sprite)));
        mem_write16(fs, uint16_t(gd::fd::player_ship + gd::ship::y), 100);
        mem_write8(dgroup_seg(), gd::dg::song_number, 2);
        mem_write8(fs, gd::fd::clear_speed, 3);
        mem_write8(fs, gd::fd::play_state, STAGE_CLEAR);
        set_boss16(gd::enemy_rec::hp, 0);
        set_boss8(gd::enemy_rec::type, 0);
        if (s == STATIONARY_STAGE) call_with(cpu, nullptr, 0x0E39, 0x0BF6, BOSS_SEG, 0x10C6, {});
        call_with(cpu, nullptr, 0x030C, 0x002C, BOSS_SEG, 0x10CB, {});
    }
    set_boss16(gd::enemy_rec::x, int16_t(boss16(gd::enemy_rec::x) + boss16(gd::enemy_rec::dx)));
    set_boss16(gd::enemy_rec::y, int16_t(boss16(gd::enemy_rec::y) + boss16(gd::enemy_rec::dy)));
    retf(cpu);
}

// 100 points and a flash; hit points used up turn the boss into the
// wreck, which drifts except in the stationary stage.
void f_05FC_156C(CpuState* cpu) {
    const uint16_t fs = far_seg();
    mem_write32(fs, gd::fd::score, mem_read32(fs, gd::fd::score) + 100);
    set_boss8(gd::enemy_rec::flash, 1);
    if (boss16(gd::enemy_rec::hp) <= 0) {
        set_boss16(gd::enemy_rec::hp, WRECK);
        set_boss8(gd::enemy_rec::age, 0);
        if (stage() != STATIONARY_STAGE) {
            set_boss16(gd::enemy_rec::dx, -1);
            set_boss16(gd::enemy_rec::dy, 2);
        }
    }
    retf(cpu);
}
