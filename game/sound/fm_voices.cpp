// The voice layer of the FM driver: 18 operator slots with a shadow of their
// parameters, the registers computed from that shadow, instruments, voice
// volume, and note on and off for melodic voices and the five drums of
// percussive mode. Every register goes out through the driver's register
// write; pitch goes through the channel retune.
#include "game/sound/fm_driver.h"

using namespace recomp;
using namespace game;
using fm::call_driver, fm::dg8;

namespace {
constexpr uint16_t WRITE_BD_OFF = 0x0B5E, WRITE_08_OFF = 0x093F, RETUNE_OFF = 0x0C1B;
constexpr uint8_t NO_OPERATOR = 0xFF;
constexpr uint16_t MELODIC_VOICES = 9, MELODIC_ALWAYS = 6, LAST_DRUM = 10, FIRST_DRUM = 6;
constexpr uint8_t KEY_ON = 0x20;

namespace sp = gd::slot_params;
using gd::dg::fm_volume, gd::dg::drum_bits, gd::dg::fm_note, gd::dg::fm_key_on, gd::dg::opl_b0_shadow,
    gd::dg::percussive_mode, gd::dg::fm_voice_count;

uint8_t table(uint16_t base, unsigned i) { return dg8(uint16_t(base + i)); }
uint8_t param(uint16_t slot, uint16_t field) { return dg8(uint16_t(gd::slot_params_row(slot) + field)); }
bool percussive() { return dg8(percussive_mode) != 0; }

// The driver's register write with the register and the value as bytes.
void opl_write(CpuState* cpu, uint16_t ret_ip, unsigned reg, unsigned value) {
    fm::write_reg(cpu, FM_SEG, ret_ip, uint16_t(reg & 0xFF), uint16_t(value & 0xFF));
}

// Register base + the slot's offset.
unsigned slot_reg(uint16_t slot, unsigned base) { return base + table(gd::dg::slot_offset, slot); }

// The operator slots of a voice in the current mode.
struct SlotPair {
    uint8_t op1, op2;
};
SlotPair voice_slots(uint16_t voice) {
    const uint16_t t = percussive() ? gd::dg::voice_slots_percussive : gd::dg::voice_slots_melodic;
    return {table(t, 2u * voice), table(t, 2u * voice + 1)};
}

bool voice_in_range(uint16_t voice) { return voice < mem_read16(dgroup_seg(), fm_voice_count); }
bool melodic_voice(uint16_t voice) { return (!percussive() && voice < MELODIC_VOICES) || voice < MELODIC_ALWAYS; }

// Register 0x40: key scale level and the output level. A slot that is heard
// (a carrier, an additive modulator, or a single-slot drum) is scaled by its
// voice's volume; a modulating slot keeps its total level.
uint8_t level_register(uint16_t slot) {
    const bool perc = percussive();
    const uint8_t voice = table(perc ? gd::dg::slot_voice_percussive : gd::dg::slot_voice_melodic, slot);
    unsigned a = 63 - (param(slot, sp::tl) & 0x3F);
    if (table(gd::dg::slot_is_carrier, slot) != 0 || param(slot, sp::con) == 0 || (perc && voice > FIRST_DRUM))
        a = uint16_t(table(fm_volume, voice) * a + 0x40) >> 7;
    return uint8_t(param(slot, sp::ksl) << 6 | (63 - a));
}
}  // namespace

// (voice, far FmTimbre): loads the instrument into the voice's slots.
void f_1265_022C(CpuState* cpu) {
    const uint16_t voice = arg(cpu, 0);
    const FarPtr timbre{arg(cpu, 1), arg(cpu, 2)};
    if (voice_in_range(voice)) {
        const SlotPair pair = voice_slots(voice);
        const uint16_t wave1 = mem_read16(timbre.seg, uint16_t(timbre.off + 2 * 26));
        call_driver(cpu, f_1265_0696, 0x0696, 0x0280, {pair.op1, timbre.off, timbre.seg, wave1});
        if (pair.op2 != NO_OPERATOR) {
            const uint16_t wave2 = mem_read16(timbre.seg, uint16_t(timbre.off + 2 * 27));
            call_driver(cpu, f_1265_0696, 0x0696, 0x02E8, {pair.op2, uint16_t(timbre.off + 2 * 13), timbre.seg, wave2});
        }
    }
    retf(cpu);
}

