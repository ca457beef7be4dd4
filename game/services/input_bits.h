// The keyboard handler's shared input word key_bits, bit by bit, the make
// codes that the screens find in key_scan, and the step of the
// special-weapon ring that both the Space key and the pad's weapon button
// take.
#pragma once
#include <cstdint>

#include "image/game_data.h"
#include "runtime/memory/memory.h"

namespace kb {

constexpr uint16_t LEFT = 0x0001;
constexpr uint16_t RIGHT = 0x0002;
constexpr uint16_t UP = 0x0004;
constexpr uint16_t DOWN = 0x0008;
constexpr uint16_t FIRE_A = 0x0010;
constexpr uint16_t FIRE_B = 0x0020;
constexpr uint16_t PAD_WEAPON_LATCH = 0x0040;
constexpr uint16_t LEFT_SHIFT = 0x0100;
constexpr uint16_t RIGHT_SHIFT = 0x0200;
constexpr uint16_t CTRL = 0x0400;
constexpr uint16_t ALT = 0x0800;
constexpr uint16_t KEY_DOWN = 0x1000;

// PC set-1 make codes, as key_scan holds them.
enum : uint8_t {
    SCAN_ESC = 0x01,
    SCAN_BACKSPACE = 0x0E,
    SCAN_Y = 0x15,
    SCAN_ENTER = 0x1C,
    SCAN_N = 0x31,
    SCAN_SPACE = 0x39,
    SCAN_F1 = 0x3B,
    SCAN_F7 = 0x41,
    SCAN_F8 = 0x42,
    SCAN_F10 = 0x44,
    SCAN_UP = 0x48,
    SCAN_LEFT = 0x4B,
    SCAN_RIGHT = 0x4D,
    SCAN_DOWN = 0x50,
};

// Play states in which a weapon change is announced by voice.
constexpr bool announces_weapons(uint8_t play_state) {
    return play_state == gd::play::PLAYING || play_state == gd::play::BOSS_FIGHT;
}
constexpr uint8_t NO_VOICE = 18;

// Sets and clears bits of key_bits in one read-modify-write of the word.
inline void update(uint16_t far_seg, uint16_t set, uint16_t clear) {
    const uint16_t v = mem_read16(far_seg, gd::fd::key_bits);
    mem_write16(far_seg, gd::fd::key_bits, uint16_t((v & ~clear) | set));
}

// Moves the selected special weapon to the next letter of the ring 'r' to
// 'v' ('v' wraps to 'r'; a selection outside the ring, as before the
// first game, starts it at 'r'). True when the new selection is owned.
inline bool step_special(uint16_t far_seg) {
    const uint16_t sel_at = uint16_t(gd::fd::player_ship + gd::ship::special);
    const uint8_t sel = mem_read8(far_seg, sel_at);
    const uint8_t next = sel >= 'r' && sel < 'v' ? uint8_t(sel + 1) : uint8_t('r');
    mem_write8(far_seg, sel_at, next);
    return mem_read8(far_seg, uint16_t(gd::fd::player_ship + gd::ship::owned_specials + (next - 'r'))) != 0;
}

// The voice that names the selected weapon (weapon_voice, by letter).
inline uint8_t selected_weapon_voice(uint16_t far_seg, uint16_t dgroup) {
    const uint8_t sel = mem_read8(far_seg, uint16_t(gd::fd::player_ship + gd::ship::special));
    return mem_read8(dgroup, uint16_t(gd::dg::weapon_voice + (sel - 'p')));
}

}  // namespace kb
