// The boss: its start from the per-stage table, its phases, its hit and the sinking
// wreck that ends the stage.
#include "game/objects/object_calls.h"
#include "game/routines.h"

using namespace recomp;
using namespace game;
using namespace obj;

namespace {
using gd::boss::STATIONARY_STAGE;
// The screen the boss moves on; its bottom is this fixed height, whatever
// the clip window.
constexpr int SCREEN_W = 320, SCREEN_H = 200;
// The third boss's size factor (param): gd::boss::FULL_SIZE up to the
// smallest; its phases from gd::boss::SHRUNK_PHASES up grow and shrink it.
constexpr uint8_t SMALLEST = 16;
constexpr uint8_t GROWING = gd::boss::SHRUNK_PHASES, SHRINKING = GROWING + 1;
// The escorts' movement patterns: the second boss's arms keep above and
// below it, the part that the last boss carries hangs below it.
constexpr uint16_t ARM_PATTERN = 0x12, BOSS_PART_PATTERN = 0x13;
// The first boss lunges at 16 pixels a frame at a ship within 20 pixels
// of its front, and falls back to 1 after.
constexpr int LUNGE_RANGE = 20, LUNGE_SPEED = 16;
// The volleys wait for more than this many of the 32 bullet slots to be
// free: the second boss's three-way, the fourth's ring, and the waiting
// phases before the fans.
constexpr int VOLLEY_ROOM = 27, RING_ROOM = 16, FAN_ROOM = 29;

// {hp, x, dx, dy} per stage_index.
constexpr int16_t boss_start_table[6][4] = {
    {240, 380, -1, -1}, {220, 380, -1, 1}, {200, 264, 0, 3}, {180, 380, -3, 2}, {340, 410, -10, 0}, {200, 380, -1, 5},
};

// A kind of boss bullet: its hit points, its kind, its sprite and its
// speed (0 where each bullet draws its own).
struct Bullet {
    int hp, kind, sprite, speed;
};
constexpr Bullet SMALL_SHOT{1, 1, gd::spr::SMALL_SHOT, 1}, HEAVY_SHOT{10, 0, gd::spr::HEAVY_SHOT, 7},
    VOLLEY_SHOT{1, 0, gd::spr::ROUND_SHOT, 4}, SWEEP_SHOT{1, 1, gd::spr::ROUND_SHOT, 4},
    FAN_SHOT{2, 1, gd::spr::ROUND_SHOT, 0}, RING_SHOT{2, 0, gd::spr::RING_SHOT, 0},
    SPARK_SHOT{2, 1, gd::spr::SPARK_SHOT, 0}, EDGE_SHOT{3, 0, gd::spr::EDGE_SHOT, 3},
    BIG_SHOT{30, 7, gd::spr::BIG_SHOT, 13}, SHAKE_SHOT{30, 8, gd::spr::SHAKE_SHOT, 6};

// The compass direction straight left; LEFT + 1 and + 2 lead upwards,
// LEFT - 1 and - 2 downwards.
constexpr int LEFT = 4;
// The fans: up-left through straight left to down-left.
constexpr int FAN_BULLETS = 7;
constexpr int boss_fan_dirs[FAN_BULLETS] = {6, 5, 4, 4, 4, 3, 2};

void spawn(CpuState* cpu, uint16_t ret_ip, int dir, const Bullet& b, int x, int y, int speed) {
    fire_bullet(cpu, BOSS_SEG, ret_ip, int16_t(dir), int16_t(b.hp), uint8_t(b.kind), uint8_t(b.sprite), int16_t(x),
                int16_t(y), int16_t(speed));
}
void spawn(CpuState* cpu, uint16_t ret_ip, int dir, const Bullet& b, int x, int y) {
    spawn(cpu, ret_ip, dir, b, x, y, b.speed);
}
// Down-left, left and up-left from one place.
void three_way(CpuState* cpu, const uint16_t (&ret_ips)[3], const Bullet& b, int x, int y) {
    for (int i = 0; i < 3; ++i) spawn(cpu, ret_ips[i], LEFT - 1 + i, b, x, y);
}

void spawn_escort(CpuState* cpu, uint16_t type, uint16_t pattern, uint16_t ret_ip) {
    spawn_enemy(cpu, BOSS_SEG, ret_ip, type, 1, pattern);
}
void spawn_arms(CpuState* cpu, uint16_t upper_ret_ip, uint16_t lower_ret_ip) {
    spawn_escort(cpu, gd::enemy_type::UPPER_ARM, ARM_PATTERN, upper_ret_ip);
    spawn_escort(cpu, gd::enemy_type::LOWER_ARM, ARM_PATTERN, lower_ret_ip);
}

// Free slots from a finder's (count << 8 | index) result.
int free_count(uint16_t found) { return found == NO_SLOT ? 0 : found >> 8; }

void set_vulnerable(uint8_t v) { mem_write8(far_seg(), gd::fd::boss_vulnerable, v); }
}  // namespace

