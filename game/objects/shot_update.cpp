// The per-frame update of everything the player fired: the main-gun, pod
// and bomb shots in whole pixels, then the special shots in hundredths of
// a pixel with their homing, fuses and launch delays; hits on enemies,
// enemy bullets and the boss, and removal at the edge of the clip window.
#include "game/objects/object_calls.h"
#include "game/routines.h"

using namespace recomp;
using namespace game;
using namespace obj;

namespace {
using gd::hp::SPENT;
constexpr int16_t SPECIAL_DAMAGE = 20, SPECIAL_BOSS_DAMAGE = 5, FLIGHT_TIMER = 1000;

bool live(int16_t hp) { return hp > 0 && hp < SPENT; }

// Keeps the slot taken with the hit picture until the next update, where player_shot or
// special_shot frees it. It also ends further hits, because live then fails.
void spend(const Rec& s) {
    s.set_w(gd::shot_rec::hp, SPENT);
    s.set_b(gd::shot_rec::sprite, gd::spr::SHOT_HIT);
}

void end_special(CpuState* cpu, uint16_t ret_ip, int i) {
    call_routine(cpu, SHOT_SEG, 0x0C81, SHOT_SEG, ret_ip, {uint16_t(i)});
}

// Compares the hp words first, so the costlier hit test is skipped for dead pairs. The shot is
// checked again for each enemy, so a spent one stops hitting within the same loop.
bool hits_enemy(CpuState* cpu, uint16_t ret_ip, const Rec& s, const Rec& en) {
    if (!live(s.w(gd::shot_rec::hp))) return false;
    const int16_t ehp = en.w(gd::enemy_rec::hp);
    if (ehp == 0 || ehp >= SPENT) return false;
    return hit_test(cpu, SHOT_SEG, ret_ip, s.b(gd::shot_rec::sprite), en.b(gd::enemy_rec::sprite), s.w(gd::shot_rec::x),
                    s.w(gd::shot_rec::y), en.w(gd::enemy_rec::x), en.w(gd::enemy_rec::y), 1);
}

// The shot's box against the weak point at the left edge of the boss.
bool on_weak_point(const Rec& s, const Rec& boss, Half h) {
    const int16_t sx = s.w(gd::shot_rec::x), sy = s.w(gd::shot_rec::y);
    const int16_t bx = boss.w(gd::enemy_rec::x), by = boss.w(gd::enemy_rec::y);
    // With the boss at x 200 and 80 wide, left is 160: the shot's box has to overlap 156 to 172,
    // and lie within 4 pixels of the boss's y. The x tests compare unsigned, so a negative edge
    // counts as a large number.
    const uint16_t left = uint16_t(bx - (sprite_width(boss.b(gd::enemy_rec::sprite)) >> 1));
    return uint16_t(sx - h.w) < uint16_t(left + 12) && uint16_t(sx + h.w) > uint16_t(left - 4) &&
           int16_t(sy - h.h) < int16_t(by + 4) && int16_t(sy + h.h) > int16_t(by - 4);
}

// The boss step of both passes; damage < 0 takes the shot's power.
void boss_step(CpuState* cpu, uint16_t ret_ip, const Rec& s, Half h, int16_t damage) {
    const uint16_t fs = s.fs;
    if (mem_read8(fs, gd::fd::play_state) != gd::play::BOSS_FIGHT || !live(s.w(gd::shot_rec::hp))) return;
    const Rec boss = obj::boss();
    if (!hit_test(cpu, SHOT_SEG, ret_ip, s.b(gd::shot_rec::sprite), boss.b(gd::enemy_rec::sprite), s.w(gd::shot_rec::x),
                  s.w(gd::shot_rec::y), boss.w(gd::enemy_rec::x), boss.w(gd::enemy_rec::y), 1))
        return;
    if (mem_read8(fs, gd::fd::boss_vulnerable) && on_weak_point(s, boss, h) && boss.w(gd::enemy_rec::hp) < SPENT) {
        mem_write8(fs, uint16_t(gd::fd::sfx_request + 1), 1);
        // Read before spend overwrites hp: a main-gun shot with 4 left takes 4, a special shot
        // takes the 5 passed in.
        const int16_t power = damage < 0 ? s.w(gd::shot_rec::hp) : damage;
        boss.set_w(gd::enemy_rec::hp, int16_t(boss.w(gd::enemy_rec::hp) - power));
        call_routine(cpu, BOSS_SEG, 0x156C, SHOT_SEG, uint16_t(ret_ip + 0x30));
    }
    // A hit away from the weak point also uses up the shot, without damage. When neither condition
    // holds the shot stays live and can hit again on the next update.
    if (boss.b(gd::enemy_rec::type) < gd::boss::SHRUNK_PHASES || boss.b(gd::enemy_rec::param) == gd::boss::FULL_SIZE)
        spend(s);
}

// True only when the whole box is past an edge; one that still touches it stays.
bool outside(const Rec& s, Half h) {
    const int16_t x = s.w(gd::shot_rec::x), y = s.w(gd::shot_rec::y);
    return int16_t(x + h.w) < clip(gd::bl::clip_x0) || int16_t(x - h.w) > clip(gd::bl::clip_x1) ||
           int16_t(y + h.h) < clip(gd::bl::clip_y0) || int16_t(y - h.h) > clip(gd::bl::clip_y1);
}

// Counterpart of the + 3 in f_078E_0080: it must run exactly once for each main-gun slot that is
// freed, or the volley limit drifts.
void drop_in_flight(uint16_t fs) {
    const uint16_t at = uint16_t(gd::fd::player_ship + gd::ship::shots_in_flight);
    mem_write8(fs, at, uint8_t(mem_read8(fs, at) - 1));
}

void player_shot(CpuState* cpu, uint16_t fs, int i) {
    const Rec s = shot(gd::fd::player_shots, i);
    // A shot spent in the previous update gives up its slot here and, if it came from the main
    // gun, its place in the count.
    if (s.w(gd::shot_rec::hp) == SPENT) {
        s.set_w(gd::shot_rec::hp, 0);
        if (i < gd::MAIN_GUN_SHOTS) drop_in_flight(fs);
    }
    if (s.w(gd::shot_rec::hp) == 0) return;
    // The bomb curves down: dx 10 and dy 1 become 2 and 9 after eight updates, then stay.
    if (i >= gd::FIRST_BOMB_SHOT && s.w(gd::shot_rec::dx) > 2) {
        s.set_w(gd::shot_rec::dx, int16_t(s.w(gd::shot_rec::dx) - 1));
        s.set_w(gd::shot_rec::dy, int16_t(s.w(gd::shot_rec::dy) + 1));
    }
    // Taken before spend can swap the sprite, so the boss and edge tests below use the shot's own
    // size.
    const Half h = half_size(s.b(gd::shot_rec::sprite));
    s.set_w(gd::shot_rec::x, int16_t(s.w(gd::shot_rec::x) + s.w(gd::shot_rec::dx)));
    s.set_w(gd::shot_rec::y, int16_t(s.w(gd::shot_rec::y) + s.w(gd::shot_rec::dy)));

    for (int e = 0; e < gd::ENEMIES; ++e) {
        if (e > 0) back_edge(cpu, image_address(SHOT_SEG, 0x1000));
        const Rec en = enemy(e);
        if (!hits_enemy(cpu, 0x0F40, s, en)) continue;
        if (en.b(gd::enemy_rec::param) == gd::enemy_rec::ENTERING) continue;
        if (en.b(gd::enemy_rec::type) == gd::enemy_type::BOSS_PART) {
            spend(s);
            continue;
        }
        const int16_t power = s.w(gd::shot_rec::hp), ehp = en.w(gd::enemy_rec::hp);
        // Power 5 against 3 destroys the enemy and flies on with 2; power 3 against 10 leaves the
        // enemy 7 and spends the shot.
        if (power >= ehp) {
            s.set_w(gd::shot_rec::hp, int16_t(power - ehp));
            destroy_enemy(cpu, SHOT_SEG, 0x0FB0, e);
            // An hp of 0 would read as a free slot and skip drop_in_flight, so an exact match goes
            // through spend.
            if (s.w(gd::shot_rec::hp) == 0) spend(s);
        } else {
            en.set_w(gd::enemy_rec::hp, int16_t(ehp - power));
            en.set_b(gd::enemy_rec::flash, 1);
            spend(s);
        }
    }
    boss_step(cpu, 0x1040, s, h, -1);
    if (outside(s, h)) {
        s.set_w(gd::shot_rec::hp, 0);
        if (i < gd::MAIN_GUN_SHOTS) drop_in_flight(fs);
    }
}

// The homing turn of an 'r' missile toward its target slot.
void steer(CpuState* cpu, const Rec& s) {
    // The heading is rebuilt from the speed each time and turns by at most one direction per
    // update. The numbers are compared without wrapping: from 12 toward 2 it goes by way of 11.
    int16_t d =
        compass_dir(cpu, SHOT_SEG, 0x1120, int16_t(s.w(gd::shot_rec::dx) / 100), int16_t(s.w(gd::shot_rec::dy) / 100));
    const Rec target = enemy(s.w(gd::shot_rec::param));
    const int16_t t = compass_dir(cpu, SHOT_SEG, 0x1150, int16_t(target.w(gd::enemy_rec::x) - s.w(gd::shot_rec::x)),
                                  int16_t(target.w(gd::enemy_rec::y) - s.w(gd::shot_rec::y)));
    if (d > t)
        --d;
    else if (d < t)
        ++d;
    // Eight pictures for the sixteen directions: a straight heading, or the
    // one after it for the three directions between two straight ones.
    s.set_b(gd::shot_rec::sprite, uint8_t(gd::spr::MISSILE + (d % 4 == 0 ? 0 : 1) + 2 * (d / 4)));
    compass_vector(cpu, SHOT_SEG, 0x11A0, d, s, gd::shot_rec::dx, gd::shot_rec::dy);
    // compass_vector has just replaced dx and dy; the new speed applies from the next update, as
    // the shot has already moved.
    s.set_w(gd::shot_rec::dx, int16_t(s.w(gd::shot_rec::dx) * 5));
    s.set_w(gd::shot_rec::dy, int16_t(s.w(gd::shot_rec::dy) * 5));
}

// param counts the launch delay down to 0, then restarts at 1000 as the flight timer. The missile
// speeds up only above 100, so a delay of up to 100 does not accelerate it.
void delayed_missile(const Rec& s, uint8_t kind) {
    const bool u = kind == 'u';
    int16_t param = s.w(gd::shot_rec::param);
    if (param == 0) {
        // The launch call goes on to the acceleration below: 'u' leaves it with dx 600 and climbs
        // to 3300, or 33 pixels per update; 'v' leaves with 280 and climbs to 1540. A 'v' with dy
        // 600 turns to -100.
        s.set_w(gd::shot_rec::dx, u ? 300 : 140);
        s.set_w(gd::shot_rec::dy, u ? 0 : int16_t(-(s.w(gd::shot_rec::dy) / 6)));
        param = FLIGHT_TIMER;
    } else {
        --param;
    }
    s.set_w(gd::shot_rec::param, param);
    if (param > 100) {
        const int16_t dx = s.w(gd::shot_rec::dx);
        if (u && dx < 3300) s.set_w(gd::shot_rec::dx, int16_t(dx + 300));
        if (!u && dx < 1540) s.set_w(gd::shot_rec::dx, int16_t(dx + 140));
    }
}

void special_hits_enemies(CpuState* cpu, const Rec& s) {
    for (int e = 0; e < gd::ENEMIES; ++e) {
        if (e > 0) back_edge(cpu, image_address(SHOT_SEG, 0x1300));
        const Rec en = enemy(e);
        if (!hits_enemy(cpu, 0x1240, s, en)) continue;
        if (en.b(gd::enemy_rec::param) == gd::enemy_rec::ENTERING) continue;
        if (en.b(gd::enemy_rec::type) == gd::enemy_type::BOSS_PART) {
            spend(s);
            continue;
        }
        const int16_t ehp = en.w(gd::enemy_rec::hp);
        // A 't' ignores the enemy's hp and is used up by the first one it destroys.
        if (s.b(gd::shot_rec::kind) == 't') {
            spend(s);
            destroy_enemy(cpu, SHOT_SEG, 0x12A0, e);
        } else if (ehp <= SPECIAL_DAMAGE) {
            // An enemy with 20 or less is destroyed even by a weaker shot: hp 30 against 12 flies
            // on with 18, while 10 against 15 gives -5 and is spent.
            const int16_t left = int16_t(s.w(gd::shot_rec::hp) - ehp);
            s.set_w(gd::shot_rec::hp, left);
            if (left <= 0) spend(s);
            destroy_enemy(cpu, SHOT_SEG, 0x12E0, e);
        } else {
            en.set_w(gd::enemy_rec::hp, int16_t(ehp - SPECIAL_DAMAGE));
            en.set_b(gd::enemy_rec::flash, 1);
            spend(s);
        }
    }
}

void special_hits_bullets(CpuState* cpu, const Rec& s) {
    for (int b = 0; b < gd::ENEMY_BULLETS; ++b) {
        if (b > 0) back_edge(cpu, image_address(SHOT_SEG, 0x13D0));
        const uint8_t sprite = s.b(gd::shot_rec::sprite);
        // Only the FIRE sprites wear down bullets. Tested per bullet because a hit can spend the
        // shot inside the loop.
        if (sprite < gd::spr::FIRE || sprite > gd::spr::FIRE_LAST || !live(s.w(gd::shot_rec::hp))) return;
        const Rec bullet = shot(gd::fd::enemy_bullets, b);
        if (bullet.w(gd::shot_rec::hp) == 0) continue;
        if (!hit_test(cpu, SHOT_SEG, 0x1360, sprite, bullet.b(gd::shot_rec::sprite), s.w(gd::shot_rec::x),
                      s.w(gd::shot_rec::y), bullet.w(gd::shot_rec::x), bullet.w(gd::shot_rec::y), 0))
            continue;
        const int16_t power = int16_t(s.w(gd::shot_rec::hp) - 1);
        s.set_w(gd::shot_rec::hp, power <= 0 ? SPENT : power);
        const int16_t bhp = int16_t(bullet.w(gd::shot_rec::hp) - 1);
        bullet.set_w(gd::shot_rec::hp, bhp);
        if (bhp <= 0) remove_bullet(cpu, SHOT_SEG, 0x13C0, b);
    }
}

void special_shot(CpuState* cpu, int i) {
    const Rec s = shot(gd::fd::special_shots, i);
    if (s.w(gd::shot_rec::hp) == SPENT) s.set_w(gd::shot_rec::hp, 0);
    if (s.w(gd::shot_rec::hp) == 0) return;
    const Half h = half_size(s.b(gd::shot_rec::sprite));
    // fx and fy keep the fraction, so slow speeds add up: 1234 plus dx 50 gives 1284, still pixel
    // 12. A signed word ends at 32767, about pixel 327.
    const int16_t fx = int16_t(s.w(gd::shot_rec::fx) + s.w(gd::shot_rec::dx));
    const int16_t fy = int16_t(s.w(gd::shot_rec::fy) + s.w(gd::shot_rec::dy));
    s.set_w(gd::shot_rec::fx, fx);
    s.set_w(gd::shot_rec::fy, fy);
    s.set_w(gd::shot_rec::x, int16_t(fx / 100));
    s.set_w(gd::shot_rec::y, int16_t(fy / 100));

    const uint8_t kind = s.b(gd::shot_rec::kind);
    // NO_TARGET has to be kept out, since steer uses param as an enemy slot.
    if (kind == 'r' && s.w(gd::shot_rec::param) != NO_TARGET) {
        steer(cpu, s);
    } else if (kind == 't' && s.w(gd::shot_rec::param) != 0) {
        // A param of 0 is an unlit fuse. One set to 1 reaches 10 on the ninth update and ends the
        // shot.
        const int16_t fuse = int16_t(s.w(gd::shot_rec::param) + 1);
        s.set_w(gd::shot_rec::param, fuse);
        if (fuse > 9) end_special(cpu, 0x11F0, i);
    } else if (kind == 'u' || kind == 'v') {
        delayed_missile(s, kind);
    }
    special_hits_enemies(cpu, s);
    special_hits_bullets(cpu, s);
    boss_step(cpu, 0x1400, s, h, SPECIAL_BOSS_DAMAGE);
    if (outside(s, h)) end_special(cpu, 0x1480, i);
}
}  // namespace

// Both passes share the enemy table: a special shot meets the hp that the player shots left in the
// same update.
void f_078E_0E6F(CpuState* cpu) {
    const uint16_t fs = far_seg();
    for (int i = 0; i < gd::PLAYER_SHOTS; ++i) {
        player_shot(cpu, fs, i);
        if (i + 1 < gd::PLAYER_SHOTS) back_edge(cpu, image_address(SHOT_SEG, 0x10A0));
    }
    for (int i = 0; i < gd::SPECIAL_SHOTS; ++i) {
        special_shot(cpu, i);
        if (i + 1 < gd::SPECIAL_SHOTS) back_edge(cpu, image_address(SHOT_SEG, 0x14A0));
    }
    retf(cpu);
}