// (voice, volume 0..127): the voice's volume, applied to its levels at once.
void f_1265_02FF(CpuState* cpu) {
    const uint16_t voice = arg(cpu, 0);
    uint16_t volume = arg(cpu, 1);
    if (voice_in_range(voice)) {
        if (volume > 0x7F) volume = 0x7F;
        mem_write8(dgroup_seg(), uint16_t(fm_volume + voice), uint8_t(volume));
        const SlotPair pair = voice_slots(voice);
        call_driver(cpu, f_1265_0852, 0x0852, 0x0360, {pair.op1});
        if (pair.op2 != NO_OPERATOR) call_driver(cpu, f_1265_0852, 0x0852, 0x0395, {pair.op2});
    }
    retf(cpu);
}

// (voice, MIDI note): keys a melodic voice at the note, or a drum.
void f_1265_0400(CpuState* cpu) {
    const uint16_t dg = dgroup_seg();
    const uint16_t voice = arg(cpu, 0);
    int16_t n = int16_t(arg(cpu, 1) - 12);
    if (n < 0) n = 0;
    if (melodic_voice(voice)) {
        mem_write8(dg, uint16_t(fm_note + voice), uint8_t(n));
        mem_write8(dg, uint16_t(fm_key_on + voice), KEY_ON);
        call_driver(cpu, nullptr, RETUNE_OFF, 0x0450, {voice});
    } else if (percussive() && voice <= LAST_DRUM) {
        if (voice == 6) {
            mem_write8(dg, uint16_t(fm_note + 6), uint8_t(n));
            call_driver(cpu, nullptr, RETUNE_OFF, 0x0478, {6});
        } else if (voice == 8 && dg8(uint16_t(fm_note + 8)) != uint8_t(n)) {
            // The snare and hi-hat on channel 7 follow the tom-tom a fifth up.
            mem_write8(dg, uint16_t(fm_note + 8), uint8_t(n));
            mem_write8(dg, uint16_t(fm_note + 7), uint8_t(n + 7));
            call_driver(cpu, nullptr, RETUNE_OFF, 0x04A6, {8});
            call_driver(cpu, nullptr, RETUNE_OFF, 0x04B0, {7});
        }
        mem_write8(dg, drum_bits, uint8_t(dg8(drum_bits) | table(gd::dg::drum_bit, voice - FIRST_DRUM)));
        call_driver(cpu, nullptr, WRITE_BD_OFF, 0x04D8, {});
    }
    retf(cpu);
}

// (voice): keys a melodic voice off, keeping its pitch, or stops a drum.
void f_1265_04DF(CpuState* cpu) {
    const uint16_t dg = dgroup_seg();
    const uint16_t voice = arg(cpu, 0);
    if (melodic_voice(voice)) {
        mem_write8(dg, uint16_t(fm_key_on + voice), 0);
        const uint8_t b0 = dg8(uint16_t(opl_b0_shadow + voice)) & uint8_t(~KEY_ON);
        mem_write8(dg, uint16_t(opl_b0_shadow + voice), b0);
        opl_write(cpu, 0x0528, 0xB0 + voice, b0);
    } else if (percussive() && voice <= LAST_DRUM) {
        mem_write8(dg, drum_bits, uint8_t(dg8(drum_bits) & ~table(gd::dg::drum_bit, voice - FIRST_DRUM)));
        call_driver(cpu, nullptr, WRITE_BD_OFF, 0x0560, {});
    }
    retf(cpu);
}

