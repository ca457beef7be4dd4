// The player's ship: the reset for a new game or a continue, the per-frame
// flight from key_bits with the weapons, the death fall and the lost life,
// its destruction and a hit that costs one shield point.
#include "game/objects/object_calls.h"
#include "game/routines.h"
#include "game/services/input_bits.h"

using namespace recomp;
using namespace game;
using namespace obj;

namespace {
using gd::ship::ENTRY_FRAMES;
constexpr int16_t STEP_X = 10, STEP_Y = 7;
// The ship comes back left of x 0 and is carried in by the entry flight at 2 pixels a frame.
constexpr int16_t RESPAWN_X = -20, RESPAWN_Y = 100;
constexpr uint8_t GAME_OVER_SONG = 3, HARD = 3;

// rand() % (2 * half + 1) + (centre - half), as a signed 16-bit result.
int16_t random_in_box(CpuState* cpu, uint16_t ret_ip, int16_t centre, uint16_t half) {
    // Both ends are included: centre 100 and half 8 give 92 to 108.
    return int16_t(rand_mod(cpu, SHIP_SEG, ret_ip, int16_t(2 * half + 1)) + int16_t(centre - int16_t(half)));
}

// Replaces steering and weapons while the shield word is at or above SPENT. The ship drifts 2
// right and 8 down a frame until its top edge is below the clip window, and then f_0D81_03E3 takes
// the life.
void death_fall(CpuState* cpu, Half h) {
    const int16_t x = ship().w(gd::ship::x), y = ship().w(gd::ship::y);
    // The y draw comes first; swapping the two would hand each random number to the other axis.
    const int16_t ey = random_in_box(cpu, 0x00F9, y, h.h);
    const int16_t ex = random_in_box(cpu, 0x011A, x, h.w);
    spawn_explosion(cpu, SHIP_SEG, 0x012E, ex, ey, gd::spr::SMALL_EXPLOSION);
    ship().set_w(gd::ship::x, int16_t(x + 2));
    const int16_t ny = int16_t(y + 8);
    ship().set_w(gd::ship::y, ny);
    if (int16_t(ny - int16_t(h.h)) > clip(gd::bl::clip_y1))
        call_with(cpu, nullptr, SHIP_SEG, 0x03E3, SHIP_SEG, 0x0158, {});
}

// One axis of movement: toward the low edge, toward the high edge or not
// at all; the edge test uses the position before the step.
int16_t step_axis(int16_t p, bool low, bool high, int16_t lo_edge, int16_t hi_edge, uint16_t half, int16_t step) {
    // The low direction wins when both are set. With edge 0, half 16 and step 10, a ship at 17
    // goes to 7 and is set back to 16 on the next step.
    if (low) return p <= int16_t(lo_edge + int16_t(half)) ? int16_t(lo_edge + int16_t(half)) : int16_t(p - step);
    if (high) return p >= int16_t(hi_edge - int16_t(half)) ? int16_t(hi_edge - int16_t(half)) : int16_t(p + step);
    return p;
}
}  // namespace

void f_0D81_0002(CpuState* cpu) {
    const uint16_t fs = far_seg(), ds = dgroup_seg();
    // The level option doubles as the number of lives.
    ship().set_b(gd::ship::lives, mem_read8(ds, gd::dg::level_option));
    ship().set_w(gd::ship::shield, mem_read8(ds, gd::dg::shield_option));
    ship().set_b(gd::ship::flash, 0);
    ship().set_b(gd::ship::gun_type, 'p');
    ship().set_b(gd::ship::gun_level, 1);
    ship().set_b(gd::ship::frame_count, 0);
    ship().set_b(gd::ship::shots_in_flight, 0);
    ship().set_b(gd::ship::special, 'r');
    for (uint16_t k = 0; k < 5; ++k) {
        ship().set_b(uint16_t(gd::ship::owned_specials + k), 0);
        if (k < 4) back_edge(cpu, image_address(SHIP_SEG, 0x0060));
    }
    ship().set_b(gd::ship::barrier, 0);
    ship().set_b(gd::ship::pods, 0);
    // A zero timer starts the entry flight, during which f_0D81_0514 and f_0D81_0562 ignore hits.
    ship().set_b(gd::ship::entry_timer, 0);
    kb::update(fs, 0, kb::PAD_WEAPON_LATCH);
    retf(cpu);
}

