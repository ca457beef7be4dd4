// The opening logo screen and the title set-up it starts with: the title
// sprites, song 4 and voice clip 1 are loaded and the still picture is
// drawn into page A800; the screen then plays the clip and the song,
// zooms the emblem in, slides two pictures in from the sides and waits for
// a key (title menu), the end of the song (high-score table) or F10 (the
// quit prompt).
#include "game/guest_calls.h"
#include "game/routines.h"
#include "image/sprites.h"

using namespace recomp;
using namespace game;
namespace spr = gd::spr;

namespace {
// The logo's and the title menu's pictures.
constexpr uint8_t TITLE_SPRITES[7] = {spr::TITLE_BACKDROP, spr::EMBLEM,   spr::RIGHT_SLIDE, spr::LEFT_SLIDE,
                                      spr::CORNER,         spr::MENU_BOX, spr::MENU};
constexpr uint8_t TITLE_SONG = 4;
constexpr uint16_t TITLE_CLIP = 1;

// Phase counter values; any other value below 300 counts the zoom frames.
constexpr int16_t PHASE_STAMP = 2, PHASE_FIRST = 1, PHASE_SECOND = 300;
constexpr int16_t PHASE_STILL = 301;

// Sprite n centred at (x, y), stamped into page A800.
void stamp_shrunk(CpuState* cpu, uint16_t ret_ip, int16_t x, int16_t y, uint16_t n) {
    const uint16_t page = draw_page();
    set_draw_page(PAGE_A800);
    blit_shrunk(cpu, MAIN_SEG, ret_ip, x, y, 1, n);
    set_draw_page(page);
}
void copy_show_flip(CpuState* cpu, uint16_t ret_ip) {
    copy_page(cpu, MAIN_SEG, ret_ip, PAGE_A800);
    show_page(cpu, MAIN_SEG, uint16_t(ret_ip + 6));
    flip(cpu, MAIN_SEG, uint16_t(ret_ip + 12));
}
}  // namespace

// Title set-up: title sprites, song 4 and clip 1 loaded, page A800 drawn.
void f_0000_26DF(CpuState* cpu) {
    const uint16_t page = draw_page();
    stop_song(cpu, MAIN_SEG, 0x26F0);
    release_all(cpu, MAIN_SEG, 0x26F5);
    for (uint8_t n : TITLE_SPRITES) {
        need_sprite(n);
        back_edge(cpu, image_address(MAIN_SEG, 0x273E));
    }
    load_sprites(cpu, MAIN_SEG, 0x2745);
    need_song(TITLE_SONG);
    load_songs(cpu, MAIN_SEG, 0x2750);
    load_voice(cpu, MAIN_SEG, 0x275A, TITLE_CLIP);
    set_clip(gd::bl::clip_y0, 0);
    set_clip(gd::bl::clip_y1, 200);
    set_draw_page(PAGE_A800);
    fill_page(cpu, MAIN_SEG, 0x2778, 0);
    struct Centred {
        uint16_t n, cx, cy, ret_ip;
    };
    for (const Centred& c : {Centred{spr::TITLE_BACKDROP, 160, 100, 0x27A0}, Centred{spr::CORNER, 250, 190, 0x27C8}}) {
        const Half half = half_size(c.n);
        blit(cpu, native::blit_sprite_opaque, MAIN_SEG, c.ret_ip, int16_t(c.cx - half.w), int16_t(c.cy - half.h), c.n);
    }
    set_draw_page(page);
    retf(cpu);
}