// Fills the boss record from the start table of stage_index and arms the
// stage's first phase; the escorts come last.
void f_05FC_000A(CpuState* cpu) {
    const uint16_t fs = far_seg();
    const uint8_t s = stage_index();
    const int16_t* row = boss_start_table[s < 6 ? s : 0];
    boss().set_w(gd::enemy_rec::hp, row[0]);
    boss().set_w(gd::enemy_rec::x, row[1]);
    boss().set_w(gd::enemy_rec::dx, row[2]);
    boss().set_w(gd::enemy_rec::dy, row[3]);
    boss().set_b(gd::enemy_rec::sprite, uint8_t(gd::spr::BOSS + s));
    boss().set_w(gd::enemy_rec::y, 100);
    boss().set_b(gd::enemy_rec::flash, 0);
    boss().set_b(gd::enemy_rec::age, 0);
    mem_write8(fs, gd::fd::play_state, gd::play::BOSS_FIGHT);
    switch (s) {
    case 0:
    case 3:
        boss().set_b(gd::enemy_rec::type, 0);
        mem_write8(fs, gd::fd::boss_vulnerable, 1);
        break;
    case 1:
        boss().set_b(gd::enemy_rec::type, 1);
        boss().set_b(gd::enemy_rec::param, 0);
        mem_write8(fs, gd::fd::boss_vulnerable, 0);
        spawn_arms(cpu, 0x00F1, 0x0102);
        break;
    case 2:
        boss().set_b(gd::enemy_rec::type, GROWING);
        boss().set_b(gd::enemy_rec::param, SMALLEST);
        mem_write8(fs, gd::fd::boss_vulnerable, 0);
        break;
    case 4:
        boss().set_b(gd::enemy_rec::type, 0);
        mem_write8(fs, gd::fd::boss_vulnerable, 0);
        break;
    case 5:
        boss().set_b(gd::enemy_rec::type, 0);
        boss().set_w(gd::enemy_rec::y, 60);
        mem_write8(fs, gd::fd::boss_vulnerable, 0);
        spawn_escort(cpu, gd::enemy_type::BOSS_PART, BOSS_PART_PATTERN, 0x0150);
        break;
    default: break;
    }
    retf(cpu);
}

