// The lowest layer of the FM driver: one register write with its settle
// reads, detection of the chip by its timer 1, the reset of chip and
// driver state, and the global modes (melodic or percussive, wave select,
// depths, note-select, bend range).
#include "game/sound/fm_driver.h"

using namespace recomp;
using namespace game;
using namespace gd::dg;

namespace {

constexpr int INDEX_SETTLE_READS = 6;
constexpr int DATA_SETTLE_READS = 35;
constexpr int DETECT_DELAY_READS = 200;

constexpr uint8_t STATUS_MASK = 0xE0;
constexpr uint8_t STATUS_TIMER1_FIRED = 0xC0;

using fm::dg8, fm::set_dg8;

// One status read through the C library's inp.
uint8_t read_status(CpuState* cpu, uint16_t ret_ip) {
    call_native(cpu, native::inp, FM_SEG, ret_ip, {mem_read16(dgroup_seg(), opl_port)});
    return lo(cpu->AX);
}

}  // namespace

// (register, value): index to the port, 6 reads, data to the port + 1, 35
// reads. Straight-line code: nothing can come between index and data.
void f_1255_0002(CpuState* cpu) {
    const uint16_t port = mem_read16(dgroup_seg(), opl_port);
    cpu->DX = port;
    set_lo(cpu->AX, lo(arg(cpu, 0)));
    out_al(cpu, port);
    for (int i = 0; i < INDEX_SETTLE_READS; ++i) in_al(cpu, port);
    set_lo(cpu->AX, lo(arg(cpu, 1)));
    out_al(cpu, uint16_t(port + 1));
    for (int i = 0; i < DATA_SETTLE_READS; ++i) in_al(cpu, port);
    retf(cpu);
}

// (port): remembers the port, detects the chip, resets whether or not it
// was found; AX = the detection result.
void f_1265_000E(CpuState* cpu) {
    mem_write16(dgroup_seg(), opl_port, arg(cpu, 0));
    fm::call_driver(cpu, f_1265_0C5A, 0x0C5A, 0x001E, {});
    const uint16_t found = cpu->AX;
    fm::call_driver(cpu, f_1265_0038, 0x0038, 0x0026, {});
    cpu->AX = found;
    retf(cpu);
}

// Registers 01..F5 cleared, timers masked, every channel unbent and keyed
// off at note 0, full volume, melodic mode with its default slots, depths
// off, bend range 1, wave select enabled.
void f_1265_0038(CpuState* cpu) {
    for (uint16_t reg = 0x01; reg <= 0xF5; ++reg) {
        fm::write_reg(cpu, FM_SEG, 0x004A, reg, 0);
        back_edge(cpu, image_address(FM_SEG, 0x0054));
    }
    fm::write_reg(cpu, FM_SEG, 0x0060, 0x04, 0x06);
    for (int ch = 0; ch < fm::CHANNELS; ++ch) {
        fm::set_voice_bend(ch, fm::BEND_CENTRE);
        set_dg8(uint16_t(fm_key_on + ch), 0);
        set_dg8(uint16_t(fm_note + ch), 0);
        back_edge(cpu, image_address(FM_SEG, 0x0080));
    }
    for (int v = 0; v < fm::VOICES; ++v) {
        set_dg8(uint16_t(fm_volume + v), 0x7F);
        back_edge(cpu, image_address(FM_SEG, 0x0092));
    }
    fm::call_driver(cpu, f_1265_00EE, 0x00EE, 0x009A, {0});
    fm::call_driver(cpu, f_1265_01F7, 0x01F7, 0x00AC, {0, 0, 0});
    fm::call_driver(cpu, f_1265_01C7, 0x01C7, 0x00B8, {1});
    fm::call_driver(cpu, f_1265_016B, 0x016B, 0x00C4, {1});
    retf(cpu);
}

