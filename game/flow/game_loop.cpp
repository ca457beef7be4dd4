// The game: one pass of the loop per frame. The object modules move their
// objects, the stage's enemy timeline advances, the frame is drawn, the
// current play state does its work (next stage, stage clear, game over
// with the continue prompt, boss warning), the page is shown, the sound
// cues of the frame sound and the pass waits for the game timer's latch.
#include "game/guest_calls.h"
#include "game/routines.h"
#include "image/sprites.h"

using namespace recomp;
using namespace game;

namespace {
// A DGROUP text in colour 3.
void message(CpuState* cpu, uint16_t ret_ip, uint16_t x, uint16_t y, uint16_t str) {
    draw_text(cpu, MAIN_SEG, ret_ip, x, y, 3, {str, dgroup_seg()});
}
// Several states use the song as their timer: stage clear, game over and the boss warning last
// until this turns true.
bool music_ended() { return mem_read8(far_seg(), gd::fd::music_playing) == 0; }

// Runs on each pass but fires once per boss, as the hp of 1 written below makes the first test
// fail from then on.
void boss_trigger(CpuState* cpu) {
    const uint16_t fs = far_seg();
    if (mem_read16(fs, gd::fd::boss + gd::enemy_rec::hp) != 0) return;
    if (int16_t(mem_read16(fs, gd::fd::stage_progress)) <= 255) return;
    if (play_state() != gd::play::PLAYING) return;
    free_enemies(cpu, MAIN_SEG, 0x1700);
    // The count comes back in the high byte of AX: 0x0C00 reads as 12. The warning is held back
    // until the last enemy is gone.
    if ((int16_t(cpu->AX) >> 8) < gd::ENEMIES) return;  // every enemy slot free
    // The number must be stored before start_song. boss_warning then waits for this song to end.
    mem_write8(dgroup_seg(), gd::dg::song_number, 0);
    start_song(cpu, MAIN_SEG, 0x1710);
    mem_write16(fs, gd::fd::boss + gd::enemy_rec::hp, 1);
    set_play_state(gd::play::BOSS_WARNING);
}

// Adds spawns on top of the stage table. It runs once per timeline step, not once per frame, and p
// is the step number.
void stage_extras(CpuState* cpu, uint8_t stage, int16_t p) {
    switch (stage) {
    case 1:
        // The bounds are exclusive: rocks come at steps 21 to 49 and 161 to 199, the other type
        // from 251 on.
        if ((p > 20 && p < 50) || (p > 160 && p < 200))
            spawn_enemy(cpu, MAIN_SEG, 0x1740, gd::enemy_type::ROCK, 0, 0x10);
        else if (p > 250)
            spawn_enemy(cpu, MAIN_SEG, 0x1748, gd::enemy_type::RANDOM_SPRITE_A, 0, 0xB1);
        break;
    case 2:
        // With remainders of 0 to 99, those up to 68 pass, so about 69 steps in 100 spawn an
        // enemy.
        if (rand_mod(cpu, MAIN_SEG, 0x1750, 100) + 1 < 70)
            spawn_enemy(cpu, MAIN_SEG, 0x1758, gd::enemy_type::RANDOM_SPRITE_A, 0, 0x11);
        break;
    case 5: {
        // Three draws in a fixed order: r is 1 to 100, y 160 to 180 and x 30 to 290. Reordering
        // them would change what a given random sequence produces.
        const int16_t r = int16_t(rand_mod(cpu, MAIN_SEG, 0x1760, 100) + 1);
        const int16_t y = int16_t(rand_mod(cpu, MAIN_SEG, 0x1768, 21) + 160);
        const int16_t x = int16_t(rand_mod(cpu, MAIN_SEG, 0x1770, 261) + 30);
        spawn_explosion(cpu, MAIN_SEG, 0x1778, x, y, r < 50 ? gd::spr::SMALL_EXPLOSION : gd::spr::EXPLOSION);
        // The same r is used again, so an enemy from this branch comes with a small explosion.
        if (r <= 15 && ((p > 10 && p < 100) || (p > 120 && p < 200)))
            spawn_enemy(cpu, MAIN_SEG, 0x1780, gd::enemy_type::RANDOM_SPRITE_B, 0, 0x0A);
        break;
    }
    default: break;
    }
}

void timeline(CpuState* cpu) {
    const uint16_t fs = far_seg(), dg = dgroup_seg();
    const uint8_t s = play_state();
    // The prompt state is let through too, so enemies keep arriving behind the continue question.
    if (s != gd::play::PLAYING && s != gd::play::CONTINUE_PROMPT) return;
    // A lane has 256 steps; going on would read into the next lane's cells.
    if (int16_t(mem_read16(fs, gd::fd::stage_progress)) >= 256) return;
    const uint8_t divider = uint8_t(mem_read8(dg, gd::dg::spawn_divider) + 1);
    mem_write8(dg, gd::dg::spawn_divider, divider);
    const uint8_t stage = mem_read8(fs, gd::fd::stage_index);
    // The divider was raised before this test, so a step happens on every 7th counted pass, or
    // every 3rd in stage 5.
    if (divider <= (stage == 5 ? 2 : 6)) return;
    stage_extras(cpu, stage, int16_t(mem_read16(fs, gd::fd::stage_progress)));
    for (uint16_t lane = 0; lane < 8; ++lane) {
        // Each lane takes 512 bytes, two per step: lane 2 at step 10 lies at offset 1024 + 20 =
        // 1044. The first byte is the type, the second goes along as a parameter.
        const uint16_t cell = uint16_t(gd::fd::stage_spawns + lane * 512 + mem_read16(fs, gd::fd::stage_progress) * 2);
        spawn_enemy(cpu, MAIN_SEG, 0x17A0, mem_read8(fs, cell), lane, mem_read8(fs, uint16_t(cell + 1)));
        if (lane < 7) back_edge(cpu, 0x17A8);
    }
    // Raised after all lanes have read the old value. Reaching 256 stops the timeline and meets
    // boss_trigger's progress condition.
    mem_write16(fs, gd::fd::stage_progress, uint16_t(mem_read16(fs, gd::fd::stage_progress) + 1));
    mem_write8(dg, gd::dg::spawn_divider, 0);
}

void next_stage(CpuState* cpu) {
    const uint16_t fs = far_seg();
    // The byte wraps, so an index of 255 becomes stage 0. game_over relies on this.
    const uint8_t s = uint8_t(mem_read8(fs, gd::fd::stage_index) + 1);
    mem_write8(fs, gd::fd::stage_index, s);
    // Stages run from 0 to 5, and going past the last leads to the ending.
    if (s == 6) {
        call_routine(cpu, ENDING_SEG, 0x000A, MAIN_SEG, 0x1800);  // the ending
        set_play_state(gd::play::LEAVING);
        return;
    }
    if (s == 0) mem_write32(fs, gd::fd::score, 0);
    call_routine(cpu, MAIN_SEG, 0x27FF, MAIN_SEG, 0x1810);
    palette_fade(cpu, MAIN_SEG, 0x1818, 0);
    // No song number is written in this function, so it must be in place by now.
    start_song(cpu, MAIN_SEG, 0x1820);
    set_play_state(gd::play::PLAYING);
}

void stage_clear(CpuState* cpu) {
    const uint16_t fs = far_seg();
    message(cpu, 0x1840, 112, 92, gd::dg::str_stage_clear);
    const uint8_t speed = mem_read8(fs, gd::fd::clear_speed);
    const uint16_t x = uint16_t(gd::fd::player_ship + gd::ship::x);
    // The loop skips the ship module in this state, so the ship is moved here. Speed 4 moves it 0
    // pixels, speed 5 moves it 1, and the cap of 50 gives 10 per frame.
    mem_write16(fs, x, uint16_t(mem_read16(fs, x) + speed / 5));
    if (speed < 50) mem_write8(fs, gd::fd::clear_speed, uint8_t(speed + 1));
    if (!music_ended()) return;
    const uint8_t stage = mem_read8(fs, gd::fd::stage_index);
    if (stage == 3)
        call_routine(cpu, BOSS_SEG, 0x15E2, MAIN_SEG, 0x1850);
    else if (stage == 4)
        call_routine(cpu, BOSS_SEG, 0x1691, MAIN_SEG, 0x1858);
    palette_fade(cpu, MAIN_SEG, 0x1860, 1);
    set_play_state(gd::play::NEXT_STAGE);
}

// Zoom belongs to the caller because it must last across frames. It falls from 16 to 1, which
// makes the picture grow, and then stays there.
void game_over(CpuState* cpu, int16_t& zoom) {
    const uint16_t fs = far_seg();
    blit_shrunk(cpu, MAIN_SEG, 0x1880, 160, 100, uint16_t(zoom), gd::spr::GAME_OVER);
    if (mem_read8(fs, gd::fd::continues_left) != 0) {
        message(cpu, 0x1888, 96, 70, gd::dg::str_continue);
        const uint8_t key = mem_read8(fs, gd::fd::key_scan);
        if (key == kb::SCAN_Y) {
            call_routine(cpu, SHIP_SEG, 0x0002, MAIN_SEG, 0x1890);  // a new ship
            mem_write32(fs, gd::fd::score, 0);
            // next_stage adds one again, so the same stage restarts; stage 0 goes through 255 and
            // back to 0.
            mem_write8(fs, gd::fd::stage_index, uint8_t(mem_read8(fs, gd::fd::stage_index) - 1));
            set_play_state(gd::play::NEXT_STAGE);
            zoom = 16;
            palette_fade(cpu, MAIN_SEG, 0x1898, 1);
        } else if (key == kb::SCAN_N) {
            // Removes the prompt but does not leave at once: the screen stays until the song ends.
            mem_write8(fs, gd::fd::continues_left, 0);
        }
    }
    if (zoom != 1) --zoom;
    if (music_ended()) set_play_state(gd::play::LEAVING);
}

// Does not write play_state itself, so leaving the warning rests on the boss start routine.
void boss_warning(CpuState* cpu) {
    message(cpu, 0x18C0, 116, 92, gd::dg::str_warning);
    if (!music_ended()) return;
    mem_write8(dgroup_seg(), gd::dg::song_number, 1);
    start_song(cpu, MAIN_SEG, 0x18C8);
    call_routine(cpu, BOSS_SEG, 0x000A, MAIN_SEG, 0x18D0);  // boss start
}
}  // namespace

