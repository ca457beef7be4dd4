// Pitch of the FM channels: a channel's driver note (MIDI note - 12), its
// 14-bit pitch bend and key bit become the F-number and block of
// registers A0 and B0, to the nearest sixteenth of a semitone.
#include "game/sound/fm_driver.h"

using namespace recomp;
using namespace game;
using namespace gd::dg;

namespace {

constexpr int16_t HIGHEST_PITCH = 0x5FF;  // B of octave 7 plus 15/16
constexpr uint16_t BEND_MAX = 0x3FFF;
constexpr int BENT_PERCUSSIVE_VOICES = 7;  // voices 0..5 and the bass drum

using fm::dg8;

}  // namespace

// (channel, note, bend, key): writes A0 + channel, then B0 + channel;
// AX = the B0 value.
void f_1258_000E(CpuState* cpu) {
    const uint16_t ch = arg(cpu, 0);
    const uint8_t note = lo(arg(cpu, 1));
    const uint16_t bend = arg(cpu, 2);
    const uint16_t key = arg(cpu, 3);
    const uint16_t dg = dgroup_seg();

    int16_t term = 0;
    if (bend != fm::BEND_CENTRE) {
        const int16_t d = int16_t(int16_t(uint16_t(bend - fm::BEND_CENTRE)) >> 5);
        term = int16_t(uint16_t(mem_read16(dg, bend_range) * uint16_t(d)));
    }
    const uint16_t x = uint16_t((note << 8) + term);
    int16_t p = int16_t(int16_t(uint16_t(x + 8)) >> 4);
    if (p < 0) p = 0;
    if (p >= HIGHEST_PITCH) p = HIGHEST_PITCH;

    const int i = p >> 4;
    const uint8_t semitone = mem_read8(dg, uint16_t(note_semitone + i));
    const uint8_t octave = mem_read8(dg, uint16_t(note_octave + i));
    int16_t e = int16_t(mem_read16(dg, uint16_t(fnum_table + 32 * semitone + 2 * (p & 15))));
    int block = e < 0 ? octave : octave - 1;
    if (block < 0) {
        block = 0;
        e = int16_t(e >> 1);
    }
    fm::write_reg(cpu, FM_PITCH_SEG, 0x0098, uint16_t(0xA0 + ch), uint16_t(e));
    const uint8_t b0 = uint8_t(((e >> 8) & 3) + block * 4 + key);
    fm::write_reg(cpu, FM_PITCH_SEG, 0x00B8, uint16_t(0xB0 + ch), b0);
    cpu->AX = b0;
    retf(cpu);
}

// (voice, bend): the melodic voices, and in percussive mode the bass drum,
// take the bend (at most 3FFF) and are retuned; other voices ignore it.
void f_1265_03A3(CpuState* cpu) {
    const uint16_t voice = arg(cpu, 0);
    uint16_t bend = arg(cpu, 1);
    const bool melodic = dg8(percussive_mode) == 0;
    if ((melodic && voice < fm::CHANNELS) || voice < BENT_PERCUSSIVE_VOICES) {
        if (bend > BEND_MAX) bend = BEND_MAX;
        fm::set_voice_bend(voice, bend);
        fm::call_driver(cpu, f_1265_0C1B, 0x0C1B, 0x03F0, {voice});
    }
    retf(cpu);
}

// (channel): pitch registers from the channel's note, bend and key value;
// the B0 value written is kept in opl_b0_shadow.
void f_1265_0C1B(CpuState* cpu) {
    const uint16_t ch = arg(cpu, 0);
    const uint16_t dg = dgroup_seg();
    const uint16_t bend = mem_read16(fm::data_seg(), uint16_t(gd::fd::voice_bend + 2 * ch));
    game::call_with(cpu, f_1258_000E, FM_PITCH_SEG, 0x000E, FM_SEG, 0x0C4A,
                    {ch, dg8(uint16_t(fm_note + ch)), bend, dg8(uint16_t(fm_key_on + ch))});
    mem_write8(dg, uint16_t(opl_b0_shadow + ch), lo(cpu->AX));
    retf(cpu);
}
