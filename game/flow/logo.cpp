// The opening logo screen and the title set-up it starts with: the title
// sprites, song 4 and voice clip 1 are loaded and the still picture is
// drawn into page A800; the screen then plays the clip and the song,
// zooms the emblem in, slides two pictures in from the sides and waits for
// a key (title menu), the end of the song (high-score table) or F10 (the
// quit prompt).
#include "game/routines.h"
#include "game/services/guest_calls.h"

using namespace recomp;
using namespace svc;

namespace {
constexpr uint16_t FLOW_SEG = 0x0000;
constexpr uint16_t PAGE_A800 = 0xA800;
constexpr uint16_t KEY_PRESSED = 0x1000;  // key_bits bit 12
constexpr uint8_t SCAN_F10 = 0x44, SCAN_Y = 0x15;

constexpr uint8_t TITLE_SPRITES[7] = {0x26, 0x68, 0xC8, 0xC9, 0xCA, 0xC4, 0x9C};
constexpr uint8_t TITLE_SONG = 4;
constexpr uint16_t TITLE_CLIP = 1;
constexpr uint16_t EMBLEM = 0x68, FIRST_SLIDE = 0xC9, SECOND_SLIDE = 0xC8;

// Phase counter values; any other value below 300 counts the zoom frames.
constexpr int16_t PHASE_STAMP = 2, PHASE_FIRST = 1, PHASE_SECOND = 300;
constexpr int16_t PHASE_STILL = 301;
constexpr uint32_t WORK_BUFFER_BYTES = 64000;

uint16_t draw_page() { return mem_read16(blit_seg(), gd::bl::draw_page_seg); }
void set_draw_page(uint16_t page) { mem_write16(blit_seg(), gd::bl::draw_page_seg, page); }
uint16_t sprite_field(uint16_t n, uint16_t field) {
    return mem_read16(far_seg(), uint16_t(gd::sprite_record(n) + field));
}
uint16_t key_bits() { return mem_read16(far_seg(), gd::fd::key_bits); }
void set_key_bits(uint16_t v) { mem_write16(far_seg(), gd::fd::key_bits, v); }
bool key_pressed() { return key_bits() & KEY_PRESSED; }
void clear_key_pressed() { set_key_bits(key_bits() & ~KEY_PRESSED); }

void call0(CpuState* cpu, uint16_t rel_seg, uint16_t off, uint16_t ret_ip) {
    call_with(cpu, nullptr, rel_seg, off, FLOW_SEG, ret_ip, {});
}
void call1(CpuState* cpu, uint16_t rel_seg, uint16_t off, uint16_t ret_ip, uint16_t a) {
    call_with(cpu, nullptr, rel_seg, off, FLOW_SEG, ret_ip, {a});
}
// Sprite n of the directory, centred at (x, y).
void blit(CpuState* cpu, native::Entry e, uint16_t ret_ip, uint16_t x, uint16_t y, uint16_t n) {
    call_native(cpu, e, FLOW_SEG, ret_ip, {x, y, gd::sprite_record(n), far_seg()});
}
void stamp_shrunk(CpuState* cpu, uint16_t ret_ip, uint16_t x, uint16_t y, uint16_t n) {
    const uint16_t page = draw_page();
    set_draw_page(PAGE_A800);
    call_native(cpu, native::blit_sprite_shrunk, FLOW_SEG, ret_ip, {x, y, 1, gd::sprite_record(n), far_seg()});
    set_draw_page(page);
}
void copy_show_flip(CpuState* cpu, uint16_t ret_ip) {
    call1(cpu, 0x04A4, 0x1121, ret_ip, PAGE_A800);
    call_native(cpu, native::blit_show_page, FLOW_SEG, uint16_t(ret_ip + 6), {});
    call0(cpu, 0x04A4, 0x1107, uint16_t(ret_ip + 12));
}
void stop_song(CpuState* cpu, uint16_t ret_ip) { call0(cpu, 0x030C, 0x0475, ret_ip); }
void fade(CpuState* cpu, uint16_t dir, uint16_t ret_ip) { call1(cpu, 0x04A4, 0x0CCA, ret_ip, dir); }
}  // namespace

