// The options screen: the two difficulty settings (lives and shield of a
// new ship) and a music test that plays any song of the game. The title
// menu has already drawn the background and the entry names into page
// A800; this screen draws the cursor and the values over a copy of it
// every frame, as fast as the page copy allows.
#include "game/flow/front_end.h"
#include "game/routines.h"

using namespace recomp;
using namespace game;
using namespace front_end;

namespace {

// Name tables in DGROUP, packed NUL-terminated texts, copied into rows of
// a fixed width on the stack.
struct NameTable {
    uint16_t source;
    int rows;
    uint16_t width;
    int16_t local;  // BP-relative start of the rows
};
constexpr NameTable ENTRY_NAMES{gd::dg::option_entry_names, 4, 12, -0x30};
constexpr NameTable VALUE_NAMES{gd::dg::option_value_names, 3, 7, -0x46};
constexpr NameTable SONG_NAMES{gd::dg::music_test_names, 13, 11, -0xD6};
constexpr int16_t CURSOR = -0xD8, SONG_INDEX = -0xDA, FIRST_FRAME = -0xDC;
constexpr uint16_t LOCALS = 0xDC;
constexpr uint8_t MUSIC_OFF = 12;

uint16_t row_of(const CpuState* cpu, const NameTable& t, int row) {
    return uint16_t(cpu->BP + t.local + t.width * row);
}

// Copies each text with _fmemcpy and zero-fills the rest of its row.
void copy_names(CpuState* cpu, const NameTable& t, uint16_t ret_ip) {
    const uint16_t dg = dgroup_seg();
    uint16_t src = t.source;
    for (int row = 0; row < t.rows; ++row) {
        uint16_t len = 0;
        while (mem_read8(dg, uint16_t(src + len)) != 0) ++len;
        const uint16_t dst = row_of(cpu, t, row);
        call_native(cpu, native::fmemcpy, MAIN_SEG, ret_ip, {dst, cpu->SS, src, dg, len});
        call_native(cpu, native::fmemset2, MAIN_SEG, uint16_t(ret_ip + 0x10),
                    {uint16_t(dst + len), cpu->SS, 0, uint16_t(t.width - len)});
        src = uint16_t(src + len + 1);
        if (row + 1 < t.rows) back_edge(cpu, image_address(MAIN_SEG, uint16_t(ret_ip + 0x18)));
    }
}

// A text on the stack segment.
void stack_text(CpuState* cpu, uint16_t x, uint16_t y, uint16_t colour, uint16_t string, uint16_t ret_ip) {
    draw_text(cpu, MAIN_SEG, ret_ip, x, y, colour, {string, cpu->SS});
}

// Right (+1) or Left (-1) on a value that runs from lo to hi in steps,
// wrapping at either end.
uint8_t cycle(uint8_t v, uint8_t lo, uint8_t hi, uint8_t step, int dir) {
    if (dir > 0) return v == hi ? lo : uint8_t(v + step);
    return v == lo ? hi : uint8_t(v - step);
}

// Enter or Space on the music test.
void music_test_play(CpuState* cpu, uint8_t index) {
    if (index == MUSIC_OFF) {
        stop_song(cpu, MAIN_SEG, 0x0A64);
        return;
    }
    const uint16_t dg = dgroup_seg();
    if (mem_read8(far_seg(), gd::fd::music_playing) != 0 && mem_read8(dg, gd::dg::song_number) == index) return;
    mem_write8(dg, gd::dg::song_number, index);
    start_song(cpu, MAIN_SEG, 0x0A9A);
}

void handle_option_key(CpuState* cpu) {
    const uint16_t fs = far_seg(), dg = dgroup_seg();
    const uint8_t scan = key_scan();
    const uint16_t cursor = get_local(cpu, CURSOR);
    int dir = 0;
    switch (scan) {
    case kb::SCAN_UP:
        set_local(cpu, CURSOR, cursor == 1 ? 4 : uint16_t(cursor - 1));
        mem_write8(fs, gd::fd::key_scan, 0);
        return;
    case kb::SCAN_DOWN:
        set_local(cpu, CURSOR, cursor == 4 ? 1 : uint16_t(cursor + 1));
        mem_write8(fs, gd::fd::key_scan, 0);
        return;
    case kb::SCAN_RIGHT: dir = 1; break;
    case kb::SCAN_LEFT: dir = -1; break;
    case kb::SCAN_ENTER:
    case kb::SCAN_SPACE:
        if (cursor == 3) music_test_play(cpu, mem_read8(cpu->SS, local(cpu, SONG_INDEX)));
        if (cursor == 4) mem_write8(fs, gd::fd::key_scan, 1);
        return;
    default: return;
    }
    if (cursor == 1) mem_write8(dg, gd::dg::level_option, cycle(mem_read8(dg, gd::dg::level_option), 3, 7, 2, dir));
    if (cursor == 2) mem_write8(dg, gd::dg::shield_option, cycle(mem_read8(dg, gd::dg::shield_option), 3, 9, 3, dir));
    if (cursor == 3) {
        const uint8_t index = mem_read8(cpu->SS, local(cpu, SONG_INDEX));
        set_local(cpu, SONG_INDEX, cycle(index, 0, MUSIC_OFF, 1, dir));
    }
    mem_write8(fs, gd::fd::key_scan, 0);
}

}  // namespace

