// What the FM driver's routines share: the segments they live in, the
// register write as the driver calls it, and its view of far_data_seg.
#pragma once
#include <cstdint>

#include "game/routines.h"
#include "game/services/guest_calls.h"

namespace fm {

constexpr uint16_t WRITE_SEG = 0x1255;  // the register write
constexpr uint16_t PITCH_SEG = 0x1258;  // F-number and block
constexpr uint16_t DRIVER_SEG = 0x1265;  // everything else

constexpr int CHANNELS = 9;
constexpr int VOICES = 11;
constexpr uint16_t BEND_CENTRE = 0x2000;

// Register write (f_1255_0002) called from caller_seg, returning to ret_ip.
inline void write_reg(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, uint16_t reg, uint16_t value) {
    svc::call_with(cpu, f_1255_0002, WRITE_SEG, 0x0002, caller_seg, ret_ip, {reg, value});
}

// A routine of the driver's main segment with word arguments.
inline void call_driver(CpuState* cpu, void (*routine)(CpuState*), uint16_t off, uint16_t ret_ip,
                        std::initializer_list<uint16_t> args) {
    svc::call_with(cpu, routine, DRIVER_SEG, off, DRIVER_SEG, ret_ip, args);
}

// far_data_seg as the driver reaches it, through its own segment word.
inline uint16_t far_seg() { return mem_read16(svc::dgroup_seg(), gd::dg::fm_far_data_seg); }

inline void set_voice_bend(int ch, uint16_t bend) {
    mem_write16(far_seg(), uint16_t(gd::fd::voice_bend + 2 * ch), bend);
}

}  // namespace fm
