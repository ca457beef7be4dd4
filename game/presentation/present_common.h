// What only the presentation sequences share: the fade steps, the picture
// routine, the typewriter and the end of an animation frame, each called
// from a call site of the calling routine's segment.
#pragma once
#include <cstdint>

#include "game/guest_calls.h"

namespace pres {

// One step of fading the palette out, and one of fading it in.
inline void fade_out_step(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip) {
    game::call_routine(cpu, game::OPENING_SEG, 0x0C1B, caller_seg, ret_ip);
}
inline void fade_in_step(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip) {
    game::call_routine(cpu, game::OPENING_SEG, 0x0C4E, caller_seg, ret_ip);
}

// A sprite centred at (x, y) as the new picture, faded over the old one.
inline void picture(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, uint16_t x, uint16_t y, uint16_t sprite) {
    game::call_routine(cpu, game::ENDING_SEG, 0x0C27, caller_seg, ret_ip, {x, y, sprite});
}

// The typewriter: a far text typed at (x, y); true when the player asked
// to end the sequence.
inline bool type_text(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, uint16_t x, uint16_t y, uint16_t colour,
                      game::FarPtr text) {
    game::call_routine(cpu, game::OPENING_SEG, 0x0960, caller_seg, ret_ip, {x, y, colour, text.off, text.seg});
    return recomp::lo(cpu->AX) != 0;
}

// The end of an animation frame: the draw page goes on show, the pages
// flip and the frame latch is waited for (its loop jumps at wait_off).
inline void end_frame(CpuState* cpu, uint16_t caller_seg, uint16_t ret_show, uint16_t ret_flip, uint16_t wait_off) {
    game::show_page(cpu, caller_seg, ret_show);
    game::flip(cpu, caller_seg, ret_flip);
    game::frame_wait(cpu, image_address(caller_seg, wait_off));
}

}  // namespace pres
