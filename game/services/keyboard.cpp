// The game's own keyboard: the interrupt-9 handler that turns every byte
// of port 60h into key_bits and key_scan and carries out the control keys
// at once (weapon change, pause, pad on and off, quit, the debug chord),
// its install and removal, the scan-code-to-ASCII conversion and the
// on-screen text entry.
#include "game/guest_calls.h"
#include "game/routines.h"
#include "game/services/input_bits.h"

using namespace recomp;
using namespace game;

namespace {
constexpr uint16_t HANDLER_OFF = 0x0139;

namespace fd = gd::fd;
namespace dg = gd::dg;

// The debug chord: a held key and three trigger keys (make codes).
constexpr uint8_t CHORD_HELD = 0x0B;         // '0'
constexpr uint8_t CHORD_NEXT_STAGE = 0x08;   // '7'
constexpr uint8_t CHORD_SHIP_REFILL = 0x09;  // '8'
constexpr uint8_t CHORD_STAGE_END = 0x0A;    // '9'
constexpr uint8_t BREAK = 0x80;

// The held keys: what a make or break code does to key_bits. A break of
// Ctrl or Alt releases its fire bit only while the key's own bit is set
// (the pad may have set the fire bit alone).
struct HeldKey {
    uint8_t code;
    uint16_t set;
    uint16_t clear;
    uint16_t fire_if_held;  // modifier bit whose fire bit the break also clears
};
constexpr HeldKey HELD_KEYS[] = {
    {0x1D, kb::CTRL | kb::FIRE_A, 0, 0},
    {0x2A, kb::LEFT_SHIFT, 0, 0},
    {0x36, kb::RIGHT_SHIFT, 0, 0},
    {0x38, kb::ALT | kb::FIRE_B, 0, 0},
    {0x47, kb::LEFT | kb::UP, 0, 0},  // Home
    {0x48, kb::UP, 0, 0},
    {0x49, kb::RIGHT | kb::UP, 0, 0},  // PgUp
    {0x4B, kb::LEFT, 0, 0},
    {0x4D, kb::RIGHT, 0, 0},
    {0x4F, kb::LEFT | kb::DOWN, 0, 0},  // End
    {0x50, kb::DOWN, 0, 0},
    {0x51, kb::RIGHT | kb::DOWN, 0, 0},  // PgDn
    {0x9D, 0, kb::CTRL, kb::CTRL},
    {0xAA, 0, kb::LEFT_SHIFT, 0},
    {0xB6, 0, kb::RIGHT_SHIFT, 0},
    {0xB8, 0, kb::ALT, kb::ALT},
    {0xC7, 0, kb::LEFT | kb::UP, 0},
    {0xC8, 0, kb::UP, 0},
    {0xC9, 0, kb::RIGHT | kb::UP, 0},
    {0xCB, 0, kb::LEFT, 0},
    {0xCD, 0, kb::RIGHT, 0},
    {0xCF, 0, kb::LEFT | kb::DOWN, 0},
    {0xD0, 0, kb::DOWN, 0},
    {0xD1, 0, kb::RIGHT | kb::DOWN, 0},
};

void apply_held_key(uint16_t fs, uint16_t dgroup, uint8_t code) {
    for (const HeldKey& k : HELD_KEYS) {
        if (k.code != code) continue;
        uint16_t clear = k.clear;
        if (k.fire_if_held & mem_read16(fs, fd::key_bits))
            clear |= k.fire_if_held == kb::CTRL ? kb::FIRE_A : kb::FIRE_B;
        kb::update(fs, k.set, clear);
        return;
    }
    if (code == CHORD_HELD) mem_write8(dgroup, dg::chord_key_held, 1);
    if (code == (CHORD_HELD | BREAK)) mem_write8(dgroup, dg::chord_key_held, 0);
}

// Space: the selection moves to the next owned special weapon, which is
// announced during play.
void next_weapon(CpuState* cpu, uint16_t fs, uint16_t dgroup) {
    mem_write8(fs, fd::weapon_cycle_step, 0);
    for (;;) {
        const bool owned = kb::step_special(fs);
        mem_write8(fs, fd::weapon_cycle_step, uint8_t(mem_read8(fs, fd::weapon_cycle_step) + 1));
        if (owned) mem_write8(fs, fd::weapon_cycle_step, 6);
        if (mem_read8(fs, fd::weapon_cycle_step) >= 5) break;
        back_edge(cpu, image_address(KEYBOARD_SEG, 0x0652));
    }
    if (!kb::announces_weapons(mem_read8(fs, fd::play_state)) || mem_read8(fs, fd::weapon_cycle_step) != 6) return;
    const uint8_t voice = kb::selected_weapon_voice(fs, dgroup);
    mem_write8(fs, fd::weapon_cycle_step, voice);
    if (voice != kb::NO_VOICE) play_effect(cpu, KEYBOARD_SEG, 0x06E4, voice);
}

// F1: play and boss fight pause and resume.
uint8_t paused_state(uint8_t state) {
    switch (state) {
    case gd::play::PLAYING: return gd::play::PAUSED;
    case gd::play::BOSS_FIGHT: return gd::play::BOSS_PAUSED;
    case gd::play::PAUSED: return gd::play::PLAYING;
    case gd::play::BOSS_PAUSED: return gd::play::BOSS_FIGHT;
    default: return state;
    }
}

// End of interrupt to the master PIC, with interrupts off around it.
void end_of_interrupt(CpuState* cpu, uint16_t ret_ip) {
    call_native(cpu, native::disable, KEYBOARD_SEG, ret_ip, {});
    call_native(cpu, native::outp, KEYBOARD_SEG, uint16_t(ret_ip + 0x0B), {0x20, 0x20});
    call_native(cpu, native::enable, KEYBOARD_SEG, uint16_t(ret_ip + 0x10), {});
}

void control_key(CpuState* cpu, uint16_t fs, uint16_t dgroup, uint8_t code) {
    switch (code) {
    case kb::SCAN_SPACE: next_weapon(cpu, fs, dgroup); break;
    case kb::SCAN_F1: mem_write8(fs, fd::play_state, paused_state(mem_read8(fs, fd::play_state))); break;
    case kb::SCAN_F7: mem_write8(dgroup, dg::pad_enabled, 1); break;
    case kb::SCAN_F8: mem_write8(dgroup, dg::pad_enabled, 0); break;
    case kb::SCAN_F10:
        if (mem_read16(fs, fd::key_bits) & kb::LEFT_SHIFT) {
            end_of_interrupt(cpu, 0x0790);
            quit(cpu, KEYBOARD_SEG, 0x07A5);
        }
        break;
    default: break;
    }
}

void debug_chord(CpuState* cpu, uint16_t fs, uint16_t dgroup, uint8_t code) {
    using namespace gd::ship;
    const uint16_t ship = fd::player_ship;
    switch (code) {
    case CHORD_NEXT_STAGE: mem_write8(fs, fd::play_state, gd::play::NEXT_STAGE); break;
    case CHORD_SHIP_REFILL:
        mem_write16(fs, uint16_t(ship + shield), mem_read8(dgroup, dg::shield_option));
        mem_write8(fs, uint16_t(ship + flash), 0);
        mem_write8(fs, uint16_t(ship + gun_level), 5);
        for (uint16_t i = 0; i < 5; ++i) {
            mem_write8(fs, uint16_t(ship + owned_specials + i), 1);
            if (i < 4) back_edge(cpu, image_address(KEYBOARD_SEG, 0x0860));
        }
        mem_write8(fs, uint16_t(ship + pods), 1);
        mem_write8(fs, uint16_t(ship + barrier), BARRIER_HITS);
        break;
    case CHORD_STAGE_END: mem_write16(fs, fd::stage_progress, 250); break;
    default: break;
    }
}
}  // namespace

