// The fire-B weapons: launches of the selected special weapon into
// special_shots, and the end of a special shot, where a lit fire ball
// splits into five fire shots.
#include "game/objects/object_calls.h"
#include "game/routines.h"

using namespace recomp;
using namespace game;
using namespace obj;

namespace {
// The missiles of 'r' leave heading right at twelve pixels a frame (in
// hundredths of a pixel, as the special shots move).
constexpr int16_t MISSILE_DX = 12 * 100;
// Indexed by slot: the middle slot has the smallest value. The 'u' and 'v' launch uses it both to
// set the shot back and as its param.
constexpr int16_t launch_delays[gd::SPECIAL_SHOTS] = {3, 2, 1, 2, 3};

uint16_t special_slot(int slot) { return shot_slot(gd::fd::special_shots, slot); }

// Start values for one shot record. x and y are whole pixels, dx and dy hundredths; param depends
// on kind: a target index or NO_TARGET for 'r', a nonzero mark for a lit 't', the launch delay for
// 'u' and 'v'.
struct Special {
    int16_t hp;
    uint8_t sprite, kind;
    int16_t x, y, dx, dy, param;
};

void place_special(uint16_t fs, int slot, const Special& s) {
    const uint16_t r = special_slot(slot);
    mem_write16(fs, uint16_t(r + gd::shot_rec::hp), uint16_t(s.hp));
    mem_write8(fs, uint16_t(r + gd::shot_rec::sprite), s.sprite);
    mem_write8(fs, uint16_t(r + gd::shot_rec::kind), s.kind);
    mem_write16(fs, uint16_t(r + gd::shot_rec::x), uint16_t(s.x));
    mem_write16(fs, uint16_t(r + gd::shot_rec::y), uint16_t(s.y));
    // The position is kept twice, in pixels and in hundredths, and both must agree: x 160 is
    // stored as 160 and 16000. Only -327 to 327 fit a signed word after the scaling.
    mem_write16(fs, uint16_t(r + gd::shot_rec::fx), uint16_t(s.x * 100));
    mem_write16(fs, uint16_t(r + gd::shot_rec::fy), uint16_t(s.y * 100));
    mem_write16(fs, uint16_t(r + gd::shot_rec::dx), uint16_t(s.dx));
    mem_write16(fs, uint16_t(r + gd::shot_rec::dy), uint16_t(s.dy));
    mem_write16(fs, uint16_t(r + gd::shot_rec::param), uint16_t(s.param));
}

// The first live enemy (hp nonzero and below gd::hp::SPENT) at or after
// `from`, or gd::ENEMIES when none is left.
int next_target(CpuState* cpu, int from) {
    // A start at gd::ENEMIES skips the loop and returns gd::ENEMIES again, which the missile
    // launch relies on once the targets run out.
    for (int e = from; e < gd::ENEMIES; ++e) {
        if (e > from) back_edge(cpu, image_address(SHOT_SEG, 0x0640));
        const int16_t hp = enemy(e).w(gd::enemy_rec::hp);
        if (hp != 0 && hp < gd::hp::SPENT) return e;
    }
    return gd::ENEMIES;
}
}  // namespace

