// What the FM driver's routines and its callers share: the entry offsets
// of the driver's routines (segment FM_SEG) that the back-ends call, the
// register write as the driver calls it, and the driver's view of
// far_data_seg.
#pragma once
#include <cstdint>

#include "game/guest_calls.h"
#include "game/routines.h"

namespace fm {

constexpr int CHANNELS = 9;
constexpr int VOICES = 11;
constexpr uint16_t BEND_CENTRE = 0x2000;

// Entry offsets of the driver's routines that the back-ends call.
constexpr uint16_t percussive_mode = 0x00EE;  // (on)
constexpr uint16_t set_bend_range = 0x01C7;   // (semitones)
constexpr uint16_t set_timbre = 0x022C;       // (voice, far FmTimbre)
constexpr uint16_t set_volume = 0x02FF;       // (voice, volume)
constexpr uint16_t bend = 0x03A3;             // (voice, bend)
constexpr uint16_t note_on = 0x0400;          // (voice, note)
constexpr uint16_t note_off = 0x04DF;         // (voice)

// The register write f_1255_0002 (register, value), called from
// caller_seg and returning to ret_ip.
inline void write_reg(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, uint16_t reg, uint16_t value) {
    game::call_routine(cpu, game::FM_WRITE_SEG, 0x0002, caller_seg, ret_ip, {reg, value});
}

// A routine of the driver's main segment (null: through the registry) with
// word arguments, called from that segment.
inline void call_driver(CpuState* cpu, GuestRoutine routine, uint16_t off, uint16_t ret_ip,
                        std::initializer_list<uint16_t> args) {
    game::call_with(cpu, routine, game::FM_SEG, off, game::FM_SEG, ret_ip, args);
}

// far_data_seg as the driver reaches it, through its own segment word.
inline uint16_t data_seg() { return mem_read16(game::dgroup_seg(), gd::dg::fm_far_data_seg); }

inline void set_voice_bend(int ch, uint16_t bend) {
    mem_write16(data_seg(), uint16_t(gd::fd::voice_bend + 2 * ch), bend);
}

// A byte of DGROUP: the driver's tables and shadows.
inline uint8_t dg8(uint16_t off) { return mem_read8(game::dgroup_seg(), off); }
inline void set_dg8(uint16_t off, uint8_t v) { mem_write8(game::dgroup_seg(), off, v); }

}  // namespace fm