// One frame of the sinking wreck: an explosion somewhere on it, then, once
// it is below the window (or after 56 frames in the stationary stage), the
// end of the stage; the drift runs in every frame.
void f_05FC_0F08(CpuState* cpu) {
    const uint16_t fs = far_seg();
    if (mem_read8(fs, gd::fd::play_state) == gd::play::CONTINUE_PROMPT) {
        retf(cpu);
        return;
    }
    const uint8_t s = stage_index();
    const uint8_t sprite = boss().b(gd::enemy_rec::sprite);
    const uint16_t w = sprite_width(sprite), h = sprite_height(sprite);
    const int16_t bx = boss().w(gd::enemy_rec::x), by = boss().w(gd::enemy_rec::y);
    const int16_t y1 = clip(gd::bl::clip_y1);
    const uint8_t age = boss().b(gd::enemy_rec::age);
    const uint8_t kind = (s == STATIONARY_STAGE && age > 45) || int16_t(by + int16_t(h / 5)) > y1
                             ? gd::spr::LARGE_EXPLOSION
                             : gd::spr::EXPLOSION;
    const uint16_t hh = h >> 1, hw = w >> 1, qw = w >> 2;
    const int16_t ey = int16_t(by - hh + rand_mod(cpu, BOSS_SEG, 0x0FA1, int16_t(2 * hh + 1)));
    int16_t ex;
    if (kind == gd::spr::LARGE_EXPLOSION)
        ex = int16_t(bx - hw + rand_mod(cpu, BOSS_SEG, 0x0FE0, int16_t(2 * hw + 1)));
    else
        ex = int16_t(bx - qw + rand_mod(cpu, BOSS_SEG, 0x1012, int16_t(hw + qw + 1)));
    spawn_explosion(cpu, BOSS_SEG, 0x1030, ex, ey, kind);
    boss().set_b(gd::enemy_rec::age, uint8_t(age + 1));
    if ((s == STATIONARY_STAGE && uint8_t(age + 1) > 55) || int16_t(by - hh) > y1) {
        const uint8_t ship_sprite = ship().b(gd::ship::sprite);
        ship().set_w(gd::ship::x, int16_t(clip(gd::bl::clip_x0) - sprite_width(ship_sprite)));
        ship().set_w(gd::ship::y, 100);
        mem_write8(dgroup_seg(), gd::dg::song_number, 2);
        mem_write8(fs, gd::fd::clear_speed, 3);
        mem_write8(fs, gd::fd::play_state, gd::play::STAGE_CLEAR);
        boss().set_w(gd::enemy_rec::hp, 0);
        boss().set_b(gd::enemy_rec::type, 0);
        if (s == STATIONARY_STAGE) call_with(cpu, nullptr, BACKDROP_SEG, 0x0BF6, BOSS_SEG, 0x10C6, {});
        start_song(cpu, BOSS_SEG, 0x10CB);
    }
    boss().set_w(gd::enemy_rec::x, int16_t(boss().w(gd::enemy_rec::x) + boss().w(gd::enemy_rec::dx)));
    boss().set_w(gd::enemy_rec::y, int16_t(boss().w(gd::enemy_rec::y) + boss().w(gd::enemy_rec::dy)));
    retf(cpu);
}

// 100 points and a flash; hit points used up turn the boss into the
// wreck, which drifts except in the stationary stage.
void f_05FC_156C(CpuState* cpu) {
    const uint16_t fs = far_seg();
    mem_write32(fs, gd::fd::score, mem_read32(fs, gd::fd::score) + 100);
    boss().set_b(gd::enemy_rec::flash, 1);
    if (boss().w(gd::enemy_rec::hp) <= 0) {
        boss().set_w(gd::enemy_rec::hp, gd::hp::WRECK);
        boss().set_b(gd::enemy_rec::age, 0);
        if (stage_index() != STATIONARY_STAGE) {
            boss().set_w(gd::enemy_rec::dx, -1);
            boss().set_w(gd::enemy_rec::dy, 2);
        }
    }
    retf(cpu);
}