// (): the default instrument of every slot for the current mode, and the
// drum sounds in percussive mode.
void f_1265_0568(CpuState* cpu) {
    const uint16_t dg = dgroup_seg();
    auto load_row = [&](uint16_t slot, unsigned row, uint16_t ret_ip) {
        call_driver(cpu, f_1265_0702, 0x0702, ret_ip, {slot, uint16_t(gd::dg::slot_defaults + sp::size * row), dg, 0});
    };
    for (uint16_t slot = 0; slot < sp::count; ++slot) {
        load_row(slot, table(gd::dg::slot_is_carrier, slot) == 1 ? 1 : 0, 0x05A0);
        if (slot + 1 < sp::count) back_edge(cpu, image_address(FM_SEG, 0x05A8));
    }
    if (percussive()) {
        static constexpr struct {
            uint8_t slot, row;
            uint16_t ret_ip;
        } drums[] = {{12, 2, 0x05C8}, {15, 3, 0x05E0}, {16, 4, 0x05F8},
                     {14, 5, 0x0610}, {17, 6, 0x0628}, {13, 7, 0x0640}};
        for (const auto& d : drums) load_row(d.slot, d.row, d.ret_ip);
    }
    retf(cpu);
}

// (slot, index, value): one parameter of a slot, and the register it feeds.
// A row holds only the indices 0..13; the global indices 14..17 store
// nothing and only rewrite their register from the driver's state.
void f_1265_065A(CpuState* cpu) {
    const uint16_t slot = arg(cpu, 0), index = arg(cpu, 1), value = arg(cpu, 2);
    if (index < sp::size) mem_write8(dgroup_seg(), uint16_t(gd::slot_params_row(slot) + index), uint8_t(value));
    call_driver(cpu, f_1265_0752, 0x0752, 0x068E, {slot, index});
    retf(cpu);
}

// (slot, far 13 words, wave select): loads a shadow row from the low bytes
// and writes all of the slot's registers.
void f_1265_0696(CpuState* cpu) {
    const uint16_t dg = dgroup_seg();
    const uint16_t slot = arg(cpu, 0), wave = arg(cpu, 3);
    const FarPtr p{arg(cpu, 1), arg(cpu, 2)};
    const uint16_t row = gd::slot_params_row(slot);
    for (uint16_t i = 0; i < sp::wave; ++i) {
        mem_write8(dg, uint16_t(row + i), mem_read8(p.seg, uint16_t(p.off + 2 * i)));
        if (i + 1 < sp::wave) back_edge(cpu, image_address(FM_SEG, 0x06D0));
    }
    mem_write8(dg, uint16_t(row + sp::wave), uint8_t(wave & 3));
    call_driver(cpu, f_1265_07FD, 0x07FD, 0x06FA, {slot});
    retf(cpu);
}

// (slot, far 13 bytes, wave select): the same from bytes, widened into
// words on the stack first.
void f_1265_0702(CpuState* cpu) {
    enter_frame(cpu);
    const uint16_t slot = frame_arg(cpu, 0), wave = frame_arg(cpu, 3);
    const FarPtr p{frame_arg(cpu, 1), frame_arg(cpu, 2)};
    cpu->SP = uint16_t(cpu->SP - 2 * sp::wave);
    const uint16_t words = cpu->SP;
    for (uint16_t i = 0; i < sp::wave; ++i) {
        mem_write16(cpu->SS, uint16_t(words + 2 * i), mem_read8(p.seg, uint16_t(p.off + i)));
        if (i + 1 < sp::wave) back_edge(cpu, image_address(FM_SEG, 0x0730));
    }
    call_driver(cpu, f_1265_0696, 0x0696, 0x0748, {slot, words, cpu->SS, wave});
    leave_frame(cpu);
    retf(cpu);
}

// (slot, index): rewrites the one register that a parameter index feeds.
void f_1265_0752(CpuState* cpu) {
    const uint16_t slot = arg(cpu, 0), index = arg(cpu, 1);
    switch (index) {
    case sp::ksl:
    case sp::tl: call_driver(cpu, f_1265_0852, 0x0852, 0x0790, {slot}); break;
    case sp::multi:
    case sp::eg:
    case sp::am:
    case sp::vib:
    case sp::ksr: call_driver(cpu, f_1265_0A94, 0x0A94, 0x079C, {slot}); break;
    case sp::fb:
    case sp::con: call_driver(cpu, f_1265_0972, 0x0972, 0x07A8, {slot}); break;
    case sp::ar:
    case sp::dr: call_driver(cpu, f_1265_09E4, 0x09E4, 0x07B4, {slot}); break;
    case sp::sl:
    case sp::rr: call_driver(cpu, f_1265_0A3C, 0x0A3C, 0x07C0, {slot}); break;
    case sp::wave: call_driver(cpu, f_1265_0BCD, 0x0BCD, 0x07CC, {slot}); break;
    case 14:  // tremolo depth
    case 15:  // vibrato depth
    case 17:  // percussive mode
        call_driver(cpu, nullptr, WRITE_BD_OFF, 0x07D8, {});
        break;
    case 16:  // note-select
        call_driver(cpu, nullptr, WRITE_08_OFF, 0x07E4, {});
        break;
    default: break;
    }
    retf(cpu);
}

