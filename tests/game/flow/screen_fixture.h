// The front-end screens driven through the game's own keyboard handler:
// one scripted byte from the keyboard controller per frame, delivered as
// IRQ 1 at the page flip. The routines of other modules that the screens
// call are recording doubles (behind the call hook, so they win over real
// routines too); the C library, the keyboard handler and the screens
// themselves are real.
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "image/game_data.h"
#include "support/machine.h"

struct Text {
    uint16_t x, y, colour;
    std::string s;
    bool operator==(const Text&) const = default;
};

// What the doubles saw.
struct Seen {
    std::vector<std::vector<Text>> frames;  // the texts drawn after each page copy, in order
    std::vector<std::string> events;        // every other call of a double, in order
    std::deque<int> script;                 // per frame: a controller byte, or -1 for none
    std::function<void(int)> on_frame;      // extra work at the flip of a frame
    std::deque<int> typed;                  // bytes for the text entry, one per poll of its waits
    bool music = true;                      // whether a started song plays
    std::vector<uint32_t> polls;            // image addresses of the polls
    int shows = 0;
};
extern Seen seen;

inline uint16_t fs() { return uint16_t(load_segment + gd::FAR_DATA_REL); }
inline uint16_t dg() { return uint16_t(load_segment + gd::DGROUP_REL); }

constexpr int NONE = -1;
constexpr int UP = 0x48, DOWN = 0x50, LEFT = 0x4B, RIGHT = 0x4D, ENTER = 0x1C, SPACE = 0x39, ESC = 0x01;
// One byte from the keyboard controller, delivered as IRQ 1.
void key_byte(CpuState* cpu, uint8_t byte);
// The event of sprite n drawn at (x, y) on a page, transparent or opaque.
std::string blit_event(bool opaque, int n, int x, int y, uint16_t page = 0xA800);
// The event of a sprite load: whether the options' and the high-score
// table's backdrops are flagged.
std::string load_event(int options_backdrop, int hiscore_backdrop);
inline int release(int make) { return make | 0x80; }

class ScreenTest : public MachineTest {
protected:
    void SetUp() override;
    // Runs the screen at 0000:off over a script of controller bytes, one
    // per frame, and checks the stack balance.
    void run(uint16_t off, const std::vector<int>& script);
};