namespace {

// The boss's fields that its phases read and write.
int boss_x() { return boss().w(gd::enemy_rec::x); }
int boss_y() { return boss().w(gd::enemy_rec::y); }
int boss_age() { return boss().b(gd::enemy_rec::age); }
uint8_t phase() { return boss().b(gd::enemy_rec::type); }
void set_phase(uint8_t p) { boss().set_b(gd::enemy_rec::type, p); }
void set_age(uint8_t a) { boss().set_b(gd::enemy_rec::age, a); }
void set_x(int x) { boss().set_w(gd::enemy_rec::x, int16_t(x)); }
void set_dx(int dx) { boss().set_w(gd::enemy_rec::dx, int16_t(dx)); }
void set_dy(int dy) { boss().set_w(gd::enemy_rec::dy, int16_t(dy)); }

// The free bullet slots, and rand's next value modulo n.
int free_bullet_count(CpuState* cpu, uint16_t ret_ip) { return free_count(free_bullets(cpu, BOSS_SEG, ret_ip)); }
int rand_below(CpuState* cpu, uint16_t ret_ip, int16_t n) { return rand_mod(cpu, BOSS_SEG, ret_ip, n); }

// What the phases of a frame start from: the boss's sprite, its half width
// and its left edge before this frame's move.
struct Frame {
    CpuState* cpu;
    uint8_t sprite;
    int hw;
    int left;
};

// Where the code of a fan lies: its loop, the rand calls of each bullet
// (speed, then the jitter of the fans that have one) and the spawn.
struct FanCode {
    uint16_t loop, speed_rand, jitter_rand, spawn;
};

// Seven bullets along boss_fan_dirs, 10 pixels apart downwards from top_y,
// each with a speed of 2 to 6 drawn for it and, with a jitter, moved by -8
// to 8 drawn after its speed.
void fan(CpuState* cpu, const FanCode& at, const Bullet& b, int x, int top_y, bool jitter) {
    for (int k = 0; k < FAN_BULLETS; ++k) {
        const int speed = rand_below(cpu, at.speed_rand, 5) + 2;
        const int dy = jitter ? rand_below(cpu, at.jitter_rand, 17) - 8 : 0;
        spawn(cpu, at.spawn, boss_fan_dirs[k], b, x, top_y + 10 * k + dy, speed);
        if (k < FAN_BULLETS - 1) back_edge(cpu, image_address(BOSS_SEG, at.loop));
    }
}

// The wait before the fans of the last two bosses: the phase timer held
// at 0 until the bullet table has room for them.
void wait_for_room(CpuState* cpu, uint16_t ret_ip, uint8_t fans) {
    set_age(0);
    if (free_bullet_count(cpu, ret_ip) > FAN_ROOM) set_phase(fans);
}

// First boss: stops once its right edge is on the screen, lunges up or
// down at a ship that comes near its front, and fires a three-way volley
// with a heavy shot every seventh frame.
void lunge_at_the_ship(const Frame& f) {
    if (boss_x() + f.hw < SCREEN_W) set_dx(0);
    const int sx = ship().w(gd::ship::x), sy = ship().w(gd::ship::y);
    if (int16_t(boss_x() - sx - f.hw) < LUNGE_RANGE) {
        set_dy(sy > boss_y() ? LUNGE_SPEED : -LUNGE_SPEED);
    } else {
        const int16_t dy = boss().w(gd::enemy_rec::dy);
        if (dy == LUNGE_SPEED || dy == -LUNGE_SPEED) set_dy(dy >> 4);
    }
    if (boss_age() > 6) {
        three_way(f.cpu, {0x0340, 0x0360, 0x0380}, SMALL_SHOT, f.left, boss_y());
        spawn(f.cpu, 0x03A0, LEFT, HEAVY_SHOT, boss_x() - 10, boss_y() + 30);
        set_age(0);
    }
}

// Second boss: a pair of arms whenever no enemy is left, vulnerable from
// the third pair on; a three-way volley while the bullet table is nearly
// empty.
void send_arms_and_volleys(const Frame& f) {
    if (free_count(free_enemies(f.cpu, BOSS_SEG, 0x03C0)) == gd::ENEMIES) {
        spawn_arms(f.cpu, 0x03D0, 0x03E0);
        const uint8_t waves = uint8_t(boss().b(gd::enemy_rec::param) + 1);
        boss().set_b(gd::enemy_rec::param, waves);
        if (waves == 2) set_vulnerable(1);
    }
    if (uint16_t(boss_x()) <= uint16_t(SCREEN_W - f.hw)) set_dx(0);
    if (free_bullet_count(f.cpu, 0x03F0) > VOLLEY_ROOM)
        three_way(f.cpu, {0x0400, 0x0410, 0x0420}, VOLLEY_SHOT, f.left, boss_y());
}

// Third boss: grows from a speck (param is the shrink factor), fires fans
// on odd frames while at full size, and shrinks back.
void grow_fire_and_shrink(const Frame& f) {
    constexpr uint8_t ATTACK = 0;
    const uint8_t shrink = boss().b(gd::enemy_rec::param);
    switch (phase()) {
    case GROWING:
        if (shrink == gd::boss::FULL_SIZE) {
            set_age(0);
            set_phase(ATTACK);
            set_vulnerable(1);
        } else {
            boss().set_b(gd::enemy_rec::param, uint8_t(shrink - 1));
        }
        break;
    case ATTACK:
        if (boss_age() & 1) fan(f.cpu, {0x04F0, 0x0500, 0, 0x0510}, FAN_SHOT, boss_x(), boss_y() - 30, false);
        if (boss_age() > 24) {
            set_phase(SHRINKING);
            set_vulnerable(0);
        }
        break;
    case SHRINKING:
        if (shrink == SMALLEST)
            set_phase(GROWING);
        else
            boss().set_b(gd::enemy_rec::param, uint8_t(shrink + 1));
        break;
    default: break;
    }
}

// Fourth boss: rings of bullets whenever the table has room; waits, sweeps
// left firing, jumps back and sweeps right off the screen, and comes back
// at its waiting place.
void ring_and_sweep(const Frame& f) {
    constexpr uint8_t WAITING = 0, SWEEPING_LEFT = 1, SWEEPING_RIGHT = 2;
    if (free_bullet_count(f.cpu, 0x0600) > RING_ROOM)
        for (int dir = 0; dir < 16; ++dir) {
            const int speed = rand_below(f.cpu, 0x0620, 5) + 2;
            spawn(f.cpu, 0x0630, dir, RING_SHOT, boss_x(), boss_y(), speed);
            if (dir < 15) back_edge(f.cpu, image_address(BOSS_SEG, 0x0610));
        }
    switch (phase()) {
    case WAITING:
        if (boss_age() > 20) {
            set_phase(SWEEPING_LEFT);
            set_dx(-4);
        }
        break;
    case SWEEPING_LEFT:
        if (boss_age() & 1) spawn(f.cpu, 0x0680, LEFT, SWEEP_SHOT, f.left, boss_y());
        if (boss_x() - f.hw < 90) {
            set_x(f.hw + 160);
            set_phase(SWEEPING_RIGHT);
            set_dx(4);
        }
        break;
    case SWEEPING_RIGHT:
        if (boss_x() + f.hw > clip(gd::bl::clip_x1) + 30) {
            set_x(349 - f.hw);
            set_phase(WAITING);
            set_age(0);
            set_dx(0);
        }
        break;
    default: break;
    }
}

// Fifth boss: enters until it is inside the clip window and becomes part
// of the backdrop, drawn once into the hidden page; then bursts of
// bullets from the window's top and bottom edges aimed by the ship's
// position, and jittered fans once the bullet table has emptied.
void become_backdrop_and_burst(const Frame& f) {
    constexpr uint8_t ENTERING = 0, WAITING = 1, FANS = 2, EDGE_BURSTS = 3;
    switch (phase()) {
    case ENTERING:
        if (boss_x() + f.hw < clip(gd::bl::clip_x1)) {
            set_phase(EDGE_BURSTS);
            set_vulnerable(1);
            const uint16_t page = draw_page();
            set_draw_page(PAGE_A800);
            blit(f.cpu, native::blit_sprite, BOSS_SEG, 0x0760, int16_t(boss_x()), int16_t(boss_y()), f.sprite);
            set_draw_page(page);
            set_dx(0);
        }
        break;
    case EDGE_BURSTS: {
        const int sx = ship().w(gd::ship::x), sy = ship().w(gd::ship::y);
        if (rand_below(f.cpu, 0x0780, 100) + 1 <= 15) {
            const int a = int16_t(24 * sy) / 10;
            const int top = clip(gd::bl::clip_y0), bottom = clip(gd::bl::clip_y1);
            spawn(f.cpu, 0x07A0, LEFT + 1, EDGE_SHOT, sx + a, bottom);
            spawn(f.cpu, 0x07B0, LEFT + 2, EDGE_SHOT, sx + sy, bottom);
            spawn(f.cpu, 0x07C0, LEFT - 1, EDGE_SHOT, sx + a, top);
            spawn(f.cpu, 0x07D0, LEFT - 2, EDGE_SHOT, sx + sy, top);
        }
        if (boss_age() > 24) {
            set_phase(WAITING);
            set_age(0);
        }
        break;
    }
    case WAITING: wait_for_room(f.cpu, 0x0800, FANS); break;
    case FANS:
        if (boss_age() & 1) fan(f.cpu, {0x0810, 0x0820, 0x0830, 0x0840}, SPARK_SHOT, boss_x(), boss_y() - 30, true);
        if (boss_age() > 24) {
            set_phase(EDGE_BURSTS);
            set_age(0);
        }
        break;
    default: break;
    }
}

// Last boss: stops, and can be hit, once well inside the screen; big shots,
// then by rand either a shaking run forward with shots from below its edge
// or a wait for the bullet table to empty and downward fans.
void shake_and_fire(const Frame& f) {
    constexpr uint8_t BIG_SHOTS = 0, SHAKING = 1, WAITING = 2, FANS = 3;
    if (boss_x() + f.hw + 40 < SCREEN_W) {
        set_dx(0);
        set_vulnerable(1);
    }
    switch (phase()) {
    case BIG_SHOTS:
        if (boss_age() % 6 == 1) spawn(f.cpu, 0x0900, LEFT, BIG_SHOT, f.left, boss_y() + 44);
        if (boss_age() > 10) {
            set_phase(uint8_t(rand_below(f.cpu, 0x0910, 2) + 1));  // shaking or waiting
            set_age(0);
        }
        break;
    case SHAKING: {
        if (boss_x() + f.hw + 60 < SCREEN_W) set_dx(3);
        const int a = boss_age();
        const int shake = (a / 5) % 2 == 0 ? 4 * (a % 5 - 3) : 4 * (3 - a % 5);
        set_x(boss_x() + shake);
        if (a % 4 == 1) spawn(f.cpu, 0x0980, LEFT, SHAKE_SHOT, f.left - 8, boss_y());
        if (boss_age() > 10) {
            set_phase(BIG_SHOTS);
            set_age(0);
        }
        break;
    }
    case WAITING: wait_for_room(f.cpu, 0x09C0, FANS); break;
    case FANS:
        if (boss_age() % 4 == 1) fan(f.cpu, {0x09D0, 0x09E0, 0, 0x09F0}, FAN_SHOT, f.left, boss_y(), false);
        if (boss_age() > 24) {
            set_phase(uint8_t(rand_below(f.cpu, 0x0A10, 2)));  // big shots or shaking
            set_age(0);
        }
        break;
    default: break;
    }
}

// The ram: a live ship that touches a boss at full size loses a shield
// point, and the boss takes it as a hit (points and flash, no damage).
void ram(CpuState* cpu, uint8_t sprite) {
    const Rec s = ship();
    const int16_t shield = s.w(gd::ship::shield);
    if (shield > 0 && shield < gd::hp::SPENT && boss().w(gd::enemy_rec::hp) < gd::hp::SPENT &&
        phase() < gd::boss::SHRUNK_PHASES) {
        hit_test(cpu, BOSS_SEG, 0x0E90, s.b(gd::ship::sprite), sprite, s.w(gd::ship::x), s.w(gd::ship::y),
                 int16_t(boss_x()), int16_t(boss_y()), 4);
        if (cpu->AX == 1) {
            call_with(cpu, nullptr, SHIP_SEG, 0x0562, BOSS_SEG, 0x0EA0, {});
            call_with(cpu, nullptr, BOSS_SEG, 0x156C, BOSS_SEG, 0x0EA5, {});
        }
    }
}

}  // namespace

