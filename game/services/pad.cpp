// The game pad on the first printer port: two button rows driven through
// the data port and read back on the status port, written into key_bits
// over whatever the keyboard put there.
#include "game/guest_calls.h"
#include "game/routines.h"
#include "game/services/input_bits.h"

using namespace recomp;
using namespace game;

namespace {
constexpr uint16_t LPT_DATA = 0x378, LPT_STATUS = 0x379;
constexpr uint8_t ROW_0 = 0xFE, ROW_1 = 0xFD;
// The status lines read low for a pressed button; bit 7 comes inverted.
constexpr uint8_t STATUS_FLIP = 0x70;

// Drives one row low and reads the row's buttons (1 = pressed).
uint8_t read_row(CpuState* cpu, uint8_t row, uint16_t ret_ip) {
    call_native(cpu, native::outp, SHIP_SEG, ret_ip, {LPT_DATA, row});
    call_native(cpu, native::inp, SHIP_SEG, uint16_t(ret_ip + 0x0A), {LPT_STATUS});
    return uint8_t(lo(cpu->AX) ^ STATUS_FLIP);
}

uint16_t bit_if(bool on, uint16_t bit) { return on ? bit : 0; }
}  // namespace

void f_0D81_05DD(CpuState* cpu) {
    const uint16_t fs = far_seg();
    uint8_t s = read_row(cpu, ROW_0, 0x05EE);
    const uint16_t dirs = bit_if(s & 0x80, kb::UP) | bit_if(s & 0x40, kb::DOWN) | bit_if(s & 0x20, kb::LEFT) |
                          bit_if(s & 0x10, kb::RIGHT);
    kb::update(fs, dirs, uint16_t(~dirs & (kb::UP | kb::DOWN | kb::LEFT | kb::RIGHT)));

    s = read_row(cpu, ROW_1, 0x0660);
    const uint16_t fire = bit_if(s & 0x20, kb::FIRE_A) | bit_if(s & 0x10, kb::FIRE_B);
    kb::update(fs, fire, uint16_t(~fire & (kb::FIRE_A | kb::FIRE_B)));

    if (!(s & 0x40)) {
        kb::update(fs, 0, kb::PAD_WEAPON_LATCH);
    } else if (!(mem_read16(fs, gd::fd::key_bits) & kb::PAD_WEAPON_LATCH)) {
        kb::update(fs, kb::PAD_WEAPON_LATCH, 0);
        bool found = false;
        for (int step = 0; step < 5 && !found; ++step) {
            found = kb::step_special(fs);
            if (!found) back_edge(cpu, image_address(SHIP_SEG, 0x06E2));
        }
        if (found && kb::announces_weapons(mem_read8(fs, gd::fd::play_state))) {
            const uint8_t voice = kb::selected_weapon_voice(fs, dgroup_seg());
            if (voice != kb::NO_VOICE) play_effect(cpu, SHIP_SEG, 0x0732, voice);
        }
    }
    retf(cpu);
}
