// The frame renderer: every object of the gameplay tables in a fixed order,
// with the animation step, the one-frame hit marks turned into the
// blitter's colour mode, the freeing of spent enemy explosions, and the
// head-up display.
#include "game/guest_calls.h"
#include "game/routines.h"
#include "image/object_states.h"
#include "image/sprites.h"

using namespace recomp;
using namespace game;

namespace {
// The buffer takes up BP - 32 to BP - 1 on the stack segment, so a formatted text and its closing
// zero must fit in 32 bytes; a longer one would run into what is kept at BP and above.
constexpr uint16_t TEXT_BUFFER_BYTES = 32;

// The blitter reads this from its own segment, so a value set for one object also reaches the next
// blit. That is why it goes back to 0 after the boss and after the ship.
void set_flash(uint8_t v) { mem_write8(blit_seg(), gd::bl::sprite_flash, v); }

// Draws every live shot-like record of a table, stepping its animation.
void draw_shots(CpuState* cpu, uint16_t table, int count, bool animated, uint16_t ret_ip, uint32_t loop_addr) {
    const uint16_t fs = far_seg();
    for (int i = 0; i < count; ++i) {
        const uint16_t r = uint16_t(table + gd::shot_rec::size * i);
        if (mem_read16(fs, r + gd::shot_rec::hp) != 0) {
            const uint8_t sprite = mem_read8(fs, r + gd::shot_rec::sprite);
            blit_sprite(cpu, MAIN_SEG, ret_ip, mem_read16(fs, r + gd::shot_rec::x), mem_read16(fs, r + gd::shot_rec::y),
                        sprite);
            // The step comes after the blit, so the stored picture is shown first and its
            // successor appears in the next frame.
            if (animated) mem_write8(fs, r + gd::shot_rec::sprite, sprite_next(sprite));
        }
        // Runs between two passes and not after the last one: a count of 3 gives two calls.
        if (i + 1 < count) back_edge(cpu, loop_addr);
    }
}
}  // namespace

