// The AdLib device's event handlers: the sequencer hands every channel,
// meta and system-exclusive event of a song to them, and they play it on
// the FM driver. MIDI channel n is FM voice n; channels 11..15 are
// consumed and ignored. The meta and system-exclusive handlers also serve
// the PC-speaker device.
#include <algorithm>

#include "game/routines.h"
#include "game/sound/backend_track.h"
#include "game/sound/fm_driver.h"

using namespace recomp;
using namespace game;

namespace {
constexpr uint16_t SET_TEMPO_OFF = 0x0552;  // (division, tempo u32)
constexpr uint16_t FM_COMMAND_OFF = 0x0CBE;

constexpr uint16_t TIMBRE_WORDS = 28;
constexpr uint8_t META_SEQUENCER = 0x7F;
using backend_track::META_END_OF_TRACK, backend_track::META_TEMPO;

uint16_t velocity_of(uint16_t ch) { return mem_read16(far_seg(), uint16_t(gd::fd::voice_velocity + 2 * ch)); }
void set_velocity(uint16_t ch, uint16_t v) { mem_write16(far_seg(), uint16_t(gd::fd::voice_velocity + 2 * ch), v); }

// A routine of the FM driver with word arguments.
void fm_call(CpuState* cpu, uint16_t fm_off, uint16_t ret_ip, std::initializer_list<uint16_t> args) {
    call_routine(cpu, FM_SEG, fm_off, MUSIC_SEG, ret_ip, args);
}
using backend_track::read_vlq;

// The bytes an event body of `length` bytes is skipped by: a damaged
// length stops at the end of the song.
uint16_t skip_length(uint32_t length) { return uint16_t(std::min<uint32_t>(length, backend_track::bytes_left())); }
}  // namespace

// (channel, note, velocity): note on with the velocity as the voice's
// volume; velocity 0 is a note off. The volume is written only when it
// changes.
void f_030C_07C4(CpuState* cpu) {
    const uint16_t ch = arg(cpu, 0), note = arg(cpu, 1), velocity = arg(cpu, 2);
    if (velocity == 0) {
        fm_call(cpu, fm::note_off, 0x07DA, {ch});
        set_velocity(ch, 0);
    } else {
        if (velocity != velocity_of(ch)) {
            fm_call(cpu, fm::set_volume, 0x07FE, {ch, velocity});
            set_velocity(ch, velocity);
        }
        fm_call(cpu, fm::note_on, 0x0820, {ch, note});
    }
    retf(cpu);
}

// (status): a channel event, its data bytes at the read position.
void f_030C_0A02(CpuState* cpu) {
    const auto [kind, ch, d0, d1] = backend_track::channel_event(arg(cpu, 0));
    if (ch < backend_track::PLAYED_CHANNELS) {
        switch (kind) {
        case 0:  // note off; the release velocity is not used
            fm_call(cpu, fm::note_off, 0x0A4E, {ch});
            break;
        case 1: call_with(cpu, f_030C_07C4, MUSIC_SEG, 0x07C4, MUSIC_SEG, 0x0A7A, {ch, d0, d1}); break;
        case 2:    // key pressure: the whole voice's volume, whatever the note
        case 5: {  // channel pressure
            const uint16_t v = kind == 2 ? d1 : d0;
            if (v != velocity_of(ch)) {
                if (mem_read16(dgroup_seg(), gd::dg::pressure_volume) != 0)
                    fm_call(cpu, fm::set_volume, 0x0AD0, {ch, v});
                set_velocity(ch, v);
            }
            break;
        }
        case 6: fm_call(cpu, fm::bend, 0x0B6C, {ch, uint16_t(d1 << 7 | d0)}); break;
        default:  // controllers and programs have no effect
            break;
        }
    }
    backend_track::advance(backend_track::dgroup_word(gd::dg::adlib_data_length, kind));
    retf(cpu);
}

// (sub-type, far payload): the FM command of a sequencer-specific event.
void f_030C_0CBE(CpuState* cpu) {
    enter_frame(cpu);
    const uint16_t subtype = frame_arg(cpu, 0);
    const FarPtr p{frame_arg(cpu, 1), frame_arg(cpu, 2)};
    const uint16_t voice = backend_track::byte_at(p, 0);
    switch (subtype) {
    case 1: {
        // The timbre's bytes widened to the driver's FmTimbre words, in a
        // local of this frame.
        cpu->SP = uint16_t(cpu->SP - 2 * TIMBRE_WORDS);
        const uint16_t timbre = cpu->SP;
        for (uint16_t i = 0; i < TIMBRE_WORDS; ++i)
            mem_write16(cpu->SS, uint16_t(timbre + 2 * i), backend_track::byte_at(p, uint16_t(1 + i)));
        fm_call(cpu, fm::set_timbre, 0x0D19, {voice, timbre, cpu->SS});
        break;
    }
    case 2: fm_call(cpu, fm::percussive_mode, 0x0D35, {voice}); break;
    case 3: fm_call(cpu, fm::set_bend_range, 0x0D4F, {voice}); break;
    default: break;
    }
    leave_frame(cpu);
    retf(cpu);
}

// (status 0xFF): a meta event, the read position on its type byte. End of
// track marks the track ended and leaves the position on the event's 0xFF;
// every other event is consumed whole.
void f_030C_0D5D(CpuState* cpu) {
    const uint8_t type = backend_track::byte_at(backend_track::position(), 0);
    if (type == META_END_OF_TRACK) {
        const FarPtr status = read_far(far_seg(), gd::fd::cur_track_status);
        mem_write8(status.seg, status.off, META_END_OF_TRACK);
        backend_track::advance(uint16_t(-1));
    } else if (type == META_TEMPO) {
        backend_track::advance(2);  // type and length; the length is not read
        const FarPtr p = backend_track::position();
        const uint32_t tempo = uint32_t(backend_track::byte_at(p, 0)) << 16 | backend_track::byte_at(p, 1) << 8 |
                               backend_track::byte_at(p, 2);
        backend_track::advance(3);
        call_with(cpu, nullptr, MUSIC_SEG, SET_TEMPO_OFF, MUSIC_SEG, 0x0DF4,
                  {mem_read16(far_seg(), gd::fd::ticks_per_quarter), uint16_t(tempo), uint16_t(tempo >> 16)});
    } else {
        backend_track::advance(1);
        const uint32_t length = read_vlq(cpu, type == META_SEQUENCER ? 0x0E3A : 0x0F1C);
        if (type == META_SEQUENCER) {
            const FarPtr p = backend_track::position();
            if (backend_track::byte_at(p, 0) == 0x00 && backend_track::byte_at(p, 1) == 0x00 &&
                backend_track::byte_at(p, 2) == 0x3F)
                call_with(cpu, f_030C_0CBE, MUSIC_SEG, FM_COMMAND_OFF, MUSIC_SEG, 0x0EC6,
                          {uint16_t(backend_track::byte_at(p, 3) << 8 | backend_track::byte_at(p, 4)),
                           uint16_t(p.off + 5), p.seg});
        }
        backend_track::advance(skip_length(length));
    }
    retf(cpu);
}

// (status 0xF0 or 0xF7): a system-exclusive message, skipped whole.
void f_030C_0F69(CpuState* cpu) {
    backend_track::advance(skip_length(read_vlq(cpu, 0x0F76)));
    retf(cpu);
}
