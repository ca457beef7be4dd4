// What the front-end screens (title menu, options, high scores) share: the
// segments they call into, the keys they read from key_scan, their locals
// below BP, and the blitter's draw page that they point at page A800 while
// they draw its static parts.
#pragma once
#include "game/services/guest_calls.h"

namespace front_end {

constexpr uint16_t MAIN_SEG = 0x0000;
constexpr uint16_t MUSIC_SEG = 0x030C;
constexpr uint16_t SERVICES_SEG = 0x04A4;
constexpr uint16_t TEXT_SEG = 0x116B;
constexpr uint16_t PAGE_A800 = 0xA800;

// PC set-1 make codes.
enum : uint8_t {
    SCAN_ESC = 0x01,
    SCAN_ENTER = 0x1C,
    SCAN_SPACE = 0x39,
    SCAN_UP = 0x48,
    SCAN_LEFT = 0x4B,
    SCAN_RIGHT = 0x4D,
    SCAN_DOWN = 0x50,
};

// Offset of the local at BP + at on the stack segment.
inline uint16_t local(const CpuState* cpu, int16_t at) { return uint16_t(cpu->BP + at); }
inline uint16_t get_local(const CpuState* cpu, int16_t at) { return mem_read16(cpu->SS, local(cpu, at)); }
inline void set_local(const CpuState* cpu, int16_t at, uint16_t v) { mem_write16(cpu->SS, local(cpu, at), v); }

inline uint16_t draw_page() { return mem_read16(svc::blit_seg(), gd::bl::draw_page_seg); }
inline void set_draw_page(uint16_t page) { mem_write16(svc::blit_seg(), gd::bl::draw_page_seg, page); }

}  // namespace front_end