void f_078E_054B(CpuState* cpu) {
    const uint16_t fs = far_seg();
    const Rec ship = obj::ship();
    const uint8_t letter = ship.b(gd::ship::special);
    // The owned flags lie in letter order, 'r' at 0 to 'v' at 4. A weapon that is not owned
    // launches nothing.
    if (ship.b(uint16_t(gd::ship::owned_specials + uint8_t(letter - 'r'))) == 0) {
        retf(cpu);
        return;
    }
    const int16_t sx = ship.w(gd::ship::x), sy = ship.w(gd::ship::y);
    switch (letter) {
    case 'r': {
        // Missiles fill whatever slots are free. The search resumes behind the last target, so no
        // two of one launch share an enemy: with enemies 2 and 5 alive and all slots free, slots 0
        // and 1 take them and the rest get NO_TARGET.
        int search = 0;
        for (int s = 0; s < gd::SPECIAL_SHOTS; ++s) {
            if (s > 0) back_edge(cpu, image_address(SHOT_SEG, 0x0680));
            if (!shot_free(gd::fd::special_shots, s)) continue;
            const int target = next_target(cpu, search);
            int16_t param = NO_TARGET;
            if (target < gd::ENEMIES) {
                param = int16_t(target);
                search = target + 1;
            } else {
                search = gd::ENEMIES;
            }
            // The slot sets the spread: dy runs 600, 300, 0, -300, -600 from slot 0 to slot 4.
            place_special(fs, s, {1, gd::spr::MISSILE_RIGHT, 'r', sx, sy, MISSILE_DX, int16_t((2 - s) * 300), param});
        }
        break;
    }
    case 's': {
        const uint16_t found = free_specials(cpu, 0x0701);
        if (found == NO_SLOT) break;
        // One free slot is enough here. The centre is moved right by half the sprite, so the fire
        // begins at the ship's x, and each frame carries it one FIRE_LAST width onward.
        place_special(fs, lo(found),
                      {100, gd::spr::FIRE, 's', int16_t(sx + (sprite_width(gd::spr::FIRE) >> 1)), sy,
                       int16_t(100 * sprite_width(gd::spr::FIRE_LAST)), 0, 0});
        break;
    }
    case 't': {
        const uint16_t found = free_specials(cpu, 0x0831);
        // The ball takes one slot but launches only when all are free, because its split writes
        // fire into every slot.
        if ((int16_t(found) >> 8) < gd::SPECIAL_SHOTS) break;
        // The final 1 marks the ball as lit; f_078E_0C81 splits it only while this param is
        // nonzero.
        place_special(fs, lo(found), {1, gd::spr::FIRE_BALL, 't', sx, sy, 1000, 0, 1});
        break;
    }
    case 'u':
    case 'v': {
        const uint16_t found = free_specials(cpu, 0x0951);
        if ((int16_t(found) >> 8) < gd::SPECIAL_SHOTS) break;
        for (int s = 0; s < gd::SPECIAL_SHOTS; ++s) {
            if (s > 0) back_edge(cpu, image_address(SHOT_SEG, 0x0A40));
            if (!shot_free(gd::fd::special_shots, s)) continue;
            const int16_t d = launch_delays[s];
            const uint8_t sprite = letter == 'u' ? gd::spr::SEARCHING_MISSILE : gd::spr::SWEEPER;
            // The shots start in a wedge without forward speed: slot 2 at sx - 6 with dy 0, slots
            // 0 and 4 at sx - 18 with dy 800 and -800.
            place_special(fs, s, {20, sprite, letter, int16_t(sx - 6 * d), sy, 0, int16_t((2 - s) * 400), d});
        }
        break;
    }
    default: break;
    }
    retf(cpu);
}

void f_078E_0C81(CpuState* cpu) {
    enter_frame(cpu);
    const uint16_t fs = far_seg();
    const uint16_t r = special_slot(int16_t(frame_arg(cpu, 0)));
    // The position is read before the split, which overwrites this shot's own record too.
    const int16_t x = int16_t(mem_read16(fs, uint16_t(r + gd::shot_rec::x)));
    const int16_t y = int16_t(mem_read16(fs, uint16_t(r + gd::shot_rec::y)));
    mem_write16(fs, uint16_t(r + gd::shot_rec::hp), 0);
    if (mem_read8(fs, uint16_t(r + gd::shot_rec::kind)) == 't' && mem_read16(fs, uint16_t(r + gd::shot_rec::param))) {
        for (int j = 0; j < gd::SPECIAL_SHOTS; ++j) {
            const Rec f = shot(gd::fd::special_shots, j);
            // The pieces are of kind 's' with param 0, so their own end does not split them again.
            place_special(fs, j, {100, gd::spr::FIRE, 's', x, y, 0, 0, 0});
            // This must follow place_special, which zeroes dx and dy. The directions are 1, 4, 7,
            // 10 and 13, and the resulting speed is then doubled.
            compass_vector(cpu, SHOT_SEG, 0x0D60, int16_t(3 * j + 1), f, gd::shot_rec::dx, gd::shot_rec::dy);
            f.set_w(gd::shot_rec::dx, int16_t(2 * f.w(gd::shot_rec::dx)));
            f.set_w(gd::shot_rec::dy, int16_t(2 * f.w(gd::shot_rec::dy)));
            if (j + 1 < gd::SPECIAL_SHOTS) back_edge(cpu, image_address(SHOT_SEG, 0x0DC0));
        }
    }
    leave_frame(cpu);
    retf(cpu);
}
