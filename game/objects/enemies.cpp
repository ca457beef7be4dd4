// The enemies: the per-frame update (explosion countdown, movement by
// pattern, culling, firing, mines and contact with barrier, ship and pods),
// damage one hit point at a time, the destruction with its explosion
// countdown, and the end of that countdown.
#include "game/objects/object_calls.h"
#include "game/routines.h"

using namespace recomp;
using namespace game;
using namespace obj;

namespace {
namespace et = gd::enemy_type;
constexpr uint32_t POINTS = 50;

// Damage and destruction each call this, so an enemy's last hit point brings 50 for the hit and
// another 50 for the kill, 100 in all.
void add_score(uint16_t fs) { mem_write32(fs, gd::fd::score, mem_read32(fs, gd::fd::score) + POINTS); }

constexpr int16_t RAM_DAMAGE = 10, MINE_RANGE = 30;

// The tables are rows of 16-bit words laid end to end, hence the factor of two: with 6 columns,
// row 1, column 3 lies 2 * (6 + 3) = 18 bytes in.
int16_t table_word(uint16_t table, int row, int cols, int col) {
    return int16_t(mem_read16(dgroup_seg(), uint16_t(table + 2 * (cols * row + col))));
}

// Single turn of patterns 3..5.
void single_turn(const Rec& en, int p, int16_t sx, int16_t sy) {
    const int r = p - 3;
    // The word in column 3 selects the condition: 224 waits until the enemy is left of the ship,
    // 225 until it has passed the ship's height, and a positive value is also an age that must be
    // exceeded.
    const int16_t trigger = table_word(gd::dg::turn_patterns, r, gd::TURN_ROW_WORDS, 3);
    const bool upper = en.b(gd::enemy_rec::param) <= 3;
    const int16_t x = en.w(gd::enemy_rec::x), y = en.w(gd::enemy_rec::y);
    const bool turn = (trigger == 224 && x < sx) || (trigger == 225 && ((upper && y > sy) || (!upper && y < sy))) ||
                      (trigger > 0 && int16_t(en.b(gd::enemy_rec::age)) > trigger);
    // No flag records that the turn is done. While the condition holds, the same velocity is
    // stored again each frame, which is harmless because it is assigned from the table and not
    // negated in place.
    if (!turn) return;
    const int16_t dy1 = table_word(gd::dg::turn_patterns, r, gd::TURN_ROW_WORDS, 5);
    en.set_w(gd::enemy_rec::dx, table_word(gd::dg::turn_patterns, r, gd::TURN_ROW_WORDS, 4));
    // The table holds the vertical speed for a param of 0 to 3; higher values fly the mirror
    // image, so one row serves both halves of a formation.
    en.set_w(gd::enemy_rec::dy, upper ? dy1 : int16_t(-dy1));
}

// Double turn of patterns 6..8.
void double_turn(const Rec& en, int p) {
    const int r = p - 6;
    const int16_t age = en.b(gd::enemy_rec::age);
    const int16_t turn_age = table_word(gd::dg::two_turn_patterns, r, gd::TWO_TURN_ROW_WORDS, 3);
    const int16_t gap = table_word(gd::dg::two_turn_patterns, r, gd::TWO_TURN_ROW_WORDS, 6);
    int col;
    // The later turn is tested first because its ages also pass the earlier test. With a turn age
    // of 20 and a gap of 10, ages 21 to 30 take columns 4 and 5, and ages from 31 take columns 7
    // and 8; up to 20 the velocity stays as it was.
    if (age > int16_t(turn_age + gap))
        col = 7;
    else if (age > turn_age)
        col = 4;
    else
        return;
    const int16_t dy = table_word(gd::dg::two_turn_patterns, r, gd::TWO_TURN_ROW_WORDS, col + 1);
    en.set_w(gd::enemy_rec::dx, table_word(gd::dg::two_turn_patterns, r, gd::TWO_TURN_ROW_WORDS, col));
    en.set_w(gd::enemy_rec::dy, en.b(gd::enemy_rec::param) <= 3 ? dy : int16_t(-dy));
}

// Homing of pattern 9: one compass step toward the ship.
void homing(CpuState* cpu, const Rec& en, int16_t sx, int16_t sy) {
    // The present heading is not stored anywhere; it is recovered from the velocity that the
    // previous frame left behind.
    int16_t cur = compass_dir(cpu, ENEMY_SEG, 0x02A1, en.w(gd::enemy_rec::dx), en.w(gd::enemy_rec::dy));
    const int16_t goal =
        compass_dir(cpu, ENEMY_SEG, 0x02C9, int16_t(sx - en.w(gd::enemy_rec::x)), int16_t(sy - en.w(gd::enemy_rec::y)));
    // The step follows the plain numbers, so cur stays within 0..15, and a turn from 14 to 1 goes
    // down through 13 and 12 instead of across 0.
    if (cur > goal)
        --cur;
    else if (cur < goal)
        ++cur;
    compass_vector(cpu, ENEMY_SEG, 0x02F9, cur, en, gd::enemy_rec::dx, gd::enemy_rec::dy);
    // The vectors have length 300, so this gives a speed of about 3. Direction 1, (-115, 277),
    // becomes (-1, 2), which the ratio test still reads as direction 1; a coarser divisor could
    // lose the heading between frames.
    en.set_w(gd::enemy_rec::dx, int16_t(en.w(gd::enemy_rec::dx) / 100));
    en.set_w(gd::enemy_rec::dy, int16_t(en.w(gd::enemy_rec::dy) / 100));
}

// Grow-in of pattern 10: the speed follows the age while the enemy enters.
void grow_in(const Rec& en) {
    const uint16_t w = sprite_width(en.b(gd::enemy_rec::sprite));
    uint8_t age = en.b(gd::enemy_rec::age);
    if (age != 0) {  // the spawn starts the age at 10 or more
        if (en.b(gd::enemy_rec::type) != et::RANDOM_SPRITE_B) {
            // The speed rises as the age falls: a sprite 32 wide moves 64 / 20 = 3 pixels left at
            // age 20 and 6 at age 10.
            en.set_w(gd::enemy_rec::dx, int16_t(-int16_t(uint16_t(2 * w) / age)));
        } else {
            en.set_w(gd::enemy_rec::dx, int16_t(-int16_t(w / age + 1)));
            if (age % 8 == 0) en.set_w(gd::enemy_rec::dy, int16_t(en.w(gd::enemy_rec::dy) - 1));
        }
    }
    // The frame update has already added 1 to the age, so taking 2 off counts it down by one a
    // frame, and taking 1 off holds it. Once it reaches 4, param becomes 0 and the age stays
    // there, which keeps the speed constant and the divisor above away from 0.
    age = uint8_t(age - (en.b(gd::enemy_rec::param) == 0 ? 1 : 2));
    en.set_b(gd::enemy_rec::age, age);
    if (age == 4) en.set_b(gd::enemy_rec::param, 0);
}

// Path of patterns 11..14: the point of the age, then a loop or the end.
void follow_path(const Rec& en, int k) {
    const uint16_t rec = gd::enemy_path_record(k);
    const uint8_t length = mem_read8(en.fs, uint16_t(rec + gd::enemy_path::length));
    const uint8_t age = en.b(gd::enemy_rec::age);
    // The length byte carries both the number of points and the loop flag, so it has to be masked
    // before the comparison. The age is the index into the two coordinate arrays.
    if (age < (length & gd::enemy_path::POINTS)) {
        const FarPtr xs = read_far(en.fs, uint16_t(rec + gd::enemy_path::xs));
        const FarPtr ys = read_far(en.fs, uint16_t(rec + gd::enemy_path::ys));
        en.set_w(gd::enemy_rec::x, int16_t(mem_read16(xs.seg, uint16_t(xs.off + 2 * age))));
        en.set_w(gd::enemy_rec::y, int16_t(mem_read16(ys.seg, uint16_t(ys.off + 2 * age))));
    } else if (length & gd::enemy_path::LOOP) {
        // The update adds 1 before the next move, which wraps the byte to 0 and restarts the path
        // at its first point. For this one frame the enemy stays where it is.
        en.set_b(gd::enemy_rec::age, 255);
    } else {
        // Zero hit points free the slot at once, with no explosion, score or item.
        en.set_w(gd::enemy_rec::hp, 0);
    }
}

// Boss arm of pattern 18: attached, thrusting left, returning.
void boss_arm(const Rec& en, int16_t sy) {
    // This is 0 for the upper arm's sprite and 1 for the next one; it mirrors the offsets below,
    // 28 pixels above the boss or 28 below it.
    const int16_t a = int16_t(en.b(gd::enemy_rec::sprite) - gd::spr::UPPER_ARM);
    const int16_t w = int16_t(sprite_width(en.b(gd::enemy_rec::sprite)) >> 1);
    const int16_t home_x = int16_t(boss().w(gd::enemy_rec::x) - 40);
    const int16_t by = boss().w(gd::enemy_rec::y);
    int16_t x = en.w(gd::enemy_rec::x), y = en.w(gd::enemy_rec::y);
    switch (en.b(gd::enemy_rec::param)) {
    case 0:
        // The thrust starts when the boss is within 4 pixels of the ship's height. The early
        // return leaves the arm in place for this frame.
        if (by > int16_t(sy - 5) && by < int16_t(sy + 5)) {
            en.set_b(gd::enemy_rec::param, 1);
            return;
        }
        x = home_x;
        y = int16_t(by - 28 + 56 * a);
        break;
    case 1:
        // The arm covers its half width less 10 each frame and comes back at its half width less
        // 6: with a half width of 30, 20 pixels out and 24 back. Meanwhile the two arms close in
        // by 4 pixels a frame and spread again on the way back.
        x = int16_t(x - (w - 10));
        if (x < 0) en.set_b(gd::enemy_rec::param, 2);
        y = int16_t(y + (4 - 8 * a));
        break;
    default:
        y = int16_t(y - (4 - 8 * a));
        x = int16_t(x + (w - 6));
        // The home position is taken from the boss in each frame, so the arm also finds a boss
        // that has moved. Any height error left by the unequal speeds goes when the attached state
        // sets y again.
        if (x >= home_x) {
            x = home_x;
            en.set_b(gd::enemy_rec::param, 0);
        }
        break;
    }
    en.set_w(gd::enemy_rec::x, x);
    en.set_w(gd::enemy_rec::y, y);
}

// Movement by pattern, velocity step and culling at the clip window.
void move_enemy(CpuState* cpu, const Rec& en, Half half) {
    const int16_t sx = ship().w(gd::ship::x), sy = ship().w(gd::ship::y);
    const uint16_t word = uint16_t(en.w(gd::enemy_rec::pattern));
    // Only the low five bits choose the movement; the whole word is kept for the culling test at
    // the end.
    const int p = word & 0x1F;
    bool velocity = true;
    switch (p) {
    case 3:
    case 4:
    case 5: single_turn(en, p, sx, sy); break;
    case 6:
    case 7:
    case 8: double_turn(en, p); break;
    case 9: homing(cpu, en, sx, sy); break;
    case 10: grow_in(en); break;
    case 11:
    case 12:
    case 13:
    case 14:
        follow_path(en, p - 11);
        velocity = false;
        break;
    case 15: velocity = false; break;  // no path record of its own: stands still
    case 17: {
        const uint16_t keys = key_bits();
        // The enemy moves against the key, down for UP and up for DOWN, and UP wins when both are
        // held.
        if (keys & kb::UP)
            en.set_w(gd::enemy_rec::y, int16_t(en.w(gd::enemy_rec::y) + 1));
        else if (keys & kb::DOWN)
            en.set_w(gd::enemy_rec::y, int16_t(en.w(gd::enemy_rec::y) - 1));
        break;
    }
    case 18: boss_arm(en, sy); break;
    case 19:
        en.set_w(gd::enemy_rec::x, int16_t(boss().w(gd::enemy_rec::x) - 4));
        en.set_w(gd::enemy_rec::y, int16_t(boss().w(gd::enemy_rec::y) + 68));
        break;
    default: break;  // 0, 1, 2, 16 and the unused 20..31 fly straight
    }
    if (velocity) {
        en.set_w(gd::enemy_rec::x, int16_t(en.w(gd::enemy_rec::x) + en.w(gd::enemy_rec::dx)));
        en.set_w(gd::enemy_rec::y, int16_t(en.w(gd::enemy_rec::y) + en.w(gd::enemy_rec::dy)));
    }
    const int16_t x = en.w(gd::enemy_rec::x), y = en.w(gd::enemy_rec::y);
    const int16_t hw = int16_t(half.w), hh = int16_t(half.h);
    // An enemy is removed only when its whole sprite is outside the window, and without an
    // explosion. The word 0x13, the part that hangs from the boss, is exempt. Exploding enemies
    // pass through here too, so one that drifts out loses its slot before its countdown ends.
    if (word != 0x13 && (int16_t(x + hw) < clip(gd::bl::clip_x0) || int16_t(x - hw) > clip(gd::bl::clip_x1) ||
                         int16_t(y + hh) < clip(gd::bl::clip_y0) || int16_t(y - hh) > clip(gd::bl::clip_y1)))
        en.set_w(gd::enemy_rec::hp, 0);
}

// Fire on the enemy's timer, or detonate a mine near the ship.
void fire_or_detonate(CpuState* cpu, const Rec& en, uint16_t e) {
    const uint16_t fs = en.fs;
    const uint8_t code = en.b(gd::enemy_rec::fire_code);
    if (code == 5 || code == 6) {
        const int16_t sx = ship().w(gd::ship::x), x = en.w(gd::enemy_rec::x);
        // Only the horizontal distance counts, up to 29 pixels to either side. Each frame in range
        // takes one hit point, so a mine with several of them goes off a few frames later.
        if (x > int16_t(sx - MINE_RANGE) && x < int16_t(sx + MINE_RANGE)) hit_enemy(cpu, ENEMY_SEG, 0x0A1D, e);
        return;
    }
    const int16_t level = mem_read8(dgroup_seg(), gd::dg::level_option);
    // The firing interval in frames: level 3 at stage index 4 gives (3 - 1) * 15 = 30, so shots at
    // ages 10, 40, 70 and so on. At 0 or less these enemies hold their fire, and the test of d
    // before the modulo also prevents a division by zero.
    const int16_t d = int16_t((level - mem_read8(fs, gd::fd::stage_index) / 3) * 15);
    const int16_t age = en.b(gd::enemy_rec::age);
    const uint8_t type = en.b(gd::enemy_rec::type);
    if (d > 0 && age % d == 10 && type < et::TURRET)
        call_routine(cpu, SHOT_SEG, 0x21A2, ENEMY_SEG, 0x0A8B, {e});
    else if (level > 0 && age % level == 1 && type == et::TURRET)
        call_routine(cpu, SHOT_SEG, 0x21A2, ENEMY_SEG, 0x0AC3, {e});
}

// Contact with the barrier or the ship, then with the option pods.
void collide(CpuState* cpu, const Rec& en, uint16_t e) {
    const uint16_t fs = en.fs;
    const int16_t sx = ship().w(gd::ship::x), sy = ship().w(gd::ship::y);
    const int16_t x = en.w(gd::enemy_rec::x), y = en.w(gd::enemy_rec::y);
    const uint8_t sprite = en.b(gd::enemy_rec::sprite);
    const uint8_t barrier = ship().b(gd::ship::barrier);
    // While the barrier has hits left, it takes the contact in place of the ship, whose own test
    // is then skipped.
    if (barrier & gd::ship::BARRIER_HITS) {
        if (hit_test(cpu, ENEMY_SEG, 0x0B4F, sprite, gd::spr::BARRIER, int16_t(sx - 10), sy, x, y, 0)) {
            hit_enemy(cpu, ENEMY_SEG, 0x0B5C, e);
            mem_write8(fs, uint16_t(gd::fd::player_ship + gd::ship::barrier),
                       uint8_t((barrier - 1) | gd::ship::BARRIER_HIT));
        }
    } else if (hit_test(cpu, ENEMY_SEG, 0x0BB1, ship().b(gd::ship::sprite), sprite, sx, sy, x, y, 0)) {
        const int16_t shield = ship().w(gd::ship::shield);
        if (shield > 0 && shield < gd::hp::SPENT) {
            // The comparison is strict so that the subtraction never leaves 0, which would free
            // the slot without an explosion: 25 hit points go to 15, then 5, and the third contact
            // destroys the enemy.
            if (en.w(gd::enemy_rec::hp) > RAM_DAMAGE) {
                en.set_w(gd::enemy_rec::hp, int16_t(en.w(gd::enemy_rec::hp) - RAM_DAMAGE));
                en.set_b(gd::enemy_rec::flash, 1);
            } else {
                destroy_enemy(cpu, ENEMY_SEG, 0x0C0E, e);
            }
            call_routine(cpu, SHIP_SEG, 0x0562, ENEMY_SEG, 0x0C13);
        }
    }
    // The hit points are read again because the contact above may just have started the explosion,
    // and an exploding enemy must not be hit a second time.
    if (ship().b(gd::ship::pods) != 0 && en.w(gd::enemy_rec::hp) < gd::hp::SPENT) {
        const int16_t px = int16_t(sx - 10);
        // The pods sit 20 pixels above and below the ship. The second is tested only if the first
        // misses, so a frame costs the enemy at most one pod's damage.
        if (hit_test(cpu, ENEMY_SEG, 0x0C6D, gd::spr::POD, sprite, px, int16_t(sy - 20), x, y, 0) ||
            hit_test(cpu, ENEMY_SEG, 0x0CA4, gd::spr::POD, sprite, px, int16_t(sy + 20), x, y, 0)) {
            if (en.w(gd::enemy_rec::hp) > RAM_DAMAGE)
                en.set_w(gd::enemy_rec::hp, int16_t(en.w(gd::enemy_rec::hp) - RAM_DAMAGE));
            else
                destroy_enemy(cpu, ENEMY_SEG, 0x0CD9, e);
        }
    }
}
}  // namespace