// The order of the passes is the stacking order, since later blits cover earlier ones. Besides
// drawing, it uses up per-frame state: calling it twice in a frame would step the animations twice
// and lose the hit marks.
void f_0000_1D38(CpuState* cpu) {
    const uint16_t fs = far_seg(), dg = dgroup_seg();
    enter_frame(cpu);
    // SP goes below the buffer first, so that what the calls push cannot overwrite the text.
    cpu->SP = uint16_t(cpu->SP - TEXT_BUFFER_BYTES);
    const uint16_t buffer = uint16_t(cpu->BP - TEXT_BUFFER_BYTES);

    // Items.
    for (int i = 0; i < gd::ITEMS; ++i) {
        const uint16_t r = uint16_t(gd::fd::items + gd::item_rec::size * i);
        const uint8_t type = mem_read8(fs, r + gd::item_rec::type);
        // The type byte doubles as the sprite number.
        if (type != gd::item_rec::FREE)
            blit_sprite(cpu, MAIN_SEG, 0x1D60, mem_read16(fs, r + gd::item_rec::x), mem_read16(fs, r + gd::item_rec::y),
                        type);
        if (i + 1 < gd::ITEMS) back_edge(cpu, 0x1D68);
    }
    draw_shots(cpu, gd::fd::enemy_bullets, gd::ENEMY_BULLETS, true, 0x1DA0, 0x1DB0);

    // Enemies.
    for (int i = 0; i < gd::ENEMIES; ++i) {
        const uint16_t r = uint16_t(gd::fd::enemies + gd::enemy_rec::size * i);
        const uint16_t hp = mem_read16(fs, r + gd::enemy_rec::hp);
        if (hp != 0) {
            // The record is freed here but still drawn below, because the test used the hp read
            // earlier. The explosion thus gets one last frame.
            if (hp == gd::hp::LARGE_EXPLOSION) mem_write16(fs, r + gd::enemy_rec::hp, 0);
            set_flash(mem_read8(fs, r + gd::enemy_rec::flash));
            const uint16_t x = mem_read16(fs, r + gd::enemy_rec::x), y = mem_read16(fs, r + gd::enemy_rec::y);
            const uint8_t sprite = mem_read8(fs, r + gd::enemy_rec::sprite);
            // An entering enemy is drawn with a shrink factor of age / 3, rounded down: age 10
            // gives 3 and age 12 gives 4.
            if (mem_read8(fs, r + gd::enemy_rec::param) == gd::enemy_rec::ENTERING)
                blit_shrunk(cpu, MAIN_SEG, 0x1E10, x, y, uint16_t(mem_read8(fs, r + gd::enemy_rec::age) / 3), sprite);
            else
                blit_sprite(cpu, MAIN_SEG, 0x1E30, x, y, sprite);
            mem_write8(fs, r + gd::enemy_rec::sprite, sprite_next(sprite));
            // Clearing the mark after the blit limits a hit to one frame unless it is set again.
            mem_write8(fs, r + gd::enemy_rec::flash, 0);
        }
        if (i + 1 < gd::ENEMIES) back_edge(cpu, 0x1E50);
    }

    // Boss.
    {
        const uint16_t r = gd::fd::boss;
        // Set before the boss is known to be visible, because the stationary case below reads the
        // mode back to see whether there was a hit.
        set_flash(mem_read8(fs, r + gd::enemy_rec::flash));
        const uint8_t state = mem_read8(fs, gd::fd::play_state);
        // Hp alone is not enough: boss_trigger already sets it to 1 for the warning, when the boss
        // must not be seen yet.
        const bool boss_shown =
            state == gd::play::BOSS_FIGHT || state == gd::play::BOSS_PAUSED || state == gd::play::CONTINUE_PROMPT;
        if (boss_shown && mem_read16(fs, r + gd::enemy_rec::hp) != 0) {
            const uint16_t x = mem_read16(fs, r + gd::enemy_rec::x), y = mem_read16(fs, r + gd::enemy_rec::y);
            const uint8_t phase = mem_read8(fs, r + gd::enemy_rec::type);
            const uint8_t sprite = mem_read8(fs, r + gd::enemy_rec::sprite);
            // For the boss, the type field holds the phase and param the shrink factor.
            if (phase >= gd::boss::SHRUNK_PHASES)
                blit_shrunk(cpu, MAIN_SEG, 0x1E90, x, y, mem_read8(fs, r + gd::enemy_rec::param), sprite);
            else if (mem_read8(fs, gd::fd::stage_index) == gd::boss::STATIONARY_STAGE && phase != 0) {
                // In this case the boss itself is not blitted here; just a hit brings up a flash
                // picture, at a fixed place.
                if (mem_read8(blit_seg(), gd::bl::sprite_flash) != 0)
                    blit_sprite(cpu, MAIN_SEG, 0x1EB0, 216, 96, gd::spr::BOSS_HIT_FLASH);
            } else
                blit_sprite(cpu, MAIN_SEG, 0x1ED0, x, y, sprite);
        }
        mem_write8(fs, r + gd::enemy_rec::flash, 0);
        set_flash(0);
    }

    draw_shots(cpu, gd::fd::player_shots, gd::PLAYER_SHOTS, false, 0x1F00, 0x1F10);
    draw_shots(cpu, gd::fd::special_shots, gd::SPECIAL_SHOTS, true, 0x1F40, 0x1F50);

    // Ship, barrier and pods.
    const uint16_t ship = gd::fd::player_ship;
    // With a shield of 0 the ship, barrier and pods are left out, but the flash mark is still
    // cleared further down.
    if (mem_read16(fs, ship + gd::ship::shield) != 0) {
        // One byte holds both the hit count and a hit mark. The mark becomes the colour mode, then
        // the masked count is stored back so that the mark lasts one frame.
        uint8_t barrier = mem_read8(fs, ship + gd::ship::barrier);
        if (barrier & gd::ship::BARRIER_HIT) set_flash(1);
        barrier &= gd::ship::BARRIER_HITS;
        mem_write8(fs, ship + gd::ship::barrier, barrier);
        const uint16_t x = mem_read16(fs, ship + gd::ship::x), y = mem_read16(fs, ship + gd::ship::y);
        if (barrier != 0)
            blit_sprite(cpu, MAIN_SEG, 0x1F90, uint16_t(x - 10), y,
                        uint8_t(gd::spr::BARRIER + (mem_read8(fs, ship + gd::ship::frame_count) & 1)));
        // Replaces the mode set for the barrier, so a barrier hit does not colour the ship.
        set_flash(mem_read8(fs, ship + gd::ship::flash));
        const uint8_t entry = mem_read8(fs, ship + gd::ship::entry_timer);
        // During entry, even timer values override the flash, which makes the ship blink as the
        // timer runs.
        if (entry < gd::ship::ENTRY_FRAMES && (entry & 1) == 0) set_flash(gd::ship::HIT_FLASH);
        blit_sprite(cpu, MAIN_SEG, 0x1FC0, x, y, mem_read8(fs, ship + gd::ship::sprite));
        if (mem_read8(fs, ship + gd::ship::pods) != 0) {
            blit_sprite(cpu, MAIN_SEG, 0x1FE0, uint16_t(x - 10), uint16_t(y - 20), gd::spr::POD);
            blit_sprite(cpu, MAIN_SEG, 0x1FF0, uint16_t(x - 10), uint16_t(y + 20), gd::spr::POD);
        }
    }
    mem_write8(fs, ship + gd::ship::flash, 0);
    set_flash(0);

    draw_shots(cpu, gd::fd::explosion_table, gd::EXPLOSIONS, true, 0x2020, 0x2030);

    // Head-up display.
    blit_sprite(cpu, MAIN_SEG, 0x2050, 159, 10, gd::spr::WEAPON_FRAME);
    const uint8_t special = mem_read8(fs, ship + gd::ship::special);
    // Weapon codes count from 'r', so 's' gives index 1. The index serves the ownership flags, the
    // x positions and the names, while the code itself is the sprite number.
    const uint8_t w = uint8_t(special - 'r');
    if (mem_read8(fs, uint16_t(ship + gd::ship::owned_specials + w)) != 0) {
        blit_sprite(cpu, MAIN_SEG, 0x2070, 159, 10, special);
        draw_text8(cpu, MAIN_SEG, 0x2090, mem_read8(dg, uint16_t(gd::dg::weapon_name_x + w)), 22, 0x2F,
                   {uint16_t(gd::dg::weapon_names + gd::WEAPON_NAME_BYTES * w), dg});
    }
    const uint32_t score = mem_read32(fs, gd::fd::score);
    // The 32-bit score is passed as two words, low word first: 70000 goes in as 4464 and 1.
    call_native(cpu, native::sprintf, MAIN_SEG, 0x20B0,
                {buffer, cpu->SS, gd::dg::str_score_format, dg, uint16_t(score), uint16_t(score >> 16)});
    draw_text8(cpu, MAIN_SEG, 0x20C0, 16, 11, 0x2F, {buffer, cpu->SS});
    call_native(cpu, native::sprintf, MAIN_SEG, 0x20E0,
                {buffer, cpu->SS, gd::dg::str_stage_format, dg, uint16_t(mem_read8(fs, gd::fd::stage_index) + 1)});
    draw_text8(cpu, MAIN_SEG, 0x20F0, 256, 11, 0x2F, {buffer, cpu->SS});
    blit_sprite(cpu, MAIN_SEG, 0x2100, 240, 192, gd::spr::SHIELD_FRAME);
    const int16_t shield = int16_t(mem_read16(fs, ship + gd::ship::shield));
    // Values from SPENT upwards are not a pip count, so they draw none.
    if (shield < gd::hp::SPENT)
        for (int i = 1; i <= gd::hp::FULL_SHIELD && i <= shield; ++i) {
            // Pips are 8 pixels apart: the first is at x = 248, the second at 256.
            draw_text8(cpu, MAIN_SEG, 0x2120, uint16_t((i + 30) * 8), 188, 3, {gd::dg::str_shield_pip, dg});
            back_edge(cpu, 0x2130);
        }
    blit_sprite(cpu, MAIN_SEG, 0x2150, 9, 192, gd::spr::LIVES_ICON);
    call_native(cpu, native::sprintf, MAIN_SEG, 0x2170,
                {buffer, cpu->SS, gd::dg::str_lives_format, dg, mem_read8(fs, ship + gd::ship::lives)});
    draw_text8(cpu, MAIN_SEG, 0x2180, 24, 188, 3, {buffer, cpu->SS});

    leave_frame(cpu);
    retf(cpu);
}
