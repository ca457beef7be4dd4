// What the presentation sequences share: the page and sprite helpers, the
// frame wait and the calls into the video routines, each made from a named
// call site of the calling routine's segment.
#pragma once
#include <cstdint>

#include "game/routines.h"
#include "game/services/guest_calls.h"

namespace pres {

inline uint16_t draw_page() { return mem_read16(svc::blit_seg(), gd::bl::draw_page_seg); }
inline void set_draw_page(uint16_t page) { mem_write16(svc::blit_seg(), gd::bl::draw_page_seg, page); }
inline int16_t clip(uint16_t word) { return int16_t(mem_read16(svc::blit_seg(), word)); }
inline uint16_t sprite_width(uint16_t n) { return mem_read16(svc::far_seg(), gd::sprite_record(n)); }
inline uint16_t sprite_height(uint16_t n) {
    return mem_read16(svc::far_seg(), uint16_t(gd::sprite_record(n) + gd::sprite_rec::height));
}

// Wait while frame_latch is set, then close it again; the timer interrupt
// opens it every frame_ticks ticks.
inline void frame_wait(CpuState* cpu, uint32_t jump_image_addr) {
    while (mem_read8(svc::far_seg(), gd::fd::frame_latch) != 0) recomp::back_edge(cpu, jump_image_addr);
    mem_write8(svc::far_seg(), gd::fd::frame_latch, 1);
}

// Sprite n of the directory centred at (x, y), colour 0 transparent.
inline void blit_sprite(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, int16_t x, int16_t y, uint16_t n) {
    svc::call_native(cpu, native::blit_sprite, caller_seg, ret_ip,
                     {uint16_t(x), uint16_t(y), gd::sprite_record(n), svc::far_seg()});
}
inline void blit_shrunk(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, int16_t x, int16_t y, int16_t factor,
                        uint16_t n) {
    svc::call_native(cpu, native::blit_sprite_shrunk, caller_seg, ret_ip,
                     {uint16_t(x), uint16_t(y), uint16_t(factor), gd::sprite_record(n), svc::far_seg()});
}
inline void show_page(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip) {
    svc::call_native(cpu, native::blit_show_page, caller_seg, ret_ip, {});
}
inline void fill_page(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, uint16_t colour) {
    svc::call_with(cpu, f_04A4_10D2, 0x04A4, 0x10D2, caller_seg, ret_ip, {colour});
}
inline void copy_page(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, uint16_t source) {
    svc::call_with(cpu, f_04A4_1121, 0x04A4, 0x1121, caller_seg, ret_ip, {source});
}
inline void flip(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip) {
    svc::call_with(cpu, f_04A4_1107, 0x04A4, 0x1107, caller_seg, ret_ip, {});
}
inline void palette_fade(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, uint16_t dir) {
    svc::call_with(cpu, f_04A4_0CCA, 0x04A4, 0x0CCA, caller_seg, ret_ip, {dir});
}
inline uint16_t delay(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, uint16_t n) {
    svc::call_with(cpu, f_0E0C_0261, 0x0E0C, 0x0261, caller_seg, ret_ip, {n});
    return cpu->AX;
}

}  // namespace pres