// Title set-up: title sprites, song 4 and clip 1 loaded, page A800 drawn.
void f_0000_26DF(CpuState* cpu) {
    const uint16_t page = draw_page();
    stop_song(cpu, 0x26F0);
    call0(cpu, 0x04A4, 0x11C6, 0x26F5);
    for (uint8_t n : TITLE_SPRITES) {
        mem_write8(far_seg(), uint16_t(gd::fd::sprite_needed + n), 1);
        back_edge(cpu, image_address(FLOW_SEG, 0x273E));
    }
    call0(cpu, 0x116B, 0x05F9, 0x2745);
    mem_write8(far_seg(), uint16_t(gd::fd::song_needed + TITLE_SONG), 1);
    call0(cpu, 0x030C, 0x16AA, 0x2750);
    call1(cpu, 0x113E, 0x0178, 0x275A, TITLE_CLIP);
    mem_write16(blit_seg(), gd::bl::clip_y0, 0);
    mem_write16(blit_seg(), gd::bl::clip_y1, 200);
    set_draw_page(PAGE_A800);
    call1(cpu, 0x04A4, 0x10D2, 0x2778, 0);
    struct Centred {
        uint16_t n, cx, cy, ret_ip;
    };
    for (const Centred& c : {Centred{0x26, 160, 100, 0x27A0}, Centred{0xCA, 250, 190, 0x27C8}}) {
        const uint16_t x = uint16_t(c.cx - (sprite_field(c.n, gd::sprite_rec::width) >> 1));
        const uint16_t y = uint16_t(c.cy - (sprite_field(c.n, gd::sprite_rec::height) >> 1));
        call_native(cpu, native::blit_sprite_opaque, FLOW_SEG, c.ret_ip, {x, y, gd::sprite_record(c.n), far_seg()});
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

    int16_t phase = int16_t(sprite_field(EMBLEM, gd::sprite_rec::height) / 20);
    int16_t slide_x = 0;
    uint16_t zoom = 1;
    const FarPtr work = read_far(far_seg(), gd::fd::work_buffer);
    mem_write16(cpu->SS, uint16_t(zoom_rec + gd::sprite_rec::pixels_off), work.off);
    mem_write16(cpu->SS, uint16_t(zoom_rec + gd::sprite_rec::pixels_seg), work.seg);
    mem_write32(far_seg(), gd::fd::score, 0);

    call0(cpu, FLOW_SEG, 0x26DF, 0x0B3A);
    copy_show_flip(cpu, 0x0B44);
    fade(cpu, 0, 0x0B5C);
    call0(cpu, 0x113E, 0x010D, 0x0B61);
    mem_write8(dgroup_seg(), gd::dg::song_number, 4);
    call0(cpu, 0x030C, 0x002C, 0x0B6B);
    while (mem_read16(dgroup_seg(), gd::dg::ctv_status) != 0) back_edge(cpu, image_address(FLOW_SEG, 0x0B8E));
    clear_key_pressed();
    mem_write8(dgroup_seg(), gd::dg::screen_state, 3);

    for (;;) {
        if (phase == PHASE_STAMP) {
            phase = PHASE_FIRST;
            const uint16_t page = draw_page();
            set_draw_page(PAGE_A800);
            blit(cpu, native::blit_sprite, 0x0BC0, 160, 128, EMBLEM);
            set_draw_page(page);
        }
        call1(cpu, 0x04A4, 0x1121, 0x0BD0, PAGE_A800);
        if (phase == PHASE_FIRST) {
            blit(cpu, native::blit_sprite, 0x0BF0, uint16_t(slide_x), 66, FIRST_SLIDE);
            if (slide_x < 140) {
                slide_x = int16_t(slide_x + 24);
            } else {
                stamp_shrunk(cpu, 0x0C20, uint16_t(slide_x), 66, FIRST_SLIDE);
                phase = PHASE_SECOND;
                slide_x = 420;
            }
        } else if (phase == PHASE_SECOND) {
            blit(cpu, native::blit_sprite, 0x0C50, uint16_t(slide_x), 60, SECOND_SLIDE);
            if (slide_x >= 220) {
                slide_x = int16_t(slide_x - 20);
            } else {
                phase = PHASE_STILL;
                stamp_shrunk(cpu, 0x0C80, uint16_t(slide_x), 60, SECOND_SLIDE);
            }
        } else if (phase < PHASE_SECOND) {
            phase = int16_t(phase - 1);
            // An emblem under 20 rows never reaches the stamp; its zoom
            // picture stops being drawn once it would outgrow work_buffer.
            if (uint32_t(zoom) * zoom <= WORK_BUFFER_BYTES) {
                call_native(cpu, native::blit_scale_sprite, FLOW_SEG, 0x0CC0,
                            {zoom, zoom, gd::sprite_record(EMBLEM), far_seg(), work.off, work.seg});
                mem_write16(cpu->SS, uint16_t(zoom_rec + gd::sprite_rec::width), zoom);
                mem_write16(cpu->SS, uint16_t(zoom_rec + gd::sprite_rec::height), zoom);
                call_native(cpu, native::blit_sprite, FLOW_SEG, 0x0CF0, {160, 128, zoom_rec, cpu->SS});
            }
            zoom = uint16_t(zoom + 20);
        }
        call_native(cpu, native::blit_show_page, FLOW_SEG, 0x0D10, {});
        call0(cpu, 0x04A4, 0x1107, 0x0D15);

        if (mem_read8(far_seg(), gd::fd::key_scan) == SCAN_F10) {
            call0(cpu, 0x04A4, 0x1107, 0x0D25);
            call_with(cpu, nullptr, 0x116B, 0x089D, FLOW_SEG, 0x0D3A, {0, 180, 1, gd::dg::str_quit_prompt, dgroup_seg()});
            call0(cpu, 0x04A4, 0x1107, 0x0D44);
            mem_write8(far_seg(), gd::fd::key_scan, 0);
            clear_key_pressed();
            while (!key_pressed()) back_edge(cpu, image_address(FLOW_SEG, 0x0DA7));
            if (mem_read8(far_seg(), gd::fd::key_scan) == SCAN_Y) {
                stop_song(cpu, 0x0DC0);
                call0(cpu, 0x04A4, 0x0C33, 0x0DC5);
            }
            clear_key_pressed();
        }
        if (mem_read8(far_seg(), gd::fd::music_playing) == 0) {
            mem_write8(dgroup_seg(), gd::dg::screen_state, 4);
            set_key_bits(key_bits() | KEY_PRESSED);
        }
        if (key_pressed()) break;
        while (mem_read8(far_seg(), gd::fd::frame_latch) != 0 && !key_pressed())
            back_edge(cpu, image_address(FLOW_SEG, 0x0E61));
        mem_write8(far_seg(), gd::fd::frame_latch, 1);
        if (key_pressed()) break;
        back_edge(cpu, image_address(FLOW_SEG, 0x0E83));
    }
    fade(cpu, 1, 0x0E90);
    stop_song(cpu, 0x0E95);
    leave_frame(cpu);
    retf(cpu);
}