void f_0000_1604(CpuState* cpu) {
    const uint16_t fs = far_seg();
    int16_t zoom = 16;
    for (;;) {
        call_routine(cpu, ITEM_SEG, 0x0218, MAIN_SEG, 0x1610);      // items
        call_routine(cpu, BACKDROP_SEG, 0x090F, MAIN_SEG, 0x1618);  // backdrop layers
        call_routine(cpu, ENEMY_SEG, 0x003C, MAIN_SEG, 0x1620);     // enemies
        if (play_state() != gd::play::STAGE_CLEAR && play_state() != gd::play::CONTINUE_PROMPT)
            call_routine(cpu, SHIP_SEG, 0x00CE, MAIN_SEG, 0x1628);  // the ship
        call_routine(cpu, SHOT_SEG, 0x0E6F, MAIN_SEG, 0x1630);      // player shots
        call_routine(cpu, SHOT_SEG, 0x2619, MAIN_SEG, 0x1638);      // enemy bullets
        call_routine(cpu, BOSS_SEG, 0x1360, MAIN_SEG, 0x1640);      // explosions
        const uint16_t frame = uint16_t(gd::fd::player_ship + gd::ship::frame_count);
        // The renderer uses the low bit to alternate the barrier's two pictures; the byte wraps
        // after 255.
        mem_write8(fs, frame, uint8_t(mem_read8(fs, frame) + 1));
        if (play_state() == gd::play::BOSS_FIGHT || play_state() == gd::play::CONTINUE_PROMPT)
            call_routine(cpu, BOSS_SEG, 0x025C, MAIN_SEG, 0x1648);  // the boss
        // Comes before the timeline, which then sees the warning state and adds no enemies in that
        // pass.
        boss_trigger(cpu);
        timeline(cpu);

        call_routine(cpu, VIDEO_SEG, 0x11A1, MAIN_SEG, 0x1900);  // vertical retrace
        call_routine(cpu, VIDEO_SEG, 0x0104, MAIN_SEG, 0x1908);  // stage background
        call_routine(cpu, MAIN_SEG, 0x1D38, MAIN_SEG, 0x1910);   // objects and HUD
        // Runs after the objects are drawn and before the page is shown, so the messages lie on
        // top. Most state changes made here take effect in the next pass.
        switch (play_state()) {
        case gd::play::NEXT_STAGE: next_stage(cpu); break;
        case gd::play::STAGE_CLEAR: stage_clear(cpu); break;
        case gd::play::CONTINUE_PROMPT: game_over(cpu, zoom); break;
        case gd::play::BOSS_WARNING: boss_warning(cpu); break;
        default: break;
        }
        if (play_state() == gd::play::PAUSED || play_state() == gd::play::BOSS_PAUSED)
            message(cpu, 0x1920, 130, 92, gd::dg::str_pause);
        show_page(cpu, MAIN_SEG, 0x1928);
        flip(cpu, MAIN_SEG, 0x1930);

        for (uint16_t cue = 0; cue < 3; ++cue)
            if (mem_read8(fs, uint16_t(gd::fd::sfx_request + cue)) != 0)
                call_routine(cpu, MUSIC_SEG, 0x1511, MAIN_SEG, uint16_t(0x1940 + 8 * cue), {cue});
        // Cleared after the sounding loop, so a request is handled once and does not repeat in the
        // next frame.
        for (uint16_t cue = 0; cue < 3; ++cue) mem_write8(fs, uint16_t(gd::fd::sfx_request + cue), 0);

        frame_wait(cpu, 0x1960);

        // Tested at the end of the pass, so the last frame is complete. Escape is turned into
        // LEAVING, giving both ways out the same ending.
        if (key_scan() == kb::SCAN_ESC || play_state() == gd::play::LEAVING) {
            set_play_state(gd::play::LEAVING);
            mem_write8(dgroup_seg(), gd::dg::screen_state, 4);
            palette_fade(cpu, MAIN_SEG, 0x1970, 1);
            stop_song(cpu, MAIN_SEG, 0x1978);
            retf(cpu);
            return;
        }
        back_edge(cpu, 0x1980);
    }
}
