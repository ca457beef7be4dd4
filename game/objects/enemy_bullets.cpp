// Enemy bullets: the spawn of one bullet, the fire patterns of ordinary
// enemies, and the per-frame flight in hundredths of a pixel with the hits
// on the barrier, the ship and the option pods.
#include "game/objects/object_calls.h"
#include "game/routines.h"

using namespace recomp;
using namespace game;
using namespace obj;

namespace {
// Bullets live in a fixed table whose hp word doubles as the in-use mark. The fire routine turns
// an enemy's fire code into spawn calls, the spawn fills a slot, and the step routine skips slots
// with hp 0. The fire code travels along as the bullet's kind, which the step routine reads back
// to speed up kind 1. Position is held twice: fx and fy carry the motion, x and y are derived from
// them for clipping and hit tests. Contacts are paid out of hp, so a strong bullet can outlast
// several.
constexpr int16_t GONE_X = 500, TOP_SPEED = 800, KICK = 60;
constexpr int16_t BARRIER_DAMAGE = 10, POD_DAMAGE = 5;
}  // namespace

// (dir, hp, kind, sprite, x, y, speed): one bullet in the highest free slot.
void f_078E_2B20(CpuState* cpu) {
    enter_frame(cpu);
    const uint16_t slots = free_bullets(cpu, SHOT_SEG, 0x2B2B);
    if (slots != NO_SLOT) {
        // The low byte of the search result is the slot index. With no free slot the bullet is
        // silently dropped, so callers need no check of their own.
        const Rec b = shot(gd::fd::enemy_bullets, slots & 0xFF);
        const int16_t speed = int16_t(frame_arg(cpu, 6));
        b.set_b(gd::shot_rec::sprite, uint8_t(frame_arg(cpu, 3)));
        b.set_w(gd::shot_rec::hp, int16_t(frame_arg(cpu, 1)));
        b.set_b(gd::shot_rec::kind, uint8_t(frame_arg(cpu, 2)));
        // The compass knows -1 to 16; any other direction (the burst of a
        // dying enemy asks for 84 to 96) is taken modulo 16, so that no
        // bullet is left without a velocity to hang in the air for ever.
        int16_t dir = int16_t(frame_arg(cpu, 0));
        // For example 84 & 15 gives 4 and -2 & 15 gives 14. Values from -1 to 16 pass unchanged,
        // so a caller may add or subtract one from a direction of 0 to 15 without wrapping it
        // first.
        if (dir < -1 || dir > 16) dir = int16_t(dir & 15);
        compass_vector(cpu, SHOT_SEG, 0x2B8A, dir, b, gd::shot_rec::dx, gd::shot_rec::dy);
        // compass_vector has just left the unscaled vector in dx and dy, so the scaling has to
        // follow it and is done in place.
        b.set_w(gd::shot_rec::dx, int16_t(b.w(gd::shot_rec::dx) * speed));
        b.set_w(gd::shot_rec::dy, int16_t(b.w(gd::shot_rec::dy) * speed));
        const int16_t x = int16_t(frame_arg(cpu, 4)), y = int16_t(frame_arg(cpu, 5));
        b.set_w(gd::shot_rec::x, x);
        b.set_w(gd::shot_rec::y, y);
        // The step routine derives x and y from fx and fy, so both pairs must start out equal. The
        // product has to fit 16 signed bits, which limits a start coordinate to -327..327.
        b.set_w(gd::shot_rec::fx, int16_t(x * 100));
        b.set_w(gd::shot_rec::fy, int16_t(y * 100));
        b.set_w(gd::shot_rec::param, 0);
    }
    leave_frame(cpu);
    retf(cpu);
}

