// The program's frame waits: the loops in which each screen that paces its
// frames waits for the timer to open its next frame (game::frame_wait), by
// the image address of their backward jump. In a window the host gives the
// keys to the program in these waits (runtime/host/input.h); app/ tells it
// which they are. The logo screen's wait, which a key also ends, is not one
// of them: that screen reads the keys as they come.
#pragma once
#include <cstdint>

#include "image/game_data.h"

namespace game::frame_waits {

using namespace gd::code_segments;

constexpr uint32_t at(uint16_t rel_seg, uint16_t off) { return uint32_t(rel_seg) * 16 + off; }

constexpr uint32_t TITLE_MENU = at(MAIN_SEG, 0x1024);
constexpr uint32_t HIGH_SCORES = at(MAIN_SEG, 0x14C0);
constexpr uint32_t GAME_LOOP = at(MAIN_SEG, 0x1960);
constexpr uint32_t OPENING_PICTURE = at(OPENING_SEG, 0x0570);
constexpr uint32_t OPENING_SCROLL = at(OPENING_SEG, 0x0662);
constexpr uint32_t OPENING_LAST = at(OPENING_SEG, 0x06EA);
constexpr uint32_t STORY_PICTURE = at(OPENING_SEG, 0x0B84);
constexpr uint32_t ENDING_FLIGHT_IN = at(ENDING_SEG, 0x00F0);
constexpr uint32_t ENDING_FLIGHT_OUT = at(ENDING_SEG, 0x0150);
constexpr uint32_t ENDING_STARS = at(ENDING_SEG, 0x03CC);
constexpr uint32_t STAFF_ROLL = at(ENDING_SEG, 0x04CC);
constexpr uint32_t FIRST_CUT_SCENE = at(BOSS_SEG, 0x1655);
constexpr uint32_t SECOND_CUT_SCENE = at(BOSS_SEG, 0x17E5);

constexpr uint32_t ALL[] = {TITLE_MENU,   HIGH_SCORES,     GAME_LOOP,        OPENING_PICTURE,   OPENING_SCROLL,
                            OPENING_LAST, STORY_PICTURE,   ENDING_FLIGHT_IN, ENDING_FLIGHT_OUT, ENDING_STARS,
                            STAFF_ROLL,   FIRST_CUT_SCENE, SECOND_CUT_SCENE};

constexpr bool is_frame_wait(uint32_t image_addr) {
    for (uint32_t a : ALL)
        if (a == image_addr) return true;
    return false;
}

}  // namespace game::frame_waits
