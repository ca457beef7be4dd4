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
inline Half half_size(uint8_t sprite) { return {uint16_t(sprite_width(sprite) >> 1), uint16_t(sprite_height(sprite) >> 1)}; }

// One word of clip_window (gd::bl::clip_x0 .. clip_y1), signed.
inline int16_t clip(uint16_t word) { return int16_t(mem_read16(svc::blit_seg(), word)); }

}  // namespace obj