void f_0000_0367(CpuState* cpu) {
    enter_frame(cpu);
    cpu->SP = uint16_t(cpu->SP - LOCALS);
    set_local(cpu, CURSOR, 1);
    set_local(cpu, SONG_INDEX, MUSIC_OFF);
    set_local(cpu, FIRST_FRAME, 1);

    copy_names(cpu, ENTRY_NAMES, 0x03A0);
    copy_names(cpu, VALUE_NAMES, 0x03E0);
    copy_names(cpu, SONG_NAMES, 0x0420);

    release_all(cpu, MAIN_SEG, 0x0460);
    call_native(cpu, native::fmemset, MAIN_SEG, 0x0478, {gd::fd::song_needed, far_seg(), 1, 12});
    load_songs(cpu, MAIN_SEG, 0x0480);

    const uint16_t dg = dgroup_seg();
    for (;;) {
        copy_page(cpu, MAIN_SEG, 0x0490, PAGE_A800);
        const uint16_t cursor = get_local(cpu, CURSOR);
        stack_text(cpu, 40, uint16_t(20 + 20 * cursor), 3, row_of(cpu, ENTRY_NAMES, cursor - 1), 0x04C0);

        const uint16_t level = row_of(cpu, VALUE_NAMES, (mem_read8(dg, gd::dg::level_option) >> 1) - 1);
        const uint16_t shield = row_of(cpu, VALUE_NAMES, mem_read8(dg, gd::dg::shield_option) / 3 - 1);
        const uint16_t song = row_of(cpu, SONG_NAMES, get_local(cpu, SONG_INDEX));
        stack_text(cpu, 201, 41, 240, level, 0x0500);
        stack_text(cpu, 201, 61, 240, shield, 0x0540);
        stack_text(cpu, 201, 81, 240, song, 0x0580);
        stack_text(cpu, 200, 40, 1, level, 0x05C0);
        stack_text(cpu, 200, 60, 1, shield, 0x0600);
        stack_text(cpu, 200, 80, 1, song, 0x0640);

        show_page(cpu, MAIN_SEG, 0x0650);
        flip(cpu, MAIN_SEG, 0x0655);
        if (get_local(cpu, FIRST_FRAME) != 0) {
            palette_fade(cpu, MAIN_SEG, 0x0666, 0);
            set_local(cpu, FIRST_FRAME, 0);
        }

        handle_option_key(cpu);
        // Esc (make code 1) and Enter on "Exit OPTION" both leave.
        if (key_scan() == kb::SCAN_ESC) break;
        back_edge(cpu, image_address(MAIN_SEG, 0x0ADC));
    }

    call_routine(cpu, MAIN_SEG, 0x26DF, MAIN_SEG, 0x0AE3);
    stop_song(cpu, MAIN_SEG, 0x0AE8);
    palette_fade(cpu, MAIN_SEG, 0x0AF2, 1);
    mem_write8(dg, gd::dg::screen_state, 3);
    leave_frame(cpu);
    retf(cpu);
}