// (on): percussive mode on (nonzero) or off. Switching on first tunes the
// drums' pitch channels 8 and 7; either way the slots get the defaults of
// the new mode and register BD is rewritten.
void f_1265_00EE(CpuState* cpu) {
    const uint16_t on = arg(cpu, 0);
    if (on != 0) {
        static constexpr struct {
            uint8_t channel, note;
            uint16_t ret_ip;
        } drum_pitch[] = {{8, 24, 0x0108}, {7, 31, 0x0124}};
        for (const auto& d : drum_pitch) {
            set_dg8(uint16_t(fm_note + d.channel), d.note);
            fm::set_voice_bend(d.channel, fm::BEND_CENTRE);
            fm::call_driver(cpu, f_1265_0C1B, 0x0C1B, d.ret_ip, {d.channel});
        }
    }
    set_dg8(percussive_mode, lo(on));
    mem_write16(dgroup_seg(), fm_voice_count, on != 0 ? 11 : 9);
    set_dg8(drum_bits, 0);
    fm::call_driver(cpu, nullptr, 0x0568, 0x0154, {});
    fm::call_driver(cpu, f_1265_0B5E, 0x0B5E, 0x0166, {});
    retf(cpu);
}

// (on): wave select enabled (nonzero) or not. Every slot's E0 register is
// cleared first; the shadowed wave selects reach the chip with each slot's
// next E0 write.
void f_1265_016B(CpuState* cpu) {
    const uint16_t enable = arg(cpu, 0) != 0 ? 0x20 : 0;
    mem_write16(dgroup_seg(), wave_select_enable, enable);
    for (int s = 0; s < 18; ++s) {
        fm::write_reg(cpu, FM_SEG, 0x0198, uint16_t(0xE0 + dg8(uint16_t(slot_offset + s))), 0);
        back_edge(cpu, image_address(FM_SEG, 0x01A0));
    }
    fm::write_reg(cpu, FM_SEG, 0x01C2, 0x01, enable);
    retf(cpu);
}

// (range): bend range in semitones, clamped to 1..12 (unsigned).
void f_1265_01C7(CpuState* cpu) {
    uint16_t range = arg(cpu, 0);
    if (range > 12) range = 12;
    if (range < 1) range = 1;
    mem_write16(dgroup_seg(), bend_range, range);
    retf(cpu);
}

// (am, vib, note_sel): the three flags, then registers BD and 08.
void f_1265_01F7(CpuState* cpu) {
    set_dg8(am_depth, lo(arg(cpu, 0)));
    set_dg8(vib_depth, lo(arg(cpu, 1)));
    set_dg8(note_select, lo(arg(cpu, 2)));
    fm::call_driver(cpu, f_1265_0B5E, 0x0B5E, 0x0222, {});
    fm::call_driver(cpu, f_1265_093F, 0x093F, 0x0227, {});
    retf(cpu);
}

// Register 08: note-select.
void f_1265_093F(CpuState* cpu) {
    fm::write_reg(cpu, FM_SEG, 0x0960, 0x08, dg8(note_select) != 0 ? 0x40 : 0);
    retf(cpu);
}

// Register BD: depths, rhythm mode and the drums' key bits.
void f_1265_0B5E(CpuState* cpu) {
    uint8_t v = dg8(drum_bits);
    if (dg8(am_depth) != 0) v |= 0x80;
    if (dg8(vib_depth) != 0) v |= 0x40;
    if (dg8(percussive_mode) != 0) v |= 0x20;
    fm::write_reg(cpu, FM_SEG, 0x0BBC, 0xBD, v);
    retf(cpu);
}

// Detection: with both timers reset the status shows no flag; timer 1
// started at count FF must have raised its flag and the IRQ flag 200 reads
// later. AX = 1 when both hold.
void f_1265_0C5A(CpuState* cpu) {
    fm::write_reg(cpu, FM_SEG, 0x0C68, 0x04, 0x60);
    fm::write_reg(cpu, FM_SEG, 0x0C76, 0x04, 0x80);
    const uint8_t before = read_status(cpu, 0x0C83);
    fm::write_reg(cpu, FM_SEG, 0x0C94, 0x02, 0xFF);
    fm::write_reg(cpu, FM_SEG, 0x0CA2, 0x04, 0x21);
    for (int i = 0; i < DETECT_DELAY_READS; ++i) {
        read_status(cpu, 0x0CB0);
        back_edge(cpu, image_address(FM_SEG, 0x0CBA));
    }
    const uint8_t after = read_status(cpu, 0x0CC4);
    fm::write_reg(cpu, FM_SEG, 0x0CD2, 0x04, 0x60);
    fm::write_reg(cpu, FM_SEG, 0x0CE0, 0x04, 0x80);
    cpu->AX = (before & STATUS_MASK) == 0 && (after & STATUS_MASK) == STATUS_TIMER1_FIRED ? 1 : 0;
    retf(cpu);
}
