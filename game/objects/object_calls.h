// What the gameplay objects share: sprite half sizes from sprite_dir and
// the clip window of the blitter module.
#pragma once
#include <cstdint>

#include "game/services/guest_calls.h"

namespace obj {

// A sprite's width and height shifted right by one (unsigned).
struct Half {
    uint16_t w;
    uint16_t h;
};

inline uint16_t sprite_width(uint8_t sprite) {
    return mem_read16(svc::far_seg(), uint16_t(gd::sprite_record(sprite) + gd::sprite_rec::width));
}
inline uint16_t sprite_height(uint8_t sprite) {
    return mem_read16(svc::far_seg(), uint16_t(gd::sprite_record(sprite) + gd::sprite_rec::height));
}
inline Half half_size(uint8_t sprite) {
    return {uint16_t(sprite_width(sprite) >> 1), uint16_t(sprite_height(sprite) >> 1)};
}

// One word of clip_window (gd::bl::clip_x0 .. clip_y1), signed.
inline int16_t clip(uint16_t word) { return int16_t(mem_read16(svc::blit_seg(), word)); }

// Slot i of a ShotRecord table of far_data_seg, and whether it is free.
inline uint16_t shot_slot(uint16_t table, int i) { return uint16_t(table + gd::shot_rec::size * i); }
inline bool shot_free(uint16_t table, int i) { return mem_read16(svc::far_seg(), shot_slot(table, i)) == 0; }

// A record in far_data_seg: its signed words and bytes by field offset.
struct Rec {
    uint16_t fs, at;
    int16_t w(uint16_t f) const { return int16_t(mem_read16(fs, uint16_t(at + f))); }
    uint8_t b(uint16_t f) const { return mem_read8(fs, uint16_t(at + f)); }
    void set_w(uint16_t f, int16_t v) const { mem_write16(fs, uint16_t(at + f), uint16_t(v)); }
    void set_b(uint16_t f, uint8_t v) const { mem_write8(fs, uint16_t(at + f), v); }
};

// CALL FAR to a routine without arguments (through the registry); its AX.
inline uint16_t call_for_ax(CpuState* cpu, uint16_t rel_seg, uint16_t off, uint16_t caller_seg, uint16_t ret_ip) {
    svc::call_with(cpu, nullptr, rel_seg, off, caller_seg, ret_ip, {});
    return cpu->AX;
}

}  // namespace obj
