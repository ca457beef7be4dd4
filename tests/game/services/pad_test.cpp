// The printer-port pad: each reading replaces the direction and fire bits
// of key_bits, the weapon button moves the selection once per press; with
// nothing on the port, the port layer's 0FFh reads as up held.
#include <gtest/gtest.h>

#include "game/services/input_bits.h"
#include "input_fixture.h"

namespace {

using namespace gd;

using Pad = InputTest;

// Status-port bytes as the pad's wiring gives them: lines 4 to 6 read low
// for a pressed button, line 7 reads high (the port inverts it).
constexpr uint8_t IDLE = 0x70;
constexpr uint8_t R0_UP = 0x80, R0_DOWN = 0x40, R0_LEFT = 0x20, R0_RIGHT = 0x10;  // row 0 lines
constexpr uint8_t R1_FIRE_A = 0x20, R1_FIRE_B = 0x10, R1_WEAPON = 0x40;           // row 1 lines
constexpr uint8_t pressed(uint8_t lines) { return uint8_t(IDLE ^ lines); }

uint16_t sel_at() { return uint16_t(fd::player_ship + ship::special); }

TEST_F(Pad, ReadingReplacesDirectionAndFireBits) {
    struct Case {
        const char* what;
        uint8_t row0, row1;
        uint16_t start, want;
    } cases[] = {
        {"nothing pressed", IDLE, IDLE, 0x1F3F, 0x1F00},
        {"up", pressed(R0_UP), IDLE, 0x0000, 0x0004},
        {"down", pressed(R0_DOWN), IDLE, 0x0000, 0x0008},
        {"left", pressed(R0_LEFT), IDLE, 0x0000, 0x0001},
        {"right", pressed(R0_RIGHT), IDLE, 0x0000, 0x0002},
        {"fire A", IDLE, pressed(R1_FIRE_A), 0x0000, 0x0010},
        {"fire B", IDLE, pressed(R1_FIRE_B), 0x0000, 0x0020},
        {"up-right and both fires", pressed(R0_UP | R0_RIGHT), pressed(R1_FIRE_A | R1_FIRE_B), 0x0009, 0x0036},
        {"everything, unused lines too", 0xFF ^ 0x70, 0xFF ^ 0x70, 0x0000, 0x007F},
        {"unused lines alone", IDLE | 0x0F, IDLE | 0x8F, 0x0000, 0x0000},
        {"Ctrl and Shift bits kept", IDLE, IDLE, 0x0F7F, 0x0F00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        set_key_bits(c.start);
        mem_write8(fs(), sel_at(), 'r');
        lpt_status = {c.row0, c.row1};
        call(0x0D81, 0x05DD);
        EXPECT_EQ(key_bits(), c.want) << std::hex << key_bits();
    }
}

TEST_F(Pad, NothingOnThePortReadsAsUpHeld) {
    // The keyboard holds left and fire A; the empty port takes over.
    keys({0x4B, 0x1D});
    clib.calls.clear();
    call(0x0D81, 0x05DD);
    EXPECT_EQ(key_bits(), kb::UP | kb::CTRL | kb::KEY_DOWN);
    EXPECT_EQ(call_names(), (std::vector<std::string>{"outp", "inp", "outp", "inp"}));
    const uint16_t want[4][2] = {{0x378, 0xFE}, {0x379, 0}, {0x378, 0xFD}, {0x379, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(clib.calls[size_t(i)].args[0], want[i][0]) << i;
        if (i % 2 == 0) {
            EXPECT_EQ(clib.calls[size_t(i)].args[1], want[i][1]) << i;
        }
    }
}

TEST_F(Pad, WeaponButtonMovesTheSelectionOncePerPress) {
    struct Case {
        const char* what;
        const char* owned;
        uint8_t play_state;
        std::vector<bool> held;           // the button, frame by frame
        std::vector<char> want_selected;  // after each frame
        std::vector<uint16_t> want_voices;
    } cases[] = {
        {"held, released, pressed again", "rt", 1, {true, true, false, true}, {'t', 't', 't', 'r'}, {13, 11}},
        {"boss fight", "rt", 2, {true}, {'t'}, {13}},
        {"outside play: silent", "rt", 3, {true, false, true}, {'t', 't', 'r'}, {}},
        {"only the selected one owned", "r", 1, {true}, {'r'}, {11}},
        {"nothing owned", "", 1, {true, false, true}, {'r', 'r', 'r'}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        for (uint16_t i = 0; i < 5; ++i)
            mem_write8(fs(), uint16_t(fd::player_ship + ship::owned_specials + i),
                       std::string(c.owned).find(char('r' + i)) != std::string::npos);
        mem_write8(fs(), sel_at(), 'r');
        mem_write8(fs(), fd::play_state, c.play_state);
        mem_write8(fs(), fd::weapon_cycle_step, 0x55);
        for (size_t f = 0; f < c.held.size(); ++f) {
            lpt_status = {IDLE, c.held[f] ? pressed(R1_WEAPON) : IDLE};
            call(0x0D81, 0x05DD);
            EXPECT_EQ(char(fs8(sel_at())), c.want_selected[f]) << "frame " << f;
            EXPECT_EQ(bool(key_bits() & kb::PAD_WEAPON_LATCH), bool(c.held[f])) << "frame " << f;
        }
        EXPECT_EQ(voices(), c.want_voices);
        EXPECT_EQ(fs8(fd::weapon_cycle_step), 0x55);  // the pad keeps its own count
    }
}

}  // namespace