// (i): the bullets of enemy i's fire code.
void f_078E_21A2(CpuState* cpu) {
    enter_frame(cpu);
    const Rec e = enemy(frame_arg(cpu, 0));
    const Rec ship = obj::ship();
    const int16_t x = e.w(gd::enemy_rec::x), y = e.w(gd::enemy_rec::y);
    // The vector runs from the enemy to the ship, so aim is the compass direction that leads to
    // the ship's position at the moment of firing. Nothing steers the bullet afterwards.
    const int16_t aim =
        compass_dir(cpu, SHOT_SEG, 0x21D0, int16_t(ship.w(gd::ship::x) - x), int16_t(ship.w(gd::ship::y) - y));
    const uint8_t code = e.b(gd::enemy_rec::fire_code);
    // One bullet from the call site that returns to ret_ip.
    auto fire = [&](uint16_t ret_ip, int16_t dir, int16_t hp, uint8_t sprite, int16_t sx, int16_t sy, int16_t speed) {
        // The arguments go on in the order the spawn reads them, with the fire code in the place
        // of the kind.
        fire_bullet(cpu, SHOT_SEG, ret_ip, dir, hp, code, sprite, sx, sy, speed);
    };
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 4: fire(0x2200, aim, 1, gd::spr::SMALL_SHOT, x, y, 2); break;
    case 3: fire(0x2210, 4, 80, gd::spr::HEAVY_SHOT, x, y, 7); break;
    case 5:
        // A full ring: one bullet in each of the sixteen directions. back_edge runs between
        // bullets, so 15 times for 16 shots.
        for (int16_t d = 0; d < 16; ++d) {
            fire(0x2220, d, 1, gd::spr::SMALL_SHOT, x, y, 2);
            if (d < 15) back_edge(cpu, image_address(SHOT_SEG, 0x2228));
        }
        break;
    case 6:
        // A fan of three around the aim. With aim 0 the neighbours are 1 and -1, and the spawn
        // accepts -1 as it is.
        fire(0x2240, aim, 2, gd::spr::SMALL_SHOT, x, y, 2);
        fire(0x2250, int16_t(aim + 1), 2, gd::spr::SMALL_SHOT, x, y, 2);
        fire(0x2260, int16_t(aim - 1), 2, gd::spr::SMALL_SHOT, x, y, 2);
        break;
    case 7:
        // Two waves over directions 3 to 5: a fast one from the enemy's own position and a slow
        // one that starts 10 pixels further left, so the two draw apart in flight.
        for (int16_t d = 3; d <= 5; ++d) {
            fire(0x2270, d, 2, gd::spr::EDGE_SHOT, x, y, 5);
            if (d < 5) back_edge(cpu, image_address(SHOT_SEG, 0x2278));
        }
        fire(0x2290, 3, 2, gd::spr::EDGE_SHOT, int16_t(x - 10), int16_t(y + 5), 2);
        fire(0x22A0, 4, 2, gd::spr::EDGE_SHOT, int16_t(x - 10), y, 2);
        fire(0x22B0, 5, 2, gd::spr::EDGE_SHOT, int16_t(x - 10), int16_t(y + 5), 2);
        break;
    case 9: {
        const uint16_t slots = free_bullets(cpu, SHOT_SEG, 0x2480);
        // The turret holds its fire unless the high byte of the search result is at least 8. The
        // slot index in the low byte is not used here, as the spawn searches again for each
        // bullet.
        if (slots != NO_SLOT && (slots >> 8) >= 8) {
            // The turret's heading picks the first direction.
            const int16_t s = int16_t(e.b(gd::enemy_rec::sprite) - gd::spr::TURRET);
            for (int16_t k = 0; k < 4; ++k) {
                // Four shots a quarter turn apart: a heading of 3 gives 3, 7, 11 and 15. A heading
                // of 5 ends with 17, which the spawn folds back to 1.
                fire(0x24A0, int16_t(s + 4 * k), 1, gd::spr::ROUND_SHOT, x, y, 3);
                if (k < 3) back_edge(cpu, image_address(SHOT_SEG, 0x24A8));
            }
        }
        break;
    }
    default: break;
    }
    leave_frame(cpu);
    retf(cpu);
}

// (i): frees bullet slot i and puts it off screen.
void f_078E_2AE4(CpuState* cpu) {
    enter_frame(cpu);
    const Rec b = shot(gd::fd::enemy_bullets, frame_arg(cpu, 0));
    // Zero hp is what makes the step routine skip the slot. fx and fy keep their old values, which
    // is harmless because a spawn writes them anew.
    b.set_w(gd::shot_rec::hp, 0);
    b.set_w(gd::shot_rec::x, GONE_X);
    leave_frame(cpu);
    retf(cpu);
}