// The per-frame update of the enemy slots.
void f_0A90_003C(CpuState* cpu) {
    enter_frame(cpu);
    for (uint16_t e = 0; e < gd::ENEMIES; ++e) {
        const Rec en = enemy(e);
        const int16_t hp = en.w(gd::enemy_rec::hp);
        // The hit points double as the slot's state: 0 is free, values below SPENT are a live
        // enemy, SPENT ends the explosion and anything above it is a countdown that loses one a
        // frame.
        if (hp > gd::hp::SPENT)
            en.set_w(gd::enemy_rec::hp, int16_t(hp - 1));
        else if (hp == gd::hp::SPENT)
            call_routine(cpu, ENEMY_SEG, 0x1BD5, ENEMY_SEG, 0x0066, {e});
        // Read afresh, since the end of the explosion may have freed the slot or started the large
        // explosion.
        if (en.w(gd::enemy_rec::hp) > 0) {
            const Half half = half_size(en.b(gd::enemy_rec::sprite));
            en.set_b(gd::enemy_rec::age, uint8_t(en.b(gd::enemy_rec::age) + 1));
            move_enemy(cpu, en, half);
            const int16_t now = en.w(gd::enemy_rec::hp);
            // Entering and exploding enemies move but neither fire nor collide. The next line
            // checks again because a mine may have gone off in between.
            if (now > 0 && now < gd::hp::SPENT && en.b(gd::enemy_rec::param) != gd::enemy_rec::ENTERING) {
                fire_or_detonate(cpu, en, e);
                if (en.w(gd::enemy_rec::hp) < gd::hp::SPENT) collide(cpu, en, e);
            }
        }
        if (e + 1 < gd::ENEMIES) back_edge(cpu, image_address(ENEMY_SEG, 0x0D20));
    }
    leave_frame(cpu);
    retf(cpu);
}

