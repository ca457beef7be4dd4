// Stage start: the stage card with its announcement clip, the backdrop,
// the stage's enemy timeline from "stage.dat", its sprite set and songs,
// the reset of the ship's position and the stage variables, empty object
// tables and the stage's first frame.
#include "game/guest_calls.h"
#include "game/routines.h"
#include "image/object_states.h"
#include "image/sprites.h"

using namespace recomp;
using namespace game;
namespace spr = gd::spr;

namespace {
// _fmemset(sprite_needed + first, value, count).
void set_needed(CpuState* cpu, uint16_t ret_ip, uint16_t first, uint8_t value, uint16_t count) {
    call_native(cpu, native::fmemset, MAIN_SEG, ret_ip,
                {uint16_t(gd::fd::sprite_needed + first), far_seg(), value, count});
}
}  // namespace

// The stage's sprite set.
void f_0000_2ABF(CpuState* cpu) {
    set_needed(cpu, 0x2AD0, spr::FIRST_GAMEPLAY, 1, spr::POD - spr::FIRST_GAMEPLAY + 1);
    // {first, count} pairs cleared again, as a table on the stack: the
    // bosses up to the title's backdrop, the emblem and the first title
    // picture of the opening.
    static constexpr uint16_t cleared[3][2] = {
        {spr::BOSS, spr::TITLE_BACKDROP - spr::BOSS + 1}, {spr::EMBLEM, 1}, {spr::OPENING_TITLE, 1}};
    enter_frame(cpu);
    cpu->SP = uint16_t(cpu->SP - sizeof cleared);
    for (int i = 0; i < 3; ++i) {
        mem_write16(cpu->SS, uint16_t(cpu->BP - 12 + 4 * i), cleared[i][0]);
        mem_write16(cpu->SS, uint16_t(cpu->BP - 10 + 4 * i), cleared[i][1]);
    }
    for (int i = 0; i < 3; ++i) {
        const uint16_t first = mem_read16(cpu->SS, uint16_t(cpu->BP - 12 + 4 * i));
        const uint16_t count = mem_read16(cpu->SS, uint16_t(cpu->BP - 10 + 4 * i));
        set_needed(cpu, uint16_t(0x2B00 + 8 * i), first, 0, count);
        if (i < 2) back_edge(cpu, 0x2B20);
    }
    leave_frame(cpu);
    for (uint8_t n : {spr::WEAPON_FRAME, spr::LIVES_ICON, spr::SHIELD_FRAME, spr::RANDOM_ENEMY,
                      uint8_t(spr::RANDOM_ENEMY + 1), uint8_t(spr::RANDOM_ENEMY + 2)})
        need_sprite(n);
    const uint8_t s = mem_read8(far_seg(), gd::fd::stage_index);
    need_sprite(uint16_t(spr::BOSS + s));
    if (s == gd::boss::STATIONARY_STAGE) need_sprite(spr::BOSS_HIT_FLASH);
    retf(cpu);
}

