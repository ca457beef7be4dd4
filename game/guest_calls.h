// How every recompiled routine of game/ reaches the rest of the program:
// the segments of the modules and of the data areas, far pointers, the
// CALL FAR with word arguments pushed right to left and removed again by
// the caller (C convention), the interrupt frame, and the few variables,
// waits and calls that several rooms share (the blitter's draw page and
// clip window, the sprite directory, the frame latch, the video and music
// routines, rand). Helpers that only one room needs live in that room's
// own header.
#pragma once
#include <cassert>
#include <cstdint>
#include <initializer_list>

#include "game/frame_waits.h"
#include "game/services/input_bits.h"
#include "image/game_data.h"
#include "runtime/calls/native_entries.h"
#include "runtime/calls/recomp.h"
#include "runtime/dos/dos.h"

namespace game {

// ---- code segments of the modules (load-relative) -------------------------------
using namespace gd::code_segments;  // MAIN_SEG, MUSIC_SEG, ... as the image names them

// ---- run-time segments of the data areas -----------------------------------------
inline uint16_t far_seg() { return recomp::seg(gd::FAR_DATA_REL); }
inline uint16_t dgroup_seg() { return recomp::seg(gd::DGROUP_REL); }
inline uint16_t blit_seg() { return recomp::seg(gd::BLITTER_REL); }

// The video pages: the background copy at A800 and the second still page.
constexpr uint16_t PAGE_A800 = 0xA800;
constexpr uint16_t PAGE_AC00 = 0xAC00;

// ---- far pointers and results ------------------------------------------------------
struct FarPtr {
    uint16_t off;
    uint16_t seg;
};
inline bool is_null(FarPtr p) { return p.off == 0 && p.seg == 0; }
inline FarPtr read_far(uint16_t seg, uint16_t off) {
    return {mem_read16(seg, off), mem_read16(seg, uint16_t(off + 2))};
}
inline void write_far(uint16_t seg, uint16_t off, FarPtr p) {
    mem_write16(seg, off, p.off);
    mem_write16(seg, uint16_t(off + 2), p.seg);
}
inline FarPtr result_far(const CpuState* cpu) { return {cpu->AX, cpu->DX}; }
inline uint32_t result_u32(const CpuState* cpu) { return cpu->AX | uint32_t(cpu->DX) << 16; }

// ---- calls -----------------------------------------------------------------------
// Pushes the arguments right to left, so that the first lies nearest the
// return address.
inline void push_words(CpuState* cpu, std::initializer_list<uint16_t> args) {
    for (const uint16_t* p = args.end(); p != args.begin();) recomp::push(cpu, *--p);
}

// CALL FAR to a routine (null: resolved through the registry) with word
// arguments; the caller removes them afterwards.
inline void call_with(CpuState* cpu, GuestRoutine routine, uint16_t rel_seg, uint16_t off, uint16_t caller_seg,
                      uint16_t ret_ip, std::initializer_list<uint16_t> args) {
    push_words(cpu, args);
    recomp::call(cpu, routine, rel_seg, off, caller_seg, ret_ip);
    cpu->SP = uint16_t(cpu->SP + 2 * args.size());
}

// CALL FAR through the registry to the routine at rel_seg:off, from a call
// site of caller_seg; its AX.
inline uint16_t call_routine(CpuState* cpu, uint16_t rel_seg, uint16_t off, uint16_t caller_seg, uint16_t ret_ip,
                             std::initializer_list<uint16_t> args = {}) {
    call_with(cpu, nullptr, rel_seg, off, caller_seg, ret_ip, args);
    return cpu->AX;
}

// CALL FAR to a native with word arguments removed by the caller.
inline void call_native(CpuState* cpu, native::Entry e, uint16_t caller_seg, uint16_t ret_ip,
                        std::initializer_list<uint16_t> args) {
    call_with(cpu, nullptr, e.seg, e.off, caller_seg, ret_ip, args);
}

// The long-arithmetic natives remove their own eight argument bytes.
inline uint32_t call_long_op(CpuState* cpu, native::Entry e, uint16_t caller_seg, uint16_t ret_ip, uint32_t a,
                             uint32_t b) {
    push_words(cpu, {uint16_t(a), uint16_t(a >> 16), uint16_t(b), uint16_t(b >> 16)});
    recomp::call(cpu, nullptr, e.seg, e.off, caller_seg, ret_ip);
    return result_u32(cpu);
}

// ---- the interrupt frame -------------------------------------------------------------
// The frame of the program's interrupt routines: AX, CX, DX, BX, SP, BP,
// SI, DI, DS and ES pushed in that order (the frame _chain_intr reads),
// BP at the frame, DS = DGROUP and the direction flag cleared; and the way
// out that restores them and returns with IRET.
inline void interrupt_entry(CpuState* cpu) {
    const uint16_t saved_sp = cpu->SP;
    for (uint16_t r : {cpu->AX, cpu->CX, cpu->DX, cpu->BX, saved_sp, cpu->BP, cpu->SI, cpu->DI, cpu->DS, cpu->ES})
        recomp::push(cpu, r);
    cpu->BP = cpu->SP;
    cpu->DS = dgroup_seg();
    cpu->DF = 0;
}
inline void interrupt_return(CpuState* cpu) {
    cpu->ES = recomp::pop(cpu);
    cpu->DS = recomp::pop(cpu);
    cpu->DI = recomp::pop(cpu);
    cpu->SI = recomp::pop(cpu);
    cpu->BP = recomp::pop(cpu);
    recomp::pop(cpu);  // the pushed SP
    cpu->BX = recomp::pop(cpu);
    cpu->DX = recomp::pop(cpu);
    cpu->CX = recomp::pop(cpu);
    cpu->AX = recomp::pop(cpu);
    recomp::iret(cpu);
}

// ---- the blitter module's words ------------------------------------------------------
inline uint16_t draw_page() { return mem_read16(blit_seg(), gd::bl::draw_page_seg); }
inline void set_draw_page(uint16_t page) { mem_write16(blit_seg(), gd::bl::draw_page_seg, page); }
// One word of clip_window (gd::bl::clip_x0 .. clip_y1), signed.
inline int16_t clip(uint16_t word) { return int16_t(mem_read16(blit_seg(), word)); }
inline void set_clip(uint16_t word, uint16_t v) { mem_write16(blit_seg(), word, v); }

// ---- the sprite directory ------------------------------------------------------------
inline uint16_t sprite_field(uint16_t n, uint16_t field) {
    return mem_read16(far_seg(), uint16_t(gd::sprite_record(n) + field));
}
inline uint16_t sprite_width(uint16_t n) { return sprite_field(n, gd::sprite_rec::width); }
inline uint16_t sprite_height(uint16_t n) { return sprite_field(n, gd::sprite_rec::height); }
// The sprite that follows n in its animation ring.
inline uint8_t sprite_next(uint16_t n) {
    return mem_read8(far_seg(), uint16_t(gd::sprite_record(n) + gd::sprite_rec::next));
}
// A sprite's width and height shifted right by one (unsigned).
struct Half {
    uint16_t w;
    uint16_t h;
};
inline Half half_size(uint16_t n) { return {uint16_t(sprite_width(n) >> 1), uint16_t(sprite_height(n) >> 1)}; }
// Marks sprite n or song n for the next load.
inline void need_sprite(uint16_t n) { mem_write8(far_seg(), uint16_t(gd::fd::sprite_needed + n), 1); }
inline void need_song(uint16_t n) { mem_write8(far_seg(), uint16_t(gd::fd::song_needed + n), 1); }

// ---- the backdrop layers (also the ending's stars) -----------------------------------
inline uint8_t layer_id(int i) { return mem_read8(far_seg(), gd::backdrop_layer_record(i)); }
inline void set_layer_id(int i, uint8_t id) { mem_write8(far_seg(), gd::backdrop_layer_record(i), id); }
inline uint16_t layer_word(int i, uint16_t field) {
    return mem_read16(far_seg(), uint16_t(gd::backdrop_layer_record(i) + field));
}
inline void set_layer_word(int i, uint16_t field, uint16_t v) {
    mem_write16(far_seg(), uint16_t(gd::backdrop_layer_record(i) + field), v);
}

// ---- game state ----------------------------------------------------------------------
inline uint8_t stage_index() { return mem_read8(far_seg(), gd::fd::stage_index); }
inline uint8_t play_state() { return mem_read8(far_seg(), gd::fd::play_state); }
inline void set_play_state(uint8_t s) { mem_write8(far_seg(), gd::fd::play_state, s); }
// The keyboard handler's last make code and its input word, and whether a
// key has gone down (game/services/input_bits.h).
inline uint8_t key_scan() { return mem_read8(far_seg(), gd::fd::key_scan); }
inline uint16_t key_bits() { return mem_read16(far_seg(), gd::fd::key_bits); }
inline bool key_down() { return key_bits() & kb::KEY_DOWN; }
inline void clear_key_down() { kb::update(far_seg(), 0, kb::KEY_DOWN); }

// ---- waits ---------------------------------------------------------------------------
// Waits while frame_latch is set, then closes it again; the timer interrupt
// opens it every frame_ticks ticks. The loop polls at its jump, which
// game/frame_waits.h names.
inline void frame_wait(CpuState* cpu, uint32_t jump_image_addr) {
    assert(frame_waits::is_frame_wait(jump_image_addr) && "a frame wait that game/frame_waits.h does not name");
    while (mem_read8(far_seg(), gd::fd::frame_latch) != 0) recomp::back_edge(cpu, jump_image_addr);
    mem_write8(far_seg(), gd::fd::frame_latch, 1);
}
// Waits while a voice clip plays (ctv_status nonzero).
inline void voice_wait(CpuState* cpu, uint32_t jump_image_addr) {
    while (mem_read16(dgroup_seg(), gd::dg::ctv_status) != 0) recomp::back_edge(cpu, jump_image_addr);
}
// Waits while a song plays (music_playing nonzero).
inline void song_wait(CpuState* cpu, uint32_t jump_image_addr) {
    while (mem_read8(far_seg(), gd::fd::music_playing) != 0) recomp::back_edge(cpu, jump_image_addr);
}

// ---- calls that several rooms make, each from a call site of caller_seg -------------
// Sprite n of the directory through a blitter native at (x, y); the plain
// blit centres it with colour 0 transparent.
inline void blit(CpuState* cpu, native::Entry e, uint16_t caller_seg, uint16_t ret_ip, int16_t x, int16_t y,
                 uint16_t n) {
    call_native(cpu, e, caller_seg, ret_ip, {uint16_t(x), uint16_t(y), gd::sprite_record(n), far_seg()});
}
inline void blit_sprite(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, int16_t x, int16_t y, uint16_t n) {
    blit(cpu, native::blit_sprite, caller_seg, ret_ip, x, y, n);
}
// Sprite n centred at (x, y), shrunk by a factor.
inline void blit_shrunk(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, int16_t x, int16_t y, uint16_t factor,
                        uint16_t n) {
    call_native(cpu, native::blit_sprite_shrunk, caller_seg, ret_ip,
                {uint16_t(x), uint16_t(y), factor, gd::sprite_record(n), far_seg()});
}
inline void show_page(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip) {
    call_native(cpu, native::blit_show_page, caller_seg, ret_ip, {});
}
// The video module's routines.
inline void palette_fade(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, uint16_t dir) {
    call_routine(cpu, VIDEO_SEG, 0x0CCA, caller_seg, ret_ip, {dir});
}
inline void fill_page(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, uint16_t colour) {
    call_routine(cpu, VIDEO_SEG, 0x10D2, caller_seg, ret_ip, {colour});
}
inline void flip(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip) {
    call_routine(cpu, VIDEO_SEG, 0x1107, caller_seg, ret_ip);
}
inline void copy_page(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, uint16_t source) {
    call_routine(cpu, VIDEO_SEG, 0x1121, caller_seg, ret_ip, {source});
}
inline void put_pixel(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, uint16_t x, uint16_t y, uint16_t colour) {
    call_routine(cpu, VIDEO_SEG, 0x107D, caller_seg, ret_ip, {x, y, colour});
}
inline void write_mode(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, uint16_t mode) {
    call_routine(cpu, VIDEO_SEG, 0x116C, caller_seg, ret_ip, {mode});
}
inline void map_mask(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, uint16_t mask) {
    call_routine(cpu, VIDEO_SEG, 0x1189, caller_seg, ret_ip, {mask});
}
// Releases every loaded sprite and song; then the marked ones are loaded.
inline void release_all(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip) {
    call_routine(cpu, VIDEO_SEG, 0x11C6, caller_seg, ret_ip);
}
inline void load_sprites(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip) {
    call_routine(cpu, LOADER_SEG, 0x05F9, caller_seg, ret_ip);
}
inline void load_songs(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip) {
    call_routine(cpu, MUSIC_SEG, 0x16AA, caller_seg, ret_ip);
}
// Text in the 8 x 16 font (with Hangul) and in the 8 x 8 font.
inline void draw_text(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, uint16_t x, uint16_t y, uint16_t colour,
                      FarPtr text) {
    call_routine(cpu, LOADER_SEG, 0x091E, caller_seg, ret_ip, {x, y, colour, text.off, text.seg});
}
inline void draw_text8(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, uint16_t x, uint16_t y, uint16_t colour,
                       FarPtr text) {
    call_routine(cpu, LOADER_SEG, 0x089D, caller_seg, ret_ip, {x, y, colour, text.off, text.seg});
}
// The song of song_number, and the stop.
inline void start_song(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip) {
    call_routine(cpu, MUSIC_SEG, 0x002C, caller_seg, ret_ip);
}
inline void stop_song(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip) {
    call_routine(cpu, MUSIC_SEG, 0x0475, caller_seg, ret_ip);
}
// Voice clips: clip n loaded into work_buffer, the loaded clip played, and
// voice effect n (clips 8..17) played.
inline void load_voice(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, uint16_t n) {
    call_routine(cpu, VOICE_SEG, 0x0178, caller_seg, ret_ip, {n});
}
inline void play_voice(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip) {
    call_routine(cpu, VOICE_SEG, 0x010D, caller_seg, ret_ip);
}
inline void play_effect(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, uint16_t n) {
    call_routine(cpu, VOICE_SEG, 0x007B, caller_seg, ret_ip, {n});
}
// The end of the program: the screen and the interrupts back, the score
// table saved, exit. It does not come back.
inline void quit(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip) {
    call_routine(cpu, VIDEO_SEG, 0x0C33, caller_seg, ret_ip);
}
// The program gives up on the file named by the guest string at seg:off
// and is about to end: the host reports it and the run ends as a failure
// (a null reason: why the file did not open).
inline void file_failed(uint16_t seg, uint16_t off, const char* reason = nullptr) {
    char name[DOS_NAME_MAX + 1];
    guest_string(seg, off, name, sizeof name);
    dos_file_failed(name, reason);
}
// The same when `what` (a sprite or a song of the file named by the guest
// string at seg:off) does not fit in memory. After a damaged sprite
// directory was reported, the sprites whose sizes it overstates took that
// memory: the line then blames VSPRITE.PAT, not the file whose load failed.
void memory_failed(uint16_t seg, uint16_t off, const char* what);
// n ticks of the game timer; its AX.
inline uint16_t delay(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, uint16_t n) {
    return call_routine(cpu, TIMER_SEG, 0x0261, caller_seg, ret_ip, {n});
}
// The C library's rand(), and rand() % n as the signed 16-bit remainder of
// IDIV (a zero divisor ends the run with a division fault, as on the PC;
// the IDIV follows the call).
inline int16_t rand_next(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip) {
    call_native(cpu, native::rand, caller_seg, ret_ip, {});
    return int16_t(cpu->AX);
}
inline int16_t rand_mod(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, int16_t n) {
    rand_next(cpu, caller_seg, ret_ip);
    cpu->DX = (cpu->AX & 0x8000) ? 0xFFFF : 0;
    idiv16(cpu, n, image_address(caller_seg, uint16_t(ret_ip + 3)));
    return int16_t(cpu->DX);
}
// The counting free-slot finders of the enemy bullets and the enemies:
// (free slots << 8) + the highest free index, or NO_SLOT. The finders of
// the lowest free item and explosion slot answer NO_SLOT too when every
// slot is taken.
constexpr uint16_t NO_SLOT = 200;
inline uint16_t free_bullets(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip) {
    return call_routine(cpu, SHOT_SEG, 0x2592, caller_seg, ret_ip);
}
inline uint16_t free_enemies(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip) {
    return call_routine(cpu, ENEMY_SEG, 0x1B4E, caller_seg, ret_ip);
}
// An enemy of a type with its parameter and movement pattern (f_0A90_11DC).
inline void spawn_enemy(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, uint16_t type, uint16_t param,
                        uint16_t pattern) {
    call_routine(cpu, ENEMY_SEG, 0x11DC, caller_seg, ret_ip, {type, param, pattern});
}
// An explosion of a sprite at (x, y) (f_05FC_1492).
inline void spawn_explosion(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, int16_t x, int16_t y,
                            uint16_t sprite) {
    call_routine(cpu, BOSS_SEG, 0x1492, caller_seg, ret_ip, {uint16_t(x), uint16_t(y), sprite});
}
// _fstrlen of a far string.
inline uint16_t far_strlen(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, FarPtr s) {
    call_native(cpu, native::fstrlen, caller_seg, ret_ip, {s.off, s.seg});
    return cpu->AX;
}
}  // namespace game