void f_0D81_00CE(CpuState* cpu) {
    const uint16_t fs = far_seg();
    // Taken before the sprite is changed below, so this frame's edge tests use the size of the
    // previous picture.
    const Half h = half_size(ship().b(gd::ship::sprite));
    if (ship().w(gd::ship::shield) >= gd::hp::SPENT) {
        death_fall(cpu, h);
        retf(cpu);
        return;
    }
    const uint8_t entry = ship().b(gd::ship::entry_timer);
    if (entry < ENTRY_FRAMES) {
        ship().set_w(gd::ship::x, int16_t(ship().w(gd::ship::x) + 2));
        ship().set_b(gd::ship::entry_timer, uint8_t(entry + 1));
    }
    // This runs before key_bits is read, so whatever it leaves there counts in the same frame.
    if (mem_read8(dgroup_seg(), gd::dg::pad_enabled)) call_with(cpu, nullptr, SHIP_SEG, 0x05DD, SHIP_SEG, 0x0190, {});
    const uint16_t keys = mem_read16(fs, gd::fd::key_bits);
    ship().set_w(gd::ship::x, step_axis(ship().w(gd::ship::x), keys & kb::LEFT, keys & kb::RIGHT, clip(gd::bl::clip_x0),
                                        clip(gd::bl::clip_x1), h.w, STEP_X));
    ship().set_w(gd::ship::y, step_axis(ship().w(gd::ship::y), keys & kb::UP, keys & kb::DOWN, clip(gd::bl::clip_y0),
                                        clip(gd::bl::clip_y1), h.h, STEP_Y));
    ship().set_b(gd::ship::sprite, (keys & kb::UP)     ? gd::spr::SHIP_CLIMB
                                   : (keys & kb::DOWN) ? gd::spr::SHIP_DIVE
                                                       : gd::spr::SHIP_LEVEL);
    // Called on every steered frame with the key down; f_078E_0080 limits the shots itself, and
    // the sound is requested even if nothing was launched.
    if (keys & kb::FIRE_A) {
        call_routine(cpu, SHOT_SEG, 0x0080, SHIP_SEG, 0x03B4);
        mem_write8(fs, gd::fd::sfx_request, 1);
    }
    if (keys & kb::FIRE_B) call_routine(cpu, SHOT_SEG, 0x054B, SHIP_SEG, 0x03D9);
    retf(cpu);
}

void f_0D81_03E3(CpuState* cpu) {
    const uint16_t fs = far_seg(), ds = dgroup_seg();
    // Lives must be at least 1 on entry: 0 would wrap to 255 and take the respawn branch.
    const uint8_t lives = uint8_t(ship().b(gd::ship::lives) - 1);
    ship().set_b(gd::ship::lives, lives);
    if (lives != 0) {
        ship().set_w(gd::ship::shield, mem_read8(ds, gd::dg::shield_option));
        ship().set_w(gd::ship::x, RESPAWN_X);
        ship().set_w(gd::ship::y, RESPAWN_Y);
        ship().set_b(gd::ship::sprite, gd::spr::SHIP_LEVEL);
        ship().set_b(gd::ship::flash, 0);
        ship().set_b(gd::ship::entry_timer, 0);
        const uint8_t level = ship().b(gd::ship::gun_level);
        // Level 5 falls to 3 and 3 to 1. An odd level stays odd, so the volley limit in
        // f_078E_0080 holds while shot power drops by one.
        if (level != 1) ship().set_b(gd::ship::gun_level, uint8_t(level - 2));
        if (mem_read8(ds, gd::dg::level_option) == HARD) {
            for (uint16_t k = 0; k < 5; ++k) {
                ship().set_b(uint16_t(gd::ship::owned_specials + k), 0);
                if (k < 4) back_edge(cpu, image_address(SHIP_SEG, 0x0480));
            }
        } else {
            // The selected special has to be 'r' to 'v', giving 0 to 4; another letter would write
            // outside the five flags.
            const uint8_t sel = uint8_t(ship().b(gd::ship::special) - 'r');
            ship().set_b(uint16_t(gd::ship::owned_specials + sel), 0);
        }
    } else {
        // A shield of 0 is below SPENT, so the next update no longer runs the death fall.
        ship().set_w(gd::ship::shield, 0);
        mem_write8(fs, gd::fd::play_state, gd::play::CONTINUE_PROMPT);
        mem_write8(fs, gd::fd::continues_left, uint8_t(mem_read8(fs, gd::fd::continues_left) - 1));
        mem_write8(ds, gd::dg::song_number, GAME_OVER_SONG);
        start_song(cpu, SHIP_SEG, 0x04FF);
    }
    retf(cpu);
}

// Takes no life itself: that happens in f_0D81_03E3 at the end of the fall. The shield word
// carries the state from here on.
void f_0D81_0514(CpuState* cpu) {
    const uint16_t fs = far_seg();
    if (ship().b(gd::ship::entry_timer) >= ENTRY_FRAMES) {
        ship().set_b(gd::ship::pods, 0);
        ship().set_b(gd::ship::barrier, 0);
        ship().set_w(gd::ship::shield, gd::hp::EXPLODING);
        mem_write8(fs, uint16_t(gd::fd::sfx_request + 1), 1);
    }
    retf(cpu);
}

void f_0D81_0562(CpuState* cpu) {
    const int16_t shield = ship().w(gd::ship::shield);
    if (ship().b(gd::ship::entry_timer) >= ENTRY_FRAMES && shield <= gd::hp::SPENT && shield > 0) {
        ship().set_b(gd::ship::flash, gd::ship::HIT_FLASH);
        // Stored before the call below, since f_0D81_0514 replaces the 0 with EXPLODING. With a
        // shield of 1 the next hit destroys the ship.
        ship().set_w(gd::ship::shield, int16_t(shield - 1));
        if (int16_t(shield - 1) <= 0) call_with(cpu, nullptr, SHIP_SEG, 0x0514, SHIP_SEG, 0x05D8, {});
    }
    retf(cpu);
}
