// A machine with the built-in image, the real page and blit routines, and
// recording doubles for the waits, fades, text, loading, music and
// explosion routines the presentation sequences call. Every far call is
// logged with its argument words; sprites get generated pixels.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "image/game_data.h"
#include "support/machine.h"

struct Call {
    std::string name;
    uint16_t args[6];
    uint16_t draw_page;
    int frames;  // frame waits finished before the call
};

struct PresentLog {
    std::vector<Call> calls;
    std::deque<uint16_t> delay_results;  // what the delay double answers, 0 when empty
    int delay_key_after = -1;            // >= 0: key_bits bit 12 set after that many more delays
    uint8_t delay_key_scan = 0;
    std::vector<std::string> texts;               // the strings given to the text routine
    int frames = 0;                               // frame latch openings by the poll
    std::vector<std::vector<uint8_t>> snapshots;  // the draw page before each blit_sprite
    bool snapshot_blits = false;
};
extern PresentLog plog;

class PresentTest : public MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    uint16_t fs() const { return uint16_t(load_segment + gd::FAR_DATA_REL); }
    uint16_t dg() const { return uint16_t(load_segment + gd::DGROUP_REL); }
    uint16_t bl() const { return uint16_t(load_segment + gd::BLITTER_REL); }
    uint16_t draw_page() const { return mem_read16(bl(), gd::bl::draw_page_seg); }

    // Calls a routine with word arguments pushed right to left and removes them.
    void call(uint16_t rel_seg, uint16_t off, std::initializer_list<uint16_t> args = {});
    // Sprite n of w x h pixels: pixel value of (x, y) from sprite_pixel.
    void make_sprite(int n, uint16_t w, uint16_t h, uint8_t next = 0xFF);
    // Calls with that name, in order.
    std::vector<Call> calls_of(const std::string& name) const;
    std::vector<std::string> names(const std::vector<std::string>& only = {}) const;
};

// The generated colour of pixel (x, y) of sprite n; never 0.
uint8_t sprite_pixel(int n, int x, int y);
// Pixel (x, y) of a mode-Y page.
uint8_t page_pixel(uint16_t page, int x, int y);
std::vector<uint8_t> page_pixels(uint16_t page);