// One frame of the boss: move and bounce, the phases of the stage's boss,
// then the ram against the ship. A wreck goes to the destruction instead.
void f_05FC_025C(CpuState* cpu) {
    const uint8_t sprite = boss().b(gd::enemy_rec::sprite);
    const Half half = half_size(sprite);
    const Frame f{cpu, sprite, half.w, int16_t(boss_x() - half.w)};
    const int16_t hp = boss().w(gd::enemy_rec::hp);
    if (hp > gd::hp::SPENT) {
        call_with(cpu, nullptr, BOSS_SEG, 0x0F08, BOSS_SEG, 0x02A0, {});
        retf(cpu);
        return;
    }
    if (hp == 0) {
        retf(cpu);
        return;
    }
    set_x(boss_x() + boss().w(gd::enemy_rec::dx));
    boss().set_w(gd::enemy_rec::y, int16_t(boss_y() + boss().w(gd::enemy_rec::dy)));
    set_age(uint8_t(boss_age() + 1));
    const int16_t dy = boss().w(gd::enemy_rec::dy);
    if ((dy < 0 && boss_y() < half.h) || (dy > 0 && boss_y() > SCREEN_H - half.h)) set_dy(-dy);
    switch (stage_index()) {
    case 0: lunge_at_the_ship(f); break;
    case 1: send_arms_and_volleys(f); break;
    case 2: grow_fire_and_shrink(f); break;
    case 3: ring_and_sweep(f); break;
    case 4: become_backdrop_and_burst(f); break;
    case 5: shake_and_fire(f); break;
    default: break;
    }
    ram(cpu, sprite);
    retf(cpu);
}
