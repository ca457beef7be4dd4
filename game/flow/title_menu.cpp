// The title menu: START or OPTION under a ">" cursor over the two menu
// pictures. screen_state itself is the cursor, and what it holds on return
// names the next screen: 0 the game, 1 the options screen, 2 the logo
// (Esc, or 92 frames without a key).
#include "game/flow/front_end.h"
#include "game/routines.h"
#include "game/services/input_bits.h"
#include "image/sprites.h"

using namespace recomp;
using namespace game;
using namespace front_end;

namespace {
constexpr uint16_t IDLE_FRAMES = 91;  // a count above this ends the screen

enum : uint8_t { START = 0, OPTION = 1, LOGO = 2 };

// Locals below BP: idle count, first-frame flag, the draw page found at
// entry, and the ">" text.
constexpr int16_t IDLE = -2, FIRST_FRAME = -4, SAVED_PAGE = -6, CURSOR_TEXT = -8;
constexpr uint16_t LOCALS = 8;

uint8_t cursor() { return mem_read8(dgroup_seg(), gd::dg::screen_state); }
void set_cursor(uint8_t v) { mem_write8(dgroup_seg(), gd::dg::screen_state, v); }

void handle_menu_key() {
    switch (key_scan()) {
    case kb::SCAN_ESC: set_cursor(LOGO); break;
    case kb::SCAN_UP:
    case kb::SCAN_LEFT: set_cursor(cursor() == 0 ? 1 : uint8_t(cursor() - 1)); break;
    case kb::SCAN_DOWN:
    case kb::SCAN_RIGHT: set_cursor(cursor() == 1 ? 0 : uint8_t(cursor() + 1)); break;
    default: return;  // Space and Enter stay for the end of the frame
    }
    mem_write8(far_seg(), gd::fd::key_scan, 0);
}

// START: a new game from the first stage.
void prepare_game(CpuState* cpu) {
    const uint16_t fs = far_seg();
    mem_write8(fs, gd::fd::stage_index, 0xFF);
    mem_write8(fs, gd::fd::continues_left, 3);
    call_routine(cpu, SHIP_SEG, 0x0002, MAIN_SEG, 0x10B6);
    call_with(cpu, f_0D24_0006, ITEM_SEG, 0x0006, MAIN_SEG, 0x10BB, {});
    set_play_state(gd::play::NEXT_STAGE);
}

// OPTION: the options screen's background and entry names into page A800.
void prepare_options(CpuState* cpu) {
    release_all(cpu, MAIN_SEG, 0x10D5);
    need_sprite(gd::spr::OPTIONS_BACKDROP);
    load_sprites(cpu, MAIN_SEG, 0x10E3);
    set_draw_page(PAGE_A800);
    blit(cpu, native::blit_sprite_opaque, MAIN_SEG, 0x10FA, 0, 0, gd::spr::OPTIONS_BACKDROP);
    uint16_t name = gd::dg::option_entry_names;
    for (uint16_t row = 0; row < 4; ++row) {
        draw_text(cpu, MAIN_SEG, uint16_t(0x1112 + 0x16 * row), 40, uint16_t(40 + 20 * row), 31, {name, dgroup_seg()});
        while (mem_read8(dgroup_seg(), name) != 0) ++name;
        ++name;
    }
    set_draw_page(get_local(cpu, SAVED_PAGE));
}

}  // namespace

void f_0000_0E9D(CpuState* cpu) {
    enter_frame(cpu);
    cpu->SP = uint16_t(cpu->SP - LOCALS);
    set_local(cpu, IDLE, 0);
    set_local(cpu, FIRST_FRAME, 1);
    set_local(cpu, SAVED_PAGE, draw_page());
    set_local(cpu, CURSOR_TEXT, '>');
    set_cursor(START);

    set_draw_page(PAGE_A800);
    fill_page(cpu, MAIN_SEG, 0x0EDA, 0);
    blit(cpu, native::blit_sprite, MAIN_SEG, 0x0EEF, 160, 80, gd::spr::MENU_BOX);
    blit(cpu, native::blit_sprite, MAIN_SEG, 0x0F07, 165, 100, gd::spr::MENU);
    set_draw_page(get_local(cpu, SAVED_PAGE));

    for (;;) {
        copy_page(cpu, MAIN_SEG, 0x0F1C, PAGE_A800);
        draw_text8(cpu, MAIN_SEG, 0x0F3A, 120, uint16_t(77 + 20 * cursor()), 1, {local(cpu, CURSOR_TEXT), cpu->SS});
        handle_menu_key();
        show_page(cpu, MAIN_SEG, 0x0FF3);
        flip(cpu, MAIN_SEG, 0x0FF8);
        if (get_local(cpu, FIRST_FRAME) != 0) {
            palette_fade(cpu, MAIN_SEG, 0x100B, 0);
            set_local(cpu, FIRST_FRAME, 0);
        }
        frame_wait(cpu, image_address(MAIN_SEG, 0x1024));

        if (key_down()) set_local(cpu, IDLE, 0);
        const uint16_t idle = uint16_t(get_local(cpu, IDLE) + 1);
        set_local(cpu, IDLE, idle);
        if (idle > IDLE_FRAMES) set_cursor(LOGO);

        if (key_scan() == kb::SCAN_SPACE || key_scan() == kb::SCAN_ENTER || cursor() >= LOGO) break;
        back_edge(cpu, image_address(MAIN_SEG, 0x1091));
    }

    if (cursor() == START)
        prepare_game(cpu);
    else if (cursor() == OPTION)
        prepare_options(cpu);
    palette_fade(cpu, MAIN_SEG, 0x1190, 1);
    leave_frame(cpu);
    retf(cpu);
}