// (slot): every register of a slot, after the global BD and 08.
void f_1265_07FD(CpuState* cpu) {
    const uint16_t slot = arg(cpu, 0);
    call_driver(cpu, nullptr, WRITE_BD_OFF, 0x0805, {});
    call_driver(cpu, nullptr, WRITE_08_OFF, 0x080A, {});
    call_driver(cpu, f_1265_0852, 0x0852, 0x0815, {slot});
    call_driver(cpu, f_1265_0972, 0x0972, 0x0820, {slot});
    call_driver(cpu, f_1265_09E4, 0x09E4, 0x082B, {slot});
    call_driver(cpu, f_1265_0A3C, 0x0A3C, 0x0836, {slot});
    call_driver(cpu, f_1265_0A94, 0x0A94, 0x0841, {slot});
    call_driver(cpu, f_1265_0BCD, 0x0BCD, 0x084C, {slot});
    retf(cpu);
}

// (slot): register 0x40, key scale level and output level.
void f_1265_0852(CpuState* cpu) {
    const uint16_t slot = arg(cpu, 0);
    opl_write(cpu, 0x0938, slot_reg(slot, 0x40), level_register(slot));
    retf(cpu);
}

// (slot): register 0xC0 of the slot's channel, feedback and connection;
// carrier slots leave it alone.
void f_1265_0972(CpuState* cpu) {
    const uint16_t slot = arg(cpu, 0);
    if (table(gd::dg::slot_is_carrier, slot) == 0) {
        const unsigned value = unsigned(param(slot, sp::fb) << 1) | (param(slot, sp::con) == 0 ? 1u : 0u);
        opl_write(cpu, 0x09DC, 0xC0 + table(gd::dg::slot_voice_melodic, slot), value);
    }
    retf(cpu);
}

// (slot): register 0x60, attack and decay rates.
void f_1265_09E4(CpuState* cpu) {
    const uint16_t slot = arg(cpu, 0);
    opl_write(cpu, 0x0A34, slot_reg(slot, 0x60), unsigned(param(slot, sp::ar) << 4) | (param(slot, sp::dr) & 0x0F));
    retf(cpu);
}

// (slot): register 0x80, sustain level and release rate.
void f_1265_0A3C(CpuState* cpu) {
    const uint16_t slot = arg(cpu, 0);
    opl_write(cpu, 0x0A8C, slot_reg(slot, 0x80), unsigned(param(slot, sp::sl) << 4) | (param(slot, sp::rr) & 0x0F));
    retf(cpu);
}

// (slot): register 0x20, the tremolo, vibrato, sustain and key-scale flags
// and the multiplier.
void f_1265_0A94(CpuState* cpu) {
    const uint16_t slot = arg(cpu, 0);
    unsigned value = param(slot, sp::multi) & 0x0F;
    if (param(slot, sp::am)) value |= 0x80;
    if (param(slot, sp::vib)) value |= 0x40;
    if (param(slot, sp::eg)) value |= 0x20;
    if (param(slot, sp::ksr)) value |= 0x10;
    opl_write(cpu, 0x0B56, slot_reg(slot, 0x20), value);
    retf(cpu);
}

// (slot): register 0xE0, the wave select while wave select is enabled.
void f_1265_0BCD(CpuState* cpu) {
    const uint16_t slot = arg(cpu, 0);
    const bool enabled = mem_read16(dgroup_seg(), gd::dg::wave_select_enable) != 0;
    opl_write(cpu, 0x0C13, slot_reg(slot, 0xE0), enabled ? (param(slot, sp::wave) & 3) : 0);
    retf(cpu);
}
