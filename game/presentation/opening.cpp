// The opening of the game: two title pictures, each for the length of its
// song (a voice clip after the first), thirteen story texts typed over
// pictures with songs 13 to 16, and a final animation in which sprite 167
// rises into picture 166 and shrinks away. Esc ends the animation early,
// Space shortens each of its parts, and any key while a text is typed ends
// the whole opening.
#include "game/routines.h"
#include "game/services/guest_calls.h"

using namespace recomp;
using namespace svc;

namespace {

constexpr uint16_t SEG = 0x0FD8;
constexpr uint8_t SCAN_ESC = 0x01, SCAN_SPACE = 0x39;

uint16_t half_width(uint16_t n) { return uint16_t(mem_read16(far_seg(), gd::sprite_record(n)) >> 1); }
uint16_t half_height(uint16_t n) { return uint16_t(mem_read16(far_seg(), uint16_t(gd::sprite_record(n) + 2)) >> 1); }
uint8_t key_scan() { return mem_read8(far_seg(), gd::fd::key_scan); }
void set_clip_y1(uint16_t v) { mem_write16(blit_seg(), gd::bl::clip_y1, v); }
uint16_t draw_page() { return mem_read16(blit_seg(), gd::bl::draw_page_seg); }
void set_draw_page(uint16_t page) { mem_write16(blit_seg(), gd::bl::draw_page_seg, page); }

// A routine of another module, reached through the registry.
void call_routine(CpuState* cpu, uint16_t rel_seg, uint16_t off, uint16_t ret_ip,
                  std::initializer_list<uint16_t> args = {}) {
    call_with(cpu, nullptr, rel_seg, off, SEG, ret_ip, args);
}
void blit(CpuState* cpu, native::Entry e, uint16_t ret_ip, uint16_t x, uint16_t y, uint16_t n) {
    call_native(cpu, e, SEG, ret_ip, {x, y, gd::sprite_record(n), far_seg()});
}
void blit_shrunk(CpuState* cpu, uint16_t ret_ip, uint16_t factor, uint16_t n) {
    call_native(cpu, native::blit_sprite_shrunk, SEG, ret_ip, {160, 100, factor, gd::sprite_record(n), far_seg()});
}

void release_all(CpuState* cpu, uint16_t ret_ip) { call_routine(cpu, 0x04A4, 0x11C6, ret_ip); }
void load_sprites(CpuState* cpu, uint16_t ret_ip) { call_routine(cpu, 0x116B, 0x05F9, ret_ip); }
void load_songs(CpuState* cpu, uint16_t ret_ip) { call_routine(cpu, 0x030C, 0x16AA, ret_ip); }
void fill_page(CpuState* cpu, uint16_t ret_ip) { call_routine(cpu, 0x04A4, 0x10D2, ret_ip, {0}); }
void palette_fade(CpuState* cpu, uint16_t dir, uint16_t ret_ip) { call_routine(cpu, 0x04A4, 0x0CCA, ret_ip, {dir}); }
void delay(CpuState* cpu, uint16_t n, uint16_t ret_ip) { call_routine(cpu, 0x0E0C, 0x0261, ret_ip, {n}); }
void fade_out_step(CpuState* cpu, uint16_t ret_ip) { call_routine(cpu, 0x0FD8, 0x0C1B, ret_ip); }
void fade_in_step(CpuState* cpu, uint16_t ret_ip) { call_routine(cpu, 0x0FD8, 0x0C4E, ret_ip); }
void show_page(CpuState* cpu, uint16_t ret_ip) { call_native(cpu, native::blit_show_page, SEG, ret_ip, {}); }
void flip(CpuState* cpu, uint16_t ret_ip) { call_routine(cpu, 0x04A4, 0x1107, ret_ip); }
void copy_background(CpuState* cpu, uint16_t ret_ip) { call_routine(cpu, 0x04A4, 0x1121, ret_ip, {0xA800}); }
void mark_sprites(CpuState* cpu, uint16_t first, uint16_t count, uint16_t ret_ip) {
    call_native(cpu, native::fmemset, SEG, ret_ip, {uint16_t(gd::fd::sprite_needed + first), far_seg(), 1, count});
}

void start_song(CpuState* cpu, uint8_t song, uint16_t ret_ip) {
    mem_write8(dgroup_seg(), gd::dg::song_number, song);
    call_routine(cpu, 0x030C, 0x002C, ret_ip);
}

// Waits while the song plays, polling at the loop's jump.
void wait_song_end(CpuState* cpu, uint16_t loop_ip) {
    while (mem_read8(far_seg(), gd::fd::music_playing) != 0) back_edge(cpu, image_address(SEG, loop_ip));
}

// The end of an animation frame: wait for the timer to clear the latch,
// then set it again.
void frame_wait(CpuState* cpu, uint16_t loop_ip) {
    while (mem_read8(far_seg(), gd::fd::frame_latch) != 0) back_edge(cpu, image_address(SEG, loop_ip));
    mem_write8(far_seg(), gd::fd::frame_latch, 1);
}

FarPtr text_ptr(int i) { return read_far(dgroup_seg(), uint16_t(gd::dg::opening_texts + 4 * i)); }

// Types text i at (x, y); true when the opening is to end.
bool type_text(CpuState* cpu, int i, uint16_t x, uint16_t y, uint16_t ret_ip) {
    const FarPtr t = text_ptr(i);
    call_routine(cpu, 0x0FD8, 0x0960, ret_ip, {x, y, 0x1F, t.off, t.seg});
    return lo(cpu->AX) != 0;
}
// A story scene: picture n with text i.
bool story_scene(CpuState* cpu, uint16_t n, int i, uint16_t ret_ip) {
    const FarPtr t = text_ptr(i);
    call_routine(cpu, 0x0FD8, 0x0C75, ret_ip, {n, t.off, t.seg});
    return lo(cpu->AX) != 0;
}
void dissolve(CpuState* cpu, uint16_t y, uint16_t n, uint16_t ret_ip) {
    call_routine(cpu, 0x0FD8, 0x0ACA, ret_ip, {160, y, n});
}

constexpr uint16_t CENTRED_NINE = (40 - 9) * 4;  // texts 0 and 2 are nine characters

// Title pictures 124 and 125, each shown for the length of its song.
void title_pictures(CpuState* cpu) {
    release_all(cpu, 0x0013);
    mem_write8(far_seg(), uint16_t(gd::fd::song_needed + 12), 1);
    mem_write8(far_seg(), uint16_t(gd::fd::song_needed + 19), 1);
    load_songs(cpu, 0x0025);
    mem_write8(far_seg(), uint16_t(gd::fd::sprite_needed + 125), 1);
    mem_write8(far_seg(), uint16_t(gd::fd::sprite_needed + 124), 1);
    load_sprites(cpu, 0x0037);

    fill_page(cpu, 0x0041);
    blit(cpu, native::blit_sprite_opaque, 0x005E, uint16_t(160 - half_width(124)), uint16_t(100 - half_height(124)),
         124);
    show_page(cpu, 0x0063);
    start_song(cpu, 12, 0x006D);
    palette_fade(cpu, 0, 0x0077);
    wait_song_end(cpu, 0x0080);

    call_routine(cpu, 0x113E, 0x0178, 0x008A, {0});
    call_routine(cpu, 0x113E, 0x010D, 0x008F);
    while (mem_read16(dgroup_seg(), gd::dg::ctv_status) != 0) back_edge(cpu, image_address(SEG, 0x0098));

    palette_fade(cpu, 1, 0x00A2);
    fill_page(cpu, 0x00AC);
    blit(cpu, native::blit_sprite_opaque, 0x00C9, uint16_t(160 - half_width(125)), uint16_t(100 - half_height(125)),
         125);
    start_song(cpu, 19, 0x00D3);
    palette_fade(cpu, 0, 0x00DD);
    wait_song_end(cpu, 0x00E6);
    palette_fade(cpu, 1, 0x00F0);
}

// The thirteen story texts; true when a key ended the opening.
bool story_texts(CpuState* cpu) {
    release_all(cpu, 0x00F5);
    mark_sprites(cpu, 157, 6, 0x0106);
    load_sprites(cpu, 0x010B);
    for (uint16_t song : {15, 14, 13}) mem_write8(far_seg(), uint16_t(gd::fd::song_needed + song), 1);
    load_songs(cpu, 0x0124);

    fill_page(cpu, 0x012E);
    palette_fade(cpu, 0, 0x0138);
    start_song(cpu, 13, 0x0142);
    if (type_text(cpu, 0, CENTRED_NINE, 92, 0x015C)) return true;

    delay(cpu, 2000, 0x016B);
    fade_out_step(cpu, 0x0170);
    palette_fade(cpu, 0, 0x017A);
    if (type_text(cpu, 1, 16, 92, 0x0194)) return true;

    fade_out_step(cpu, 0x01A3);
    palette_fade(cpu, 0, 0x01AD);
    if (type_text(cpu, 2, CENTRED_NINE, 92, 0x01C7)) return true;

    start_song(cpu, uint8_t(mem_read8(dgroup_seg(), gd::dg::song_number) + 1), 0x01D6);

    fade_out_step(cpu, 0x01DB);
    blit(cpu, native::blit_sprite, 0x01F5, 160, half_height(157), 157);
    palette_fade(cpu, 0, 0x01FF);
    if (type_text(cpu, 3, 16, 111, 0x0219)) return true;

    // Pictures 158 and 160 with 159 and 161 dissolved in, then stamped.
    fade_out_step(cpu, 0x0228);
    blit(cpu, native::blit_sprite_opaque, 0x0238, 0, 0, 158);
    fade_in_step(cpu, 0x023D);
    dissolve(cpu, uint16_t(94 - half_height(159)), 159, 0x0255);
    if (type_text(cpu, 4, 16, 100, 0x026F)) return true;

    fade_out_step(cpu, 0x027E);
    blit(cpu, native::blit_sprite_opaque, 0x028E, 0, 0, 160);
    fade_in_step(cpu, 0x0293);
    dissolve(cpu, uint16_t(95 - half_height(161)), 161, 0x02AB);
    if (type_text(cpu, 5, 16, 111, 0x02C5)) return true;

    fade_out_step(cpu, 0x02D4);
    blit(cpu, native::blit_sprite_opaque, 0x02E4, 0, 0, 158);
    blit(cpu, native::blit_sprite, 0x02FC, 160, uint16_t(94 - half_height(159)), 159);
    fade_in_step(cpu, 0x0301);
    if (type_text(cpu, 6, 16, 111, 0x031B)) return true;

    fade_out_step(cpu, 0x032A);
    blit(cpu, native::blit_sprite_opaque, 0x033A, 0, 0, 160);
    blit(cpu, native::blit_sprite, 0x0352, 160, uint16_t(95 - half_height(161)), 161);
    fade_in_step(cpu, 0x0357);
    if (type_text(cpu, 7, 16, 111, 0x0371)) return true;

    fade_out_step(cpu, 0x0380);
    blit(cpu, native::blit_sprite_opaque, 0x0390, 0, 0, 162);
    fade_in_step(cpu, 0x0395);
    if (type_text(cpu, 8, 16, 111, 0x03AF)) return true;

    fade_out_step(cpu, 0x03BE);
    palette_fade(cpu, 0, 0x03C8);
    if (type_text(cpu, 9, 16, 92, 0x03E2)) return true;

    call_routine(cpu, 0x04A4, 0x11DF, 0x03F1);
    mem_write8(far_seg(), uint16_t(gd::fd::sprite_needed + 163), 1);
    load_sprites(cpu, 0x03FB);
    if (story_scene(cpu, 163, 10, 0x0411)) return true;

    call_routine(cpu, 0x030C, 0x0475, 0x0420);
    release_all(cpu, 0x0425);
    mem_write8(far_seg(), uint16_t(gd::fd::song_needed + 16), 1);
    load_songs(cpu, 0x042F);
    mark_sprites(cpu, 164, 9, 0x0440);
    load_sprites(cpu, 0x0445);

    if (story_scene(cpu, 164, 11, 0x045B)) return true;
    return story_scene(cpu, 165, 12, 0x0479);
}

// Sprite 167 rises into picture 166, shows its overlays and shrinks away.
void final_animation(CpuState* cpu) {
    const uint16_t y1 = uint16_t(100 + half_height(166));
    set_clip_y1(y1);
    const uint16_t saved_page = draw_page();
    set_draw_page(0xA800);
    fill_page(cpu, 0x04A5);
    blit(cpu, native::blit_sprite, 0x04B8, 160, 100, 166);
    set_draw_page(saved_page);
    uint16_t y = uint16_t(y1 + half_height(167));

    fade_out_step(cpu, 0x04D5);
    blit(cpu, native::blit_sprite, 0x04E8, 160, 100, 166);
    palette_fade(cpu, 0, 0x04F2);
    show_page(cpu, 0x04F7);
    flip(cpu, 0x04FC);
    delay(cpu, 3000, 0x0506);

    // The rise: silhouettes in the colour of sprite_flash, clipped at y1.
    do {
        if (key_scan() == SCAN_ESC) return;
        copy_background(cpu, 0x0520);
        blit(cpu, native::blit_sprite_mono, 0x0533, 160, y, 167);
        blit(cpu, native::blit_sprite_mono, 0x055A, 160, uint16_t(y + half_height(167) + half_height(168)), 168);
        --y;
        show_page(cpu, 0x0563);
        flip(cpu, 0x0568);
        frame_wait(cpu, 0x0570);
        if (!(y > 100 && key_scan() != SCAN_SPACE)) break;
        back_edge(cpu, image_address(SEG, 0x0590));
    } while (true);

    {
        const uint16_t page = draw_page();
        set_draw_page(0xA800);
        blit(cpu, native::blit_sprite, 0x05C4, 160, uint16_t(100 + half_height(167) + half_height(168)), 168);
        set_draw_page(page);
    }
    copy_background(cpu, 0x05D6);
    blit(cpu, native::blit_sprite, 0x05E9, 160, 100, 167);
    show_page(cpu, 0x05EE);
    flip(cpu, 0x05F3);
    delay(cpu, 2000, 0x05FD);

    for (uint16_t k = 0; k < 2; ++k) {
        for (uint16_t i = 0; i < 20; ++i) {
            if (key_scan() == SCAN_ESC) return;
            copy_background(cpu, 0x0620);
            blit(cpu, native::blit_sprite, 0x0633, 160, 100, 167);
            blit(cpu, native::blit_sprite, 0x0650, 160, 100, uint16_t(169 + 2 * k + i % 2));
            show_page(cpu, 0x0655);
            flip(cpu, 0x065A);
            frame_wait(cpu, 0x0662);
            if (key_scan() == SCAN_SPACE) break;
            if (i < 19) back_edge(cpu, image_address(SEG, 0x0680));
        }
        if (k == 0) back_edge(cpu, image_address(SEG, 0x068C));
    }

    // The departure: Esc is not looked at here.
    for (uint16_t i = 2; i < 32; ++i) {
        copy_background(cpu, 0x06A0);
        blit_shrunk(cpu, 0x06B8, uint16_t(i / 2), 167);
        blit_shrunk(cpu, 0x06D8, uint16_t(i / 2), uint16_t(171 + i % 2));
        show_page(cpu, 0x06DD);
        flip(cpu, 0x06E2);
        frame_wait(cpu, 0x06EA);
        if (key_scan() == SCAN_SPACE) break;
        if (i < 31) back_edge(cpu, image_address(SEG, 0x0700));
    }
}

}  // namespace

void f_0FD8_000E(CpuState* cpu) {
    title_pictures(cpu);
    if (story_texts(cpu)) {
        retf(cpu);
        return;
    }
    final_animation(cpu);
    set_clip_y1(200);
    retf(cpu);
}