// (e): enemy e ends its explosion: its item drops, then a big type turns
// into a large explosion drawn once and any other type frees its slot.
void f_0A90_1BD5(CpuState* cpu) {
    enter_frame(cpu);
    const uint16_t e = frame_arg(cpu, 0);
    call_routine(cpu, ITEM_SEG, 0x0037, ENEMY_SEG, 0x1BE3, {e});
    const Rec en = enemy(e);
    const uint8_t type = en.b(gd::enemy_rec::type);
    // The type decides here, because the destruction has already replaced the sprite with the
    // explosion's.
    if (type >= et::FIRST_BIG && type <= et::LAST_BIG) {
        en.set_w(gd::enemy_rec::hp, gd::hp::LARGE_EXPLOSION);
        en.set_b(gd::enemy_rec::sprite, gd::spr::LARGE_EXPLOSION);
    } else {
        en.set_w(gd::enemy_rec::hp, 0);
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
    const Rec en = enemy(e);
    // The caller must pass a live enemy: only an exact 0 leads to the destruction, so a free slot
    // would drop to -1 and merely flash.
    const int16_t hp = int16_t(en.w(gd::enemy_rec::hp) - 1);
    en.set_w(gd::enemy_rec::hp, hp);
    add_score(fs);
    if (hp == 0)
        destroy_enemy(cpu, ENEMY_SEG, 0x1CC5, e);
    else
        en.set_b(gd::enemy_rec::flash, 1);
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
    const Rec en = enemy(e);
    if (en.b(gd::enemy_rec::type) != et::BOSS_PART && en.b(gd::enemy_rec::param) != gd::enemy_rec::ENTERING) {
        add_score(fs);
        en.set_b(gd::enemy_rec::flash, 0);
        // This value above SPENT starts the countdown in the frame update and, from this moment,
        // keeps the enemy out of firing and contact.
        en.set_w(gd::enemy_rec::hp, gd::hp::EXPLODING);
        en.set_b(gd::enemy_rec::sprite, gd::spr::EXPLOSION);
        // Codes 5 and 6 are the mines, which skip the timed fire, so this volley is their burst.
        if (en.b(gd::enemy_rec::fire_code) > 4) call_routine(cpu, SHOT_SEG, 0x21A2, ENEMY_SEG, 0x1D5E, {e});
        mem_write8(fs, uint16_t(gd::fd::sfx_request + 1), 1);
    }
    leave_frame(cpu);
    retf(cpu);
}
