// The high-score screen: the score of the game just played goes into the
// five-row table when it is good enough, the table is shown over its
// picture while the high-score song plays once, the player types a name
// into a new row, and the screen hands over to the opening logo. When the
// song ends without a key, the opening sequence runs first as an attract
// show.
#include "game/flow/front_end.h"
#include "game/routines.h"
#include "game/services/input_bits.h"
#include "image/sprites.h"

using namespace recomp;
using namespace game;
using namespace front_end;

namespace {
constexpr uint8_t HISCORE_SONG = 11;
constexpr uint16_t NO_ROW = 10;
constexpr uint16_t SONG_OVER = 10;
constexpr uint16_t ROW_X = 20, NAME_X = 132, ROW_COLOUR = 0x1F;

// Locals below BP: the level name and row buffers and the screen's state.
constexpr int16_t LEVEL_NAME = -0x0A, ROW_TEXT = -0x60, NEW_ROW = -0x62, SONG_MARK = -0x64, ENTRY_PAGE = -0x66;
constexpr uint16_t LOCALS = 0x66;

namespace hr = gd::hiscore_rec;

uint16_t row_addr(int i) { return uint16_t(gd::fd::hiscore_table + hr::size * i); }
uint16_t row_y(int i) { return uint16_t(40 + 32 * i); }

// The index of the new row, or NO_ROW when the score does not reach the
// table. A score equal to a stored one goes above it.
uint16_t insert_score(CpuState* cpu) {
    const uint16_t fs = far_seg();
    const uint32_t score = mem_read32(fs, gd::fd::score);
    for (int i = 0; i < hr::count; ++i) {
        if (score < mem_read32(fs, uint16_t(row_addr(i) + hr::score))) {
            if (i + 1 < hr::count) back_edge(cpu, image_address(MAIN_SEG, 0x1262));
            continue;
        }
        for (int r = hr::count - 2; r >= i; --r) {
            call_native(cpu, native::fmemmove, MAIN_SEG, 0x120A, {row_addr(r + 1), fs, row_addr(r), fs, hr::size});
            if (r > i) back_edge(cpu, image_address(MAIN_SEG, 0x1218));
        }
        mem_write16(fs, uint16_t(row_addr(i) + hr::score), uint16_t(score));
        mem_write16(fs, uint16_t(row_addr(i) + hr::score + 2), uint16_t(score >> 16));
        mem_write8(fs, uint16_t(row_addr(i) + hr::name), 0);
        mem_write8(fs, uint16_t(row_addr(i) + hr::level), mem_read8(dgroup_seg(), gd::dg::level_option));
        return uint16_t(i);
    }
    return NO_ROW;
}

// Formats row i with a format (the full one with the level column, or the
// short one) into the row buffer and draws it.
void draw_row(CpuState* cpu, int i, uint16_t format, uint16_t ret_ip) {
    const uint16_t fs = far_seg(), dg = dgroup_seg();
    const uint32_t shown =
        call_long_op(cpu, native::aFlmul, MAIN_SEG, ret_ip, mem_read32(fs, uint16_t(row_addr(i) + hr::score)), 10);
    if (format == gd::dg::str_hiscore_row) {
        call_native(cpu, native::sprintf, MAIN_SEG, uint16_t(ret_ip + 0x20),
                    {local(cpu, ROW_TEXT), cpu->SS, format, dg, uint16_t(i + 1), uint16_t(shown), uint16_t(shown >> 16),
                     uint16_t(row_addr(i) + hr::name), fs, local(cpu, LEVEL_NAME), cpu->SS});
    } else {
        call_native(cpu, native::sprintf, MAIN_SEG, uint16_t(ret_ip + 0x20),
                    {local(cpu, ROW_TEXT), cpu->SS, format, dg, uint16_t(i + 1), uint16_t(shown), uint16_t(shown >> 16),
                     uint16_t(row_addr(i) + hr::name), fs});
    }
    draw_text(cpu, MAIN_SEG, uint16_t(ret_ip + 0x30), ROW_X, row_y(i), ROW_COLOUR, {local(cpu, ROW_TEXT), cpu->SS});
}

uint16_t level_name(uint8_t level) {
    if (level == 3) return gd::dg::str_hiscore_hard;
    if (level == 5) return gd::dg::str_hiscore_normal;
    return gd::dg::str_hiscore_easy;
}

}  // namespace

