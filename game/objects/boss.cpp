// The boss: its start from the per-stage table, its phases, its hit and the sinking
// wreck that ends the stage.
#include "game/objects/object_calls.h"
#include "game/routines.h"

using namespace recomp;
using namespace game;
using namespace obj;

namespace {
constexpr uint8_t STATIONARY_STAGE = 4;
constexpr int16_t WRECK = 1210;

// {hp, x, dx, dy} per stage_index.
constexpr int16_t boss_start_table[6][4] = {
    {240, 380, -1, -1}, {220, 380, -1, 1}, {200, 264, 0, 3}, {180, 380, -3, 2}, {340, 410, -10, 0}, {200, 380, -1, 5},
};

void spawn_escort(CpuState* cpu, uint16_t type, uint16_t pattern, uint16_t ret_ip) {
    spawn_enemy(cpu, BOSS_SEG, ret_ip, type, 1, pattern);
}

void spawn(CpuState* cpu, uint16_t ret_ip, int dir, int hp, int kind, int sprite, int x, int y, int speed) {
    fire_bullet(cpu, BOSS_SEG, ret_ip, int16_t(dir), int16_t(hp), uint8_t(kind), uint8_t(sprite), int16_t(x),
                int16_t(y), int16_t(speed));
}

// Free slots from a finder's (count << 8 | index) result.
int free_count(uint16_t found) { return found == NO_SLOT ? 0 : found >> 8; }

// Up-left through straight left to down-left.
constexpr int boss_fan_dirs[7] = {6, 5, 4, 4, 4, 3, 2};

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
    boss().set_b(gd::enemy_rec::sprite, uint8_t(16 + s));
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
        spawn_escort(cpu, 0x1B, 0x12, 0x00F1);
        spawn_escort(cpu, 0x1C, 0x12, 0x0102);
        break;
    case 2:
        boss().set_b(gd::enemy_rec::type, 4);
        boss().set_b(gd::enemy_rec::param, 16);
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
                             ? LARGE_EXPLOSION_SPRITE
                             : EXPLOSION_SPRITE;
    const uint16_t hh = h >> 1, hw = w >> 1, qw = w >> 2;
    const int16_t ey = int16_t(by - hh + rand_mod(cpu, BOSS_SEG, 0x0FA1, int16_t(2 * hh + 1)));
    int16_t ex;
    if (kind == LARGE_EXPLOSION_SPRITE)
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
        boss().set_w(gd::enemy_rec::hp, WRECK);
        boss().set_b(gd::enemy_rec::age, 0);
        if (stage_index() != STATIONARY_STAGE) {
            boss().set_w(gd::enemy_rec::dx, -1);
            boss().set_w(gd::enemy_rec::dy, 2);
        }
    }
    retf(cpu);
}