// One step of every live enemy bullet.
void f_078E_2619(CpuState* cpu) {
    const Rec ship = obj::ship();
    for (int i = 0; i < gd::ENEMY_BULLETS; ++i) {
        if (i > 0) back_edge(cpu, image_address(SHOT_SEG, 0x2AD0));
        const Rec b = shot(gd::fd::enemy_bullets, i);
        if (b.w(gd::shot_rec::hp) == 0) continue;
        // The window is tested before the move and its edges count as inside, so a bullet that
        // steps out stays in the table until the next call.
        if (b.w(gd::shot_rec::x) > clip(gd::bl::clip_x1) || b.w(gd::shot_rec::x) < clip(gd::bl::clip_x0) ||
            b.w(gd::shot_rec::y) > clip(gd::bl::clip_y1) || b.w(gd::shot_rec::y) < clip(gd::bl::clip_y0)) {
            remove_bullet(cpu, SHOT_SEG, 0x2690, i);
            continue;
        }
        if (b.b(gd::shot_rec::kind) == 1) {
            const int16_t dx = b.w(gd::shot_rec::dx);
            call_native(cpu, native::abs, SHOT_SEG, 0x26B0, {uint16_t(dx)});
            // abs leaves its result in AX. The kick follows the sign of dx and is given while the
            // size is below 800, so 790 still becomes 850 and then stays there. A dx of 0 is
            // pushed to the right.
            if (int16_t(cpu->AX) < TOP_SPEED) b.set_w(gd::shot_rec::dx, int16_t(dx < 0 ? dx - KICK : dx + KICK));
        }
        b.set_w(gd::shot_rec::fx, int16_t(b.w(gd::shot_rec::fx) + b.w(gd::shot_rec::dx)));
        b.set_w(gd::shot_rec::fy, int16_t(b.w(gd::shot_rec::fy) + b.w(gd::shot_rec::dy)));
        // The fraction stays in fx, so slow bullets still advance: with dx 40 and fx 0, three
        // steps reach 120 and x becomes 1. Division truncates toward zero, so -150 gives -1.
        b.set_w(gd::shot_rec::x, int16_t(b.w(gd::shot_rec::fx) / 100));
        b.set_w(gd::shot_rec::y, int16_t(b.w(gd::shot_rec::fy) / 100));

        const int16_t sx = ship.w(gd::ship::x), sy = ship.w(gd::ship::y);
        const uint8_t barrier = ship.b(gd::ship::barrier);
        // While the barrier has hits left the ship's own test is skipped, even for a bullet that
        // misses the barrier. The byte is read again for each bullet, so one that uses up the last
        // hit exposes the ship to the next bullet in the same call.
        if (barrier & gd::ship::BARRIER_HITS) {
            if (hit_test(cpu, SHOT_SEG, 0x2790, b.b(gd::shot_rec::sprite), gd::spr::BARRIER, int16_t(sx - 10), sy,
                         b.w(gd::shot_rec::x), b.w(gd::shot_rec::y), 0)) {
                const int16_t hp = b.w(gd::shot_rec::hp);
                if (hp < BARRIER_DAMAGE)
                    remove_bullet(cpu, SHOT_SEG, 0x27C0, i);
                else
                    b.set_w(gd::shot_rec::hp, int16_t(hp - BARRIER_DAMAGE));
                ship.set_b(gd::ship::barrier, uint8_t((barrier - 1) | gd::ship::BARRIER_HIT));
            }
        } else if (hit_test(cpu, SHOT_SEG, 0x2840, b.b(gd::shot_rec::sprite), ship.b(gd::ship::sprite), sx, sy,
                            b.w(gd::shot_rec::x), b.w(gd::shot_rec::y), 0)) {
            const int16_t shield = ship.w(gd::ship::shield), hp = b.w(gd::shot_rec::hp);
            // Outside this range the ship takes no hit and the bullet flies on unchanged.
            if (shield > 0 && shield < gd::hp::SPENT) {
                if (hp >= shield) {
                    // The bullet pays with the shield's worth of hp: 80 against a shield of 30
                    // flies on with 50, and equal values leave 0, which frees the slot.
                    b.set_w(gd::shot_rec::hp, int16_t(hp - shield));
                    call_routine(cpu, SHIP_SEG, 0x0514, SHOT_SEG, 0x2890);
                } else {
                    call_routine(cpu, SHIP_SEG, 0x0562, SHOT_SEG, 0x28B0);
                    remove_bullet(cpu, SHOT_SEG, 0x28C0, i);
                }
            }
        }

        // This test also runs for a bullet removed above. Its x is read afresh below and is then
        // GONE_X, far away from the pods.
        if (ship.b(gd::ship::pods)) {
            const int16_t px = int16_t(ship.w(gd::ship::x) - 10), py = ship.w(gd::ship::y);
            const uint8_t sprite = b.b(gd::shot_rec::sprite);
            const int16_t bx = b.w(gd::shot_rec::x), by = b.w(gd::shot_rec::y);
            // The pods sit 20 pixels above and below the ship. The second is tested only if the
            // first was missed, so a bullet loses 5 hp at most once per step here, even if it
            // overlaps both.
            if (hit_test(cpu, SHOT_SEG, 0x2930, gd::spr::POD, sprite, px, int16_t(py - 20), bx, by, 0) ||
                hit_test(cpu, SHOT_SEG, 0x2980, gd::spr::POD, sprite, px, int16_t(py + 20), bx, by, 0)) {
                const int16_t hp = b.w(gd::shot_rec::hp);
                if (hp < POD_DAMAGE)
                    remove_bullet(cpu, SHOT_SEG, 0x29C0, i);
                else
                    b.set_w(gd::shot_rec::hp, int16_t(hp - POD_DAMAGE));
            }
        }
    }
    retf(cpu);
}
