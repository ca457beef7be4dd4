// The fire-B weapons: launches of the selected special weapon into
// special_shots, and the end of a special shot, where a lit fire ball
// splits into five fire shots.
#include "game/objects/object_calls.h"
#include "game/routines.h"

using namespace recomp;
using namespace svc;
using namespace obj;

namespace {
constexpr uint16_t GUN_SEG = 0x078E;
constexpr uint16_t PS = gd::fd::player_ship;
constexpr int SLOTS = 5, ENEMIES = 16;
constexpr int16_t NO_TARGET = 100, LIVE_LIMIT = 1200;
constexpr uint8_t MISSILE_SPRITE = 0x8B, FIRE_SPRITE = 0x8D, FIRE_SPEED_SPRITE = 0x91, BALL_SPRITE = 0x92;
constexpr int16_t launch_delays[SLOTS] = {3, 2, 1, 2, 3};

uint16_t slot_at(int slot) { return shot_slot(gd::fd::special_shots, slot); }

struct Special {
    int16_t hp;
    uint8_t sprite, kind;
    int16_t x, y, dx, dy, param;
};

void place(uint16_t fs, int slot, const Special& s) {
    const uint16_t r = slot_at(slot);
    mem_write16(fs, uint16_t(r + gd::shot_rec::hp), uint16_t(s.hp));
    mem_write8(fs, uint16_t(r + gd::shot_rec::sprite), s.sprite);
    mem_write8(fs, uint16_t(r + gd::shot_rec::kind), s.kind);
    mem_write16(fs, uint16_t(r + gd::shot_rec::x), uint16_t(s.x));
    mem_write16(fs, uint16_t(r + gd::shot_rec::y), uint16_t(s.y));
    mem_write16(fs, uint16_t(r + gd::shot_rec::fx), uint16_t(s.x * 100));
    mem_write16(fs, uint16_t(r + gd::shot_rec::fy), uint16_t(s.y * 100));
    mem_write16(fs, uint16_t(r + gd::shot_rec::dx), uint16_t(s.dx));
    mem_write16(fs, uint16_t(r + gd::shot_rec::dy), uint16_t(s.dy));
    mem_write16(fs, uint16_t(r + gd::shot_rec::param), uint16_t(s.param));
}

uint16_t find_free_special(CpuState* cpu, uint16_t ret_ip) {
    return call_for_ax(cpu, GUN_SEG, 0x0BFA, GUN_SEG, ret_ip);
}

// The first live enemy (hp nonzero and below 1200) at or after `from`,
// or ENEMIES when none is left.
int next_target(uint16_t fs, int from) {
    for (int e = from; e < ENEMIES; ++e) {
        const int16_t hp = int16_t(mem_read16(fs, uint16_t(gd::fd::enemies + gd::enemy_rec::size * e)));
        if (hp != 0 && hp < LIVE_LIMIT) return e;
    }
    return ENEMIES;
}
}  // namespace

void f_078E_054B(CpuState* cpu) {
    const uint16_t fs = far_seg();
    const uint8_t letter = mem_read8(fs, uint16_t(PS + gd::ship::special));
    if (mem_read8(fs, uint16_t(PS + gd::ship::owned_specials + uint8_t(letter - 'r'))) == 0) {
        retf(cpu);
        return;
    }
    const int16_t sx = int16_t(mem_read16(fs, uint16_t(PS + gd::ship::x)));
    const int16_t sy = int16_t(mem_read16(fs, uint16_t(PS + gd::ship::y)));
    switch (letter) {
    case 'r': {
        int search = 0;
        for (int s = 0; s < SLOTS; ++s) {
            if (!shot_free(gd::fd::special_shots, s)) continue;
            const int target = next_target(fs, search);
            int16_t param = NO_TARGET;
            if (target < ENEMIES) {
                param = int16_t(target);
                search = target + 1;
            } else {
                search = ENEMIES;
            }
            place(fs, s, {1, MISSILE_SPRITE, 'r', sx, sy, 1200, int16_t((2 - s) * 300), param});
        }
        break;
    }
    case 's': {
        const uint16_t found = find_free_special(cpu, 0x0701);
        if (found == 200) break;
        place(fs, lo(found),
              {100, FIRE_SPRITE, 's', int16_t(sx + (sprite_width(FIRE_SPRITE) >> 1)), sy,
               int16_t(100 * sprite_width(FIRE_SPEED_SPRITE)), 0, 0});
        break;
    }
    case 't': {
        const uint16_t found = find_free_special(cpu, 0x0831);
        if ((int16_t(found) >> 8) < SLOTS) break;
        place(fs, lo(found), {1, BALL_SPRITE, 't', sx, sy, 1000, 0, 1});
        break;
    }
    case 'u':
    case 'v': {
        const uint16_t found = find_free_special(cpu, 0x0951);
        if ((int16_t(found) >> 8) < SLOTS) break;
        for (int s = 0; s < SLOTS; ++s) {
            if (!shot_free(gd::fd::special_shots, s)) continue;
            const int16_t d = launch_delays[s];
            place(fs, s,
                  {20, uint8_t(letter + 0x1F), letter, int16_t(sx - 6 * d), sy, 0, int16_t((2 - s) * 400), d});
        }
        break;
    }
    default:
        break;
    }
    retf(cpu);
}

void f_078E_0C81(CpuState* cpu) {
    enter_frame(cpu);
    const uint16_t fs = far_seg();
    const uint16_t r = slot_at(int16_t(frame_arg(cpu, 0)));
    const int16_t x = int16_t(mem_read16(fs, uint16_t(r + gd::shot_rec::x)));
    const int16_t y = int16_t(mem_read16(fs, uint16_t(r + gd::shot_rec::y)));
    mem_write16(fs, uint16_t(r + gd::shot_rec::hp), 0);
    if (mem_read8(fs, uint16_t(r + gd::shot_rec::kind)) == 't' && mem_read16(fs, uint16_t(r + gd::shot_rec::param))) {
        for (int j = 0; j < SLOTS; ++j) {
            const uint16_t f = slot_at(j);
            place(fs, j, {100, FIRE_SPRITE, 's', x, y, 0, 0, 0});
            const uint16_t dx_at = uint16_t(f + gd::shot_rec::dx), dy_at = uint16_t(f + gd::shot_rec::dy);
            call_with(cpu, nullptr, GUN_SEG, 0x2C6C, GUN_SEG, uint16_t(0x0D60 + 0x10 * j),
                      {uint16_t(3 * j + 1), dx_at, fs, dy_at, fs});
            mem_write16(fs, dx_at, uint16_t(2 * int16_t(mem_read16(fs, dx_at))));
            mem_write16(fs, dy_at, uint16_t(2 * int16_t(mem_read16(fs, dy_at))));
        }
    }
    leave_frame(cpu);
    retf(cpu);
}