void f_0000_27FF(CpuState* cpu) {
    const uint16_t fs = far_seg(), dg = dgroup_seg();
    const uint8_t s = mem_read8(fs, gd::fd::stage_index);

    stop_song(cpu, MAIN_SEG, 0x2806);
    release_all(cpu, MAIN_SEG, 0x280B);
    fill_page(cpu, MAIN_SEG, 0x2814, 0);

    // The stage card.
    const uint16_t digit = uint16_t(spr::STAGE_DIGIT + 2 * s), name = uint16_t(spr::STAGE_NAME + 2 * s);
    for (uint8_t n : {spr::STAGE_WORD, spr::STAGE_CARD, uint8_t(name), uint8_t(digit)}) need_sprite(n);
    load_sprites(cpu, MAIN_SEG, 0x2838);
    load_voice(cpu, MAIN_SEG, 0x2844, uint16_t(s + 2));  // announcement clip
    blit(cpu, native::blit_sprite, MAIN_SEG, 0x2856, 160, 100, spr::STAGE_CARD);
    blit(cpu, native::blit_sprite, MAIN_SEG, 0x2868, 150, 90, spr::STAGE_WORD);
    blit(cpu, native::blit_sprite, MAIN_SEG, 0x287E, 192, 90, digit);
    blit(cpu, native::blit_sprite, MAIN_SEG, 0x2894, 160, 110, name);
    show_page(cpu, MAIN_SEG, 0x2899);
    palette_fade(cpu, MAIN_SEG, 0x28A3, 0);
    play_voice(cpu, MAIN_SEG, 0x28A8);
    voice_wait(cpu, 0x28B0);

    call_routine(cpu, BACKDROP_SEG, 0x000C, MAIN_SEG, 0x28B5);  // backdrop set-up

    // The stage's block of the timeline.
    call_native(cpu, native::fopen, MAIN_SEG, 0x28C5, {gd::dg::str_stage_dat, dg, gd::dg::str_stage_dat_mode, dg});
    write_far(fs, gd::fd::file_handle, result_far(cpu));
    if (is_null(result_far(cpu))) {
        // No stage without its timeline: the program ends as it does
        // without its song file, rather than play a stage of zeros.
        file_failed(dg, gd::dg::str_stage_dat);
        quit(cpu, MAIN_SEG, 0x28CD);
        retf(cpu);
        return;
    }
    cpu->AX = s;
    cpu->DX = 0;
    cpu->CX = 12;
    call(cpu, nullptr, native::aFlshl.seg, native::aFlshl.off, MAIN_SEG, 0x28DB);
    const uint32_t offset = result_u32(cpu);
    FarPtr f = read_far(fs, gd::fd::file_handle);
    call_native(cpu, native::fseek, MAIN_SEG, 0x28F0, {f.off, f.seg, uint16_t(offset), uint16_t(offset >> 16), 0});
    f = read_far(fs, gd::fd::file_handle);
    call_native(cpu, native::fread, MAIN_SEG, 0x290C,
                {gd::fd::stage_spawns, fs, gd::STAGE_BLOCK_BYTES, 1, f.off, f.seg});
    f = read_far(fs, gd::fd::file_handle);
    call_native(cpu, native::fclose, MAIN_SEG, 0x291E, {f.off, f.seg});

    release_all(cpu, MAIN_SEG, 0x2923);
    call(cpu, f_0000_2ABF, MAIN_SEG, 0x2ABF, MAIN_SEG, 0x2928);
    load_sprites(cpu, MAIN_SEG, 0x292D);

    // Songs: the stage song and the four shared ones.
    mem_write8(dg, gd::dg::song_number, uint8_t(s + 5));
    call_native(cpu, native::fmemset, MAIN_SEG, 0x2945, {gd::fd::song_needed, fs, 1, 4});
    need_song(uint16_t(s + 5));
    load_songs(cpu, MAIN_SEG, 0x2957);
    load_voice(cpu, MAIN_SEG, 0x2961, 8);  // voice effects
    palette_fade(cpu, MAIN_SEG, 0x296B, 1);

    // Ship and stage variables.
    constexpr uint16_t ship = gd::fd::player_ship;
    mem_write16(fs, ship + gd::ship::x, 0);
    mem_write16(fs, ship + gd::ship::y, 100);
    mem_write8(fs, ship + gd::ship::shots_in_flight, 0);
    mem_write8(fs, ship + gd::ship::entry_timer, 0);
    mem_write8(fs, gd::fd::frame_latch, 1);
    mem_write16(fs, gd::fd::boss, 0);
    mem_write8(fs, gd::fd::boss_phase, 0);
    mem_write16(fs, gd::fd::stage_progress, 0);

    // Empty object tables, then the first frame.
    call_routine(cpu, ENEMY_SEG, 0x000A, MAIN_SEG, 0x29B0);
    call_routine(cpu, SHOT_SEG, 0x0008, MAIN_SEG, 0x29B5);
    call_routine(cpu, ITEM_SEG, 0x0006, MAIN_SEG, 0x29BA);
    call_routine(cpu, BOSS_SEG, 0x141F, MAIN_SEG, 0x29BF);
    call_routine(cpu, VIDEO_SEG, 0x0104, MAIN_SEG, 0x29C4);
    call_routine(cpu, MAIN_SEG, 0x1D38, MAIN_SEG, 0x29C9);
    retf(cpu);
}
