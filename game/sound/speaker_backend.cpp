// The PC-speaker device's channel events: one tone at a time. Every note
// on replaces the tone, every note off silences the speaker whatever its
// channel, and a note's frequency comes from a one-octave table shifted
// by octaves and bent towards a neighbouring semitone by the channel's
// pitch bend. The meta and system-exclusive events go to the AdLib
// device's handlers.
#include "game/routines.h"
#include "game/sound/backend_track.h"
#include "game/sound/fm_driver.h"

using namespace recomp;
using namespace game;

namespace {
constexpr uint16_t TONE_OFF = 0x0090, SPEAKER_OFF = 0x014B;

constexpr uint16_t BENT_CHANNELS = 9;  // voice_bend holds channels 0..8
constexpr uint16_t NO_BEND = 0x2000;
constexpr int TABLE_OCTAVE = 4;  // note_freq_hz holds the octave of notes 60..71

uint16_t table_freq(int16_t note) {
    return backend_track::dgroup_word(gd::dg::note_freq_hz, uint16_t(int16_t(note % 12)));
}

// (step * d) >> 13, the move of a bent frequency, through the
// long-arithmetic natives; the caller keeps its low 16 bits.
uint16_t interpolate(CpuState* cpu, uint16_t step, uint16_t d, uint16_t mul_ip, uint16_t shr_ip) {
    const uint32_t product = call_long_op(cpu, native::aFlmul, MUSIC_SEG, mul_ip, uint32_t(int32_t(int16_t(step))), d);
    cpu->AX = uint16_t(product);
    cpu->DX = uint16_t(product >> 16);
    cpu->CX = 13;
    call(cpu, nullptr, native::aFlshr.seg, native::aFlshr.off, MUSIC_SEG, shr_ip);
    return cpu->AX;
}
}  // namespace

// (channel, note, velocity): the note's tone on the speaker; velocity 0
// switches the speaker off.
void f_030C_0835(CpuState* cpu) {
    const uint16_t ch = arg(cpu, 0), velocity = arg(cpu, 2);
    const int16_t note = int16_t(arg(cpu, 1));
    uint16_t f = 0;
    if (note >= 12) {
        const int octave = note / 12 - 1;
        f = table_freq(note);
        const uint16_t b = ch < BENT_CHANNELS ? mem_read16(far_seg(), uint16_t(gd::fd::voice_bend + 2 * ch)) : NO_BEND;
        const int16_t range = int16_t(mem_read16(dgroup_seg(), gd::dg::bend_range));
        if (b > NO_BEND) {
            // Up towards the note range semitones higher, folded into the
            // octave above.
            uint16_t t = table_freq(int16_t(note + range));
            if (t < f) t = uint16_t(t * 2);
            f = uint16_t(f + interpolate(cpu, uint16_t(t - f), uint16_t(b - NO_BEND), 0x08F0, 0x0906));
        } else if (b < NO_BEND) {
            // Down towards the note range semitones lower, folded into the
            // octave below.
            uint16_t t = table_freq(int16_t(note - range));
            if (t > f) t = uint16_t(t / 2);
            f = uint16_t(f - interpolate(cpu, uint16_t(f - t), uint16_t(NO_BEND - b), 0x096A, 0x0980));
        }
        if (octave < TABLE_OCTAVE) {
            f = uint16_t(f >> (TABLE_OCTAVE - octave));
        } else {
            const int shift = (octave - TABLE_OCTAVE) & 31;  // as a 16-bit SHL by CL counts
            f = shift < 16 ? uint16_t(f << shift) : 0;
        }
    }
    if (velocity == 0)
        call_with(cpu, f_0E0C_014B, TIMER_SEG, SPEAKER_OFF, MUSIC_SEG, 0x09E2, {});
    else
        call_with(cpu, f_0E0C_0090, TIMER_SEG, TONE_OFF, MUSIC_SEG, 0x09F6, {f});
    retf(cpu);
}

// (status): a channel event, its data bytes at the read position.
void f_030C_0BD9(CpuState* cpu) {
    const auto [kind, ch, d0, d1] = backend_track::channel_event(arg(cpu, 0));
    if (ch < backend_track::PLAYED_CHANNELS) {
        switch (kind) {
        case 0:  // any note off silences the one tone
            call_with(cpu, f_0E0C_014B, TIMER_SEG, SPEAKER_OFF, MUSIC_SEG, 0x0C2A, {});
            break;
        case 1: call_with(cpu, f_030C_0835, MUSIC_SEG, 0x0835, MUSIC_SEG, 0x0C52, {ch, d0, d1}); break;
        case 6:  // stored by the FM driver; bends the notes that follow
            call_routine(cpu, FM_SEG, fm::bend, MUSIC_SEG, 0x0C8A, {ch, uint16_t(d1 << 7 | d0)});
            break;
        default:  // controllers, programs and pressure are ignored
            break;
        }
    }
    backend_track::advance(backend_track::dgroup_word(gd::dg::speaker_data_length, kind));
    retf(cpu);
}
