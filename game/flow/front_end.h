// What the front-end screens (title menu, options, high scores) share:
// their locals below BP on the stack segment.
#pragma once
#include "game/guest_calls.h"

namespace front_end {

// Offset of the local at BP + at on the stack segment.
inline uint16_t local(const CpuState* cpu, int16_t at) { return uint16_t(cpu->BP + at); }
inline uint16_t get_local(const CpuState* cpu, int16_t at) { return mem_read16(cpu->SS, local(cpu, at)); }
inline void set_local(const CpuState* cpu, int16_t at, uint16_t v) { mem_write16(cpu->SS, local(cpu, at), v); }

}  // namespace front_end