void f_0000_119F(CpuState* cpu) {
    enter_frame(cpu);
    cpu->SP = uint16_t(cpu->SP - LOCALS);
    const uint16_t fs = far_seg(), dg = dgroup_seg();
    set_local(cpu, ENTRY_PAGE, draw_page());
    set_clip(gd::bl::clip_y0, 0);
    set_clip(gd::bl::clip_y1, 200);

    set_local(cpu, NEW_ROW, insert_score(cpu));

    release_all(cpu, MAIN_SEG, 0x1290);
    need_sprite(gd::spr::HISCORE_BACKDROP);
    need_song(HISCORE_SONG);
    load_sprites(cpu, MAIN_SEG, 0x12A4);
    load_songs(cpu, MAIN_SEG, 0x12A9);

    set_draw_page(PAGE_A800);
    blit(cpu, native::blit_sprite_opaque, MAIN_SEG, 0x12C4, 0, 0, gd::spr::HISCORE_BACKDROP);
    for (int i = 0; i < hr::count; ++i) {
        call_native(
            cpu, native::fstrcpy, MAIN_SEG, 0x1300,
            {local(cpu, LEVEL_NAME), cpu->SS, level_name(mem_read8(fs, uint16_t(row_addr(i) + hr::level))), dg});
        draw_row(cpu, i, gd::dg::str_hiscore_row, 0x1320);
        if (i + 1 < hr::count) back_edge(cpu, image_address(MAIN_SEG, 0x13A0));
    }
    set_draw_page(get_local(cpu, ENTRY_PAGE));

    mem_write8(dg, gd::dg::song_number, HISCORE_SONG);
    start_song(cpu, MAIN_SEG, 0x13B5);
    mem_write8(fs, gd::fd::song_loop, 0);

    copy_page(cpu, MAIN_SEG, 0x13C5, PAGE_A800);
    show_page(cpu, MAIN_SEG, 0x13CA);
    flip(cpu, MAIN_SEG, 0x13CF);
    palette_fade(cpu, MAIN_SEG, 0x13D9, 0);

    set_local(cpu, SONG_MARK, 0);
    clear_key_down();
    for (;;) {
        copy_page(cpu, MAIN_SEG, 0x13F4, PAGE_A800);
        show_page(cpu, MAIN_SEG, 0x13F9);
        const uint16_t row = get_local(cpu, NEW_ROW);
        if (row < hr::count) {
            mem_write8(fs, gd::fd::song_loop, 1);
            call_with(cpu, f_0C6A_0A35, KEYBOARD_SEG, 0x0A35, MAIN_SEG, 0x1424,
                      {NAME_X, row_y(row), uint16_t(row_addr(row) + hr::name), fs, 11});
            mem_write8(fs, gd::fd::song_loop, 0);
            set_draw_page(PAGE_A800);
            draw_row(cpu, row, gd::dg::str_hiscore_short_row, 0x1440);
            set_draw_page(get_local(cpu, ENTRY_PAGE));
            clear_key_down();
            set_local(cpu, NEW_ROW, NO_ROW);
        }
        flip(cpu, MAIN_SEG, 0x14B0);
        frame_wait(cpu, image_address(MAIN_SEG, 0x14C0));
        if (mem_read8(fs, gd::fd::music_playing) == 0) set_local(cpu, SONG_MARK, SONG_OVER);
        if (key_down() || get_local(cpu, SONG_MARK) != 0) break;
        back_edge(cpu, image_address(MAIN_SEG, 0x14F0));
    }

    if (get_local(cpu, SONG_MARK) == SONG_OVER) {
        palette_fade(cpu, MAIN_SEG, 0x1508, 1);
        call_routine(cpu, OPENING_SEG, 0x000E, MAIN_SEG, 0x150D);
        palette_fade(cpu, MAIN_SEG, 0x1517, 1);
    }
    mem_write8(dg, gd::dg::screen_state, 2);
    palette_fade(cpu, MAIN_SEG, 0x152A, 1);
    stop_song(cpu, MAIN_SEG, 0x152F);
    leave_frame(cpu);
    retf(cpu);
}