// One frame of the boss: move and bounce, the phase machine of the stage,
// then the ram against the ship. A wreck goes to the destruction instead.
void f_05FC_025C(CpuState* cpu) {
    const uint16_t page = draw_page();
    const uint8_t sprite = boss().b(gd::enemy_rec::sprite);
    const Half half = half_size(sprite);
    const int hw = half.w, hh = half.h;
    const int L = int16_t(boss().w(gd::enemy_rec::x) - hw);
    const int16_t hp = boss().w(gd::enemy_rec::hp);
    if (hp > 1200) {
        call_with(cpu, nullptr, BOSS_SEG, 0x0F08, BOSS_SEG, 0x02A0, {});
        retf(cpu);
        return;
    }
    if (hp == 0) {
        retf(cpu);
        return;
    }
    boss().set_w(gd::enemy_rec::x, int16_t(boss().w(gd::enemy_rec::x) + boss().w(gd::enemy_rec::dx)));
    boss().set_w(gd::enemy_rec::y, int16_t(boss().w(gd::enemy_rec::y) + boss().w(gd::enemy_rec::dy)));
    boss().set_b(gd::enemy_rec::age, uint8_t(boss().b(gd::enemy_rec::age) + 1));
    {
        const int16_t dy = boss().w(gd::enemy_rec::dy), y = boss().w(gd::enemy_rec::y);
        if ((dy < 0 && y < hh) || (dy > 0 && y > 200 - hh)) boss().set_w(gd::enemy_rec::dy, int16_t(-dy));
    }
    auto X = [] { return int(boss().w(gd::enemy_rec::x)); };
    auto Y = [] { return int(boss().w(gd::enemy_rec::y)); };
    auto age = [] { return int(boss().b(gd::enemy_rec::age)); };
    auto phase = [] { return boss().b(gd::enemy_rec::type); };
    auto set_phase = [](uint8_t p) { boss().set_b(gd::enemy_rec::type, p); };
    auto rnd = [cpu](uint16_t ip, int16_t n) { return int(rand_mod(cpu, BOSS_SEG, ip, n)); };
    const int sx = ship().w(gd::ship::x), sy = ship().w(gd::ship::y);
    switch (stage_index()) {
    case 0:
        if (X() + hw < 320) boss().set_w(gd::enemy_rec::dx, 0);
        if (int16_t(X() - sx - hw) < 20) {
            boss().set_w(gd::enemy_rec::dy, int16_t(sy > Y() ? 16 : -16));
        } else {
            const int16_t dy = boss().w(gd::enemy_rec::dy);
            if (dy == 16 || dy == -16) boss().set_w(gd::enemy_rec::dy, int16_t(dy >> 4));
        }
        if (age() > 6) {
            spawn(cpu, 0x0340, 3, 1, 1, 0x57, L, Y(), 1);
            spawn(cpu, 0x0360, 4, 1, 1, 0x57, L, Y(), 1);
            spawn(cpu, 0x0380, 5, 1, 1, 0x57, L, Y(), 1);
            spawn(cpu, 0x03A0, 4, 10, 0, 0x59, X() - 10, Y() + 30, 7);
            boss().set_b(gd::enemy_rec::age, 0);
        }
        break;
    case 1:
        if (free_count(free_enemies(cpu, BOSS_SEG, 0x03C0)) == 16) {
            spawn_escort(cpu, 0x1B, 0x12, 0x03D0);
            spawn_escort(cpu, 0x1C, 0x12, 0x03E0);
            const uint8_t p = uint8_t(boss().b(gd::enemy_rec::param) + 1);
            boss().set_b(gd::enemy_rec::param, p);
            if (p == 2) set_vulnerable(1);
        }
        if (uint16_t(X()) <= uint16_t(320 - hw)) boss().set_w(gd::enemy_rec::dx, 0);
        if (free_count(free_bullets(cpu, BOSS_SEG, 0x03F0)) > 27) {
            spawn(cpu, 0x0400, 3, 1, 0, 0x58, L, Y(), 4);
            spawn(cpu, 0x0410, 4, 1, 0, 0x58, L, Y(), 4);
            spawn(cpu, 0x0420, 5, 1, 0, 0x58, L, Y(), 4);
        }
        break;
    case 2:
        if (phase() == 4) {
            const uint8_t p = boss().b(gd::enemy_rec::param);
            if (p == 1) {
                boss().set_b(gd::enemy_rec::age, 0);
                set_phase(0);
                set_vulnerable(1);
            } else {
                boss().set_b(gd::enemy_rec::param, uint8_t(p - 1));
            }
        } else if (phase() == 0) {
            if (age() & 1)
                for (int k = 0; k < 7; ++k) {
                    const int speed = rnd(0x0500, 5) + 2;
                    spawn(cpu, 0x0510, boss_fan_dirs[k], 2, 1, 0x58, X(), Y() + 10 * (k - 3), speed);
                    if (k < 6) back_edge(cpu, image_address(BOSS_SEG, 0x04F0));
                }
            if (age() > 24) {
                set_phase(5);
                set_vulnerable(0);
            }
        } else if (phase() == 5) {
            const uint8_t p = boss().b(gd::enemy_rec::param);
            if (p == 16)
                set_phase(4);
            else
                boss().set_b(gd::enemy_rec::param, uint8_t(p + 1));
        }
        break;
    case 3:
        if (free_count(free_bullets(cpu, BOSS_SEG, 0x0600)) > 16)
            for (int k = 0; k < 16; ++k) {
                const int speed = rnd(0x0620, 5) + 2;
                spawn(cpu, 0x0630, k, 2, 0, 0x5A, X(), Y(), speed);
                if (k < 15) back_edge(cpu, image_address(BOSS_SEG, 0x0610));
            }
        if (phase() == 0) {
            if (age() > 20) {
                set_phase(1);
                boss().set_w(gd::enemy_rec::dx, -4);
            }
        } else if (phase() == 1) {
            if (age() & 1) spawn(cpu, 0x0680, 4, 1, 1, 0x58, L, Y(), 4);
            if (X() - hw < 90) {
                boss().set_w(gd::enemy_rec::x, int16_t(hw + 160));
                set_phase(2);
                boss().set_w(gd::enemy_rec::dx, 4);
            }
        } else if (phase() == 2) {
            if (X() + hw > clip(gd::bl::clip_x1) + 30) {
                boss().set_w(gd::enemy_rec::x, int16_t(349 - hw));
                set_phase(0);
                boss().set_b(gd::enemy_rec::age, 0);
                boss().set_w(gd::enemy_rec::dx, 0);
            }
        }
        break;
    case 4:
        if (phase() == 0) {
            if (X() + hw < clip(gd::bl::clip_x1)) {
                set_phase(3);
                set_vulnerable(1);
                set_draw_page(PAGE_A800);
                blit(cpu, native::blit_sprite, BOSS_SEG, 0x0760, int16_t(X()), int16_t(Y()), sprite);
                set_draw_page(page);
                boss().set_w(gd::enemy_rec::dx, 0);
            }
        } else if (phase() == 3) {
            const int r = rnd(0x0780, 100) + 1;
            if (r <= 15) {
                const int a = int16_t(24 * sy) / 10;
                const int y0 = clip(gd::bl::clip_y0), y1 = clip(gd::bl::clip_y1);
                spawn(cpu, 0x07A0, 5, 3, 0, 0x5C, sx + a, y1, 3);
                spawn(cpu, 0x07B0, 6, 3, 0, 0x5C, sx + sy, y1, 3);
                spawn(cpu, 0x07C0, 3, 3, 0, 0x5C, sx + a, y0, 3);
                spawn(cpu, 0x07D0, 2, 3, 0, 0x5C, sx + sy, y0, 3);
            }
            if (age() > 24) {
                set_phase(1);
                boss().set_b(gd::enemy_rec::age, 0);
            }
        } else if (phase() == 1) {
            boss().set_b(gd::enemy_rec::age, 0);
            if (free_count(free_bullets(cpu, BOSS_SEG, 0x0800)) > 29) set_phase(2);
        } else if (phase() == 2) {
            if (age() & 1)
                for (int k = 0; k < 7; ++k) {
                    const int speed = rnd(0x0820, 5) + 2;
                    const int j = rnd(0x0830, 17) - 8;
                    spawn(cpu, 0x0840, boss_fan_dirs[k], 2, 1, 0x5B, X(), Y() + 10 * (k - 3) + j, speed);
                    if (k < 6) back_edge(cpu, image_address(BOSS_SEG, 0x0810));
                }
            if (age() > 24) {
                set_phase(3);
                boss().set_b(gd::enemy_rec::age, 0);
            }
        }
        break;
    case 5:
        if (X() + hw + 40 < 320) {
            boss().set_w(gd::enemy_rec::dx, 0);
            set_vulnerable(1);
        }
        if (phase() == 0) {
            if (age() % 6 == 1) spawn(cpu, 0x0900, 4, 30, 7, 0x4E, L, Y() + 44, 13);
            if (age() > 10) {
                set_phase(uint8_t(rnd(0x0910, 2) + 1));
                boss().set_b(gd::enemy_rec::age, 0);
            }
        } else if (phase() == 1) {
            if (X() + hw + 60 < 320) boss().set_w(gd::enemy_rec::dx, 3);
            const int a = age();
            const int shake = (a / 5) % 2 == 0 ? 4 * (a % 5 - 3) : 4 * (3 - a % 5);
            boss().set_w(gd::enemy_rec::x, int16_t(X() + shake));
            if (a % 4 == 1) spawn(cpu, 0x0980, 4, 30, 8, 0x5D, L - 8, Y(), 6);
            if (age() > 10) {
                set_phase(0);
                boss().set_b(gd::enemy_rec::age, 0);
            }
        } else if (phase() == 2) {
            boss().set_b(gd::enemy_rec::age, 0);
            if (free_count(free_bullets(cpu, BOSS_SEG, 0x09C0)) > 29) set_phase(3);
        } else if (phase() == 3) {
            if (age() % 4 == 1)
                for (int k = 0; k < 7; ++k) {
                    const int speed = rnd(0x09E0, 5) + 2;
                    spawn(cpu, 0x09F0, boss_fan_dirs[k], 2, 1, 0x58, L, Y() + 10 * k, speed);
                    if (k < 6) back_edge(cpu, image_address(BOSS_SEG, 0x09D0));
                }
            if (age() > 24) {
                set_phase(uint8_t(rnd(0x0A10, 2)));
                boss().set_b(gd::enemy_rec::age, 0);
            }
        }
        break;
    default:
        break;
    }
    const Rec s = ship();
    const int16_t shield = s.w(gd::ship::shield);
    if (shield > 0 && shield < 1200 && boss().w(gd::enemy_rec::hp) < 1200 && phase() < 4) {
        hit_test(cpu, BOSS_SEG, 0x0E90, s.b(gd::ship::sprite), sprite, s.w(gd::ship::x), s.w(gd::ship::y),
                 int16_t(X()), int16_t(Y()), 4);
        if (cpu->AX == 1) {
            call_with(cpu, nullptr, SHIP_SEG, 0x0562, BOSS_SEG, 0x0EA0, {});
            call_with(cpu, nullptr, BOSS_SEG, 0x156C, BOSS_SEG, 0x0EA5, {});
        }
    }
    retf(cpu);
}