void f_0C6A_0006(CpuState* cpu) {
    const uint16_t fs = far_seg();
    kb::update(fs, 0, kb::DOWN | kb::UP | kb::RIGHT | kb::LEFT | kb::FIRE_B | kb::FIRE_A);
    call_native(cpu, native::dos_getvect, KEYBOARD_SEG, 0x00E9, {9});
    write_far(fs, fd::old_int9_vector, result_far(cpu));
    call_native(cpu, native::dos_setvect, KEYBOARD_SEG, 0x010D, {9, HANDLER_OFF, seg(KEYBOARD_SEG)});
    retf(cpu);
}

void f_0C6A_0110(CpuState* cpu) {
    const FarPtr old = read_far(far_seg(), fd::old_int9_vector);
    call_native(cpu, native::dos_setvect, KEYBOARD_SEG, 0x0134, {9, old.off, old.seg});
    retf(cpu);
}

// Interrupt 9: one byte from the keyboard controller per run.
void f_0C6A_0139(CpuState* cpu) {
    interrupt_entry(cpu);
    const uint16_t fs = far_seg(), dgroup = cpu->DS;

    call_native(cpu, native::inp, KEYBOARD_SEG, 0x0159, {0x60});
    const uint8_t code = lo(cpu->AX);
    mem_write8(fs, fd::key_scan, code);

    apply_held_key(fs, dgroup, code);
    kb::update(fs, code > 0x80 ? 0 : kb::KEY_DOWN, code > 0x80 ? kb::KEY_DOWN : 0);
    control_key(cpu, fs, dgroup, code);
    if (mem_read8(dgroup, dg::chord_key_held) != 0) debug_chord(cpu, fs, dgroup, code);

    end_of_interrupt(cpu, 0x08DC);
    interrupt_return(cpu);
}

