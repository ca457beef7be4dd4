// The three sound cues (0 shot, 1 explosion or hit, 2 item) on the music
// device: MIDI bytes to the MPU-401, an FM note, or a short PC-speaker
// tone that the game timer ends at the next frame boundary.
#include "game/routines.h"
#include "game/sound/backend_track.h"
#include "game/sound/fm_driver.h"

using namespace recomp;
using namespace game;

namespace {
enum : uint16_t { CUE_SHOT = 0, CUE_HIT = 1, CUE_ITEM = 2 };

constexpr uint16_t FM_CUE_VOICE = 9, FM_CUE_NOTE = 60;
constexpr uint16_t HIT_HZ = 400, ITEM_HZ = 800;

using backend_track::midi_send;

void speaker_tone(CpuState* cpu, uint16_t ret_ip, uint16_t hz) {
    call_with(cpu, f_0E0C_0090, TIMER_SEG, 0x0090, MUSIC_SEG, ret_ip, {hz});
}

void set_effect_active() { mem_write8(dgroup_seg(), gd::dg::speaker_effect_active, 1); }
}  // namespace

void f_030C_1511(CpuState* cpu) {
    const uint16_t cue = arg(cpu, 0);
    const uint16_t dg = cpu->DS;
    const uint8_t device = mem_read8(mem_read16(dg, gd::dg::music_far_data_seg), gd::fd::music_device);

    switch (device) {
    case gd::device::ADLIB:
        if (cue == CUE_HIT) {
            call_with(cpu, nullptr, FM_SEG, fm::note_off, MUSIC_SEG, 0x155D, {FM_CUE_VOICE});
            call_with(cpu, nullptr, FM_SEG, fm::note_on, MUSIC_SEG, 0x156D, {FM_CUE_VOICE, FM_CUE_NOTE});
        } else if (cue == CUE_ITEM) {
            speaker_tone(cpu, 0x1581, ITEM_HZ);
            set_effect_active();
        }
        break;
    case gd::device::MIDI_DRUMS:
        if (cue == CUE_SHOT || cue == CUE_HIT) {
            // All notes off on channel 10, then the cue's drum note.
            midi_send(cpu, MUSIC_SEG, 0x15A2, 0xB9);
            midi_send(cpu, MUSIC_SEG, 0x15AB, 123);
            midi_send(cpu, MUSIC_SEG, 0x15B4, 0);
            midi_send(cpu, MUSIC_SEG, 0x15BD, 0x99);
            midi_send(cpu, MUSIC_SEG, 0x15CD, mem_read8(dg, uint16_t(gd::dg::cue_drum_notes + cue)));
            midi_send(cpu, MUSIC_SEG, 0x15D6, 127);
        } else if (cue == CUE_ITEM) {
            speaker_tone(cpu, 0x15E6, ITEM_HZ);
            set_effect_active();
        }
        break;
    case gd::device::MIDI_PROGRAMS:
        if (cue == CUE_HIT || cue == CUE_ITEM) {
            // Program change and note on, channel 9.
            const uint16_t i = uint16_t(cue - 1);
            midi_send(cpu, MUSIC_SEG, 0x1600, 0xC8);
            midi_send(cpu, MUSIC_SEG, 0x1612, mem_read8(dg, uint16_t(gd::dg::cue_programs + i)));
            midi_send(cpu, MUSIC_SEG, 0x161B, 0x98);
            midi_send(cpu, MUSIC_SEG, 0x162D, mem_read8(dg, uint16_t(gd::dg::cue_notes + i)));
            midi_send(cpu, MUSIC_SEG, 0x163F, mem_read8(dg, uint16_t(gd::dg::cue_velocities + i)));
        }
        break;
    default:
        // The flag first: the cue's tone is not taken for the music's note.
        if (cue == CUE_HIT) {
            set_effect_active();
            speaker_tone(cpu, 0x169E, HIT_HZ);
        } else if (cue == CUE_ITEM) {
            set_effect_active();
            speaker_tone(cpu, 0x168A, ITEM_HZ);
        }
        break;
    }
    retf(cpu);
}