// The opening logo screen.
void f_0000_0B00(CpuState* cpu) {
    enter_frame(cpu);
    // The zoom picture's record on the stack (11 bytes, kept word-aligned).
    cpu->SP = uint16_t(cpu->SP - 12);
    const uint16_t zoom_rec = cpu->SP;

    int16_t phase = int16_t(sprite_height(spr::EMBLEM) / 20);
    int16_t slide_x = 0;
    uint16_t zoom = 1;
    const FarPtr work = read_far(far_seg(), gd::fd::work_buffer);
    mem_write16(cpu->SS, uint16_t(zoom_rec + gd::sprite_rec::pixels_off), work.off);
    mem_write16(cpu->SS, uint16_t(zoom_rec + gd::sprite_rec::pixels_seg), work.seg);
    mem_write32(far_seg(), gd::fd::score, 0);

    call_routine(cpu, MAIN_SEG, 0x26DF, MAIN_SEG, 0x0B3A);
    copy_show_flip(cpu, 0x0B44);
    palette_fade(cpu, MAIN_SEG, 0x0B5C, 0);
    play_voice(cpu, MAIN_SEG, 0x0B61);
    mem_write8(dgroup_seg(), gd::dg::song_number, 4);
    start_song(cpu, MAIN_SEG, 0x0B6B);
    voice_wait(cpu, image_address(MAIN_SEG, 0x0B8E));
    clear_key_down();
    mem_write8(dgroup_seg(), gd::dg::screen_state, 3);

    for (;;) {
        if (phase == PHASE_STAMP) {
            phase = PHASE_FIRST;
            const uint16_t page = draw_page();
            set_draw_page(PAGE_A800);
            blit(cpu, native::blit_sprite, MAIN_SEG, 0x0BC0, 160, 128, spr::EMBLEM);
            set_draw_page(page);
        }
        copy_page(cpu, MAIN_SEG, 0x0BD0, PAGE_A800);
        if (phase == PHASE_FIRST) {
            blit(cpu, native::blit_sprite, MAIN_SEG, 0x0BF0, slide_x, 66, spr::LEFT_SLIDE);
            if (slide_x < 140) {
                slide_x = int16_t(slide_x + 24);
            } else {
                stamp_shrunk(cpu, 0x0C20, slide_x, 66, spr::LEFT_SLIDE);
                phase = PHASE_SECOND;
                slide_x = 420;
            }
        } else if (phase == PHASE_SECOND) {
            blit(cpu, native::blit_sprite, MAIN_SEG, 0x0C50, slide_x, 60, spr::RIGHT_SLIDE);
            if (slide_x >= 220) {
                slide_x = int16_t(slide_x - 20);
            } else {
                phase = PHASE_STILL;
                stamp_shrunk(cpu, 0x0C80, slide_x, 60, spr::RIGHT_SLIDE);
            }
        } else if (phase < PHASE_SECOND) {
            phase = int16_t(phase - 1);
            // An emblem under 20 rows never reaches the stamp; its zoom
            // picture stops being drawn once it would outgrow work_buffer.
            if (uint32_t(zoom) * zoom <= gd::WORK_BUFFER_BYTES) {
                call_native(cpu, native::blit_scale_sprite, MAIN_SEG, 0x0CC0,
                            {zoom, zoom, gd::sprite_record(spr::EMBLEM), far_seg(), work.off, work.seg});
                mem_write16(cpu->SS, uint16_t(zoom_rec + gd::sprite_rec::width), zoom);
                mem_write16(cpu->SS, uint16_t(zoom_rec + gd::sprite_rec::height), zoom);
                call_native(cpu, native::blit_sprite, MAIN_SEG, 0x0CF0, {160, 128, zoom_rec, cpu->SS});
            }
            zoom = uint16_t(zoom + 20);
        }
        show_page(cpu, MAIN_SEG, 0x0D10);
        flip(cpu, MAIN_SEG, 0x0D15);

        if (key_scan() == kb::SCAN_F10) {
            flip(cpu, MAIN_SEG, 0x0D25);
            draw_text8(cpu, MAIN_SEG, 0x0D3A, 0, 180, 1, {gd::dg::str_quit_prompt, dgroup_seg()});
            flip(cpu, MAIN_SEG, 0x0D44);
            mem_write8(far_seg(), gd::fd::key_scan, 0);
            clear_key_down();
            while (!key_down()) back_edge(cpu, image_address(MAIN_SEG, 0x0DA7));
            if (key_scan() == kb::SCAN_Y) {
                stop_song(cpu, MAIN_SEG, 0x0DC0);
                quit(cpu, MAIN_SEG, 0x0DC5);
            }
            clear_key_down();
        }
        if (mem_read8(far_seg(), gd::fd::music_playing) == 0) {
            mem_write8(dgroup_seg(), gd::dg::screen_state, 4);
            kb::update(far_seg(), kb::KEY_DOWN, 0);
        }
        if (key_down()) break;
        while (mem_read8(far_seg(), gd::fd::frame_latch) != 0 && !key_down())
            back_edge(cpu, image_address(MAIN_SEG, 0x0E61));
        mem_write8(far_seg(), gd::fd::frame_latch, 1);
        if (key_down()) break;
        back_edge(cpu, image_address(MAIN_SEG, 0x0E83));
    }
    palette_fade(cpu, MAIN_SEG, 0x0E90, 1);
    stop_song(cpu, MAIN_SEG, 0x0E95);
    leave_frame(cpu);
    retf(cpu);
}