// (scan): the ASCII code of a letter, digit, punctuation or Space key,
// shifted by 20h while either Shift is held; 0 for any other key.
void f_0C6A_0903(CpuState* cpu) {
    struct Row {
        uint8_t first, last;
        uint16_t at;
    };
    static constexpr Row ROWS[] = {
        {0x10, 0x19, dg::scan_ascii_rows},
        {0x1E, 0x26, uint16_t(dg::scan_ascii_rows + 0x0A)},
        {0x2C, 0x34, uint16_t(dg::scan_ascii_rows + 0x14)},
        {0x02, 0x0D, uint16_t(dg::scan_ascii_rows + 0x1E)},
    };
    const uint8_t scan = lo(arg(cpu, 0));
    uint8_t ch = scan == kb::SCAN_SPACE ? ' ' : 0;
    for (const Row& r : ROWS)
        if (scan >= r.first && scan <= r.last) ch = mem_read8(dgroup_seg(), uint16_t(r.at + scan - r.first));
    if (ch == 0) {
        cpu->AX = 0;
    } else if (mem_read16(far_seg(), fd::key_bits) & (kb::LEFT_SHIFT | kb::RIGHT_SHIFT)) {
        cpu->AX = uint16_t(ch - 0x20);
    } else {
        cpu->AX = ch;
    }
    retf(cpu);
}

// (x, y, buffer, max_len): types up to max_len characters into the far
// buffer with the 16-pixel font, a "*" cursor after the last one. AX = 1
// when Enter ended the entry, 0 for Esc; the buffer keeps what was typed.
void f_0C6A_0A35(CpuState* cpu) {
    enter_frame(cpu);
    cpu->SP = uint16_t(cpu->SP - 2);  // the one-character string at [BP-2]
    const uint16_t x = frame_arg(cpu, 0), y = frame_arg(cpu, 1), max_len = frame_arg(cpu, 4);
    const FarPtr buffer{frame_arg(cpu, 2), frame_arg(cpu, 3)};
    const uint16_t fs = far_seg(), one_char = uint16_t(cpu->BP - 2);
    auto draw = [&](uint16_t len, uint16_t text_off, uint16_t text_seg, uint16_t ret_ip) {
        call_with(cpu, f_116B_091E, LOADER_SEG, 0x091E, KEYBOARD_SEG, ret_ip,
                  {uint16_t(x + 8 * len), y, 0x101, text_off, text_seg});
    };

    uint16_t len = 0;
    mem_write16(cpu->SS, one_char, 0);
    mem_write8(fs, fd::key_scan, 0);
    for (;;) {
        draw(len, dg::str_cursor, dgroup_seg(), 0x0A7C);
        mem_write8(buffer.seg, uint16_t(buffer.off + len), 0);
        while (!(mem_read16(fs, fd::key_bits) & kb::KEY_DOWN)) back_edge(cpu, image_address(KEYBOARD_SEG, 0x0A9A));

        call_with(cpu, f_0C6A_0903, KEYBOARD_SEG, 0x0903, KEYBOARD_SEG, 0x0AAA, {mem_read8(fs, fd::key_scan)});
        const uint8_t ch = lo(cpu->AX);
        const uint8_t scan = mem_read8(fs, fd::key_scan);
        if (scan == kb::SCAN_ESC || scan == kb::SCAN_ENTER) {
            cpu->AX = scan == kb::SCAN_ENTER ? 1 : 0;
            break;
        }
        if (scan == kb::SCAN_BACKSPACE || scan == kb::SCAN_LEFT) {
            draw(len, dg::str_blank, dgroup_seg(), 0x0AF2);
            mem_write8(buffer.seg, uint16_t(buffer.off + len), 0);
            if (len != 0) --len;
            mem_write8(fs, fd::key_scan, 0);
        } else if (len != max_len && ch != 0) {
            mem_write8(cpu->SS, one_char, ch);
            mem_write8(cpu->SS, uint16_t(one_char + 1), 0);
            draw(len, one_char, cpu->SS, 0x0B3A);
            mem_write8(buffer.seg, uint16_t(buffer.off + len), ch);
            ++len;
            mem_write8(fs, fd::key_scan, 0);
        }
        back_edge(cpu, image_address(KEYBOARD_SEG, 0x0B5C));
    }
    leave_frame(cpu);
    retf(cpu);
}
