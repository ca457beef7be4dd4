// The fixture of the keyboard and pad tests: the built-in image in guest
// memory, the C-library natives with their call log, recording doubles for
// the routines of other modules that the input routines call (registered
// first, so they win over any real routine at the same address), then the
// recompiled routines, and the game's keyboard handler installed.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "call_log.h"
#include "image/game_data.h"
#include "support/machine.h"

// One call of the 16-pixel text routine.
struct DrawnText {
    uint16_t x, y, colour;
    std::string text;
    bool operator==(const DrawnText&) const = default;
};

class InputTest : public MachineTest {
protected:
    void SetUp() override;

    uint16_t fs() const { return uint16_t(load_segment + gd::FAR_DATA_REL); }
    uint16_t dg() const { return uint16_t(load_segment + gd::DGROUP_REL); }
    uint16_t key_bits() const { return mem_read16(fs(), gd::fd::key_bits); }
    void set_key_bits(uint16_t v) { mem_write16(fs(), gd::fd::key_bits, v); }
    uint8_t fs8(uint16_t off) const { return mem_read8(fs(), off); }

    // One byte from the keyboard controller, delivered as IRQ 1.
    void key(uint8_t byte);
    // The same for a byte that may end the program: its exit code, or -1.
    int key_until_exit(uint8_t byte);
    void keys(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) key(b);
    }
    // Calls a routine with word arguments, checking the stack balance.
    void call(uint16_t rel_seg, uint16_t off, std::initializer_list<uint16_t> args = {});

    // The arguments of every voice effect requested, in order.
    std::vector<uint16_t> voices() const;

    TempDir dir;
};

// What the doubles saw.
extern std::vector<DrawnText> drawn;  // the text routine's calls
extern int quit_if;                   // IF when the quit routine took the sound down
// Status-port bytes that inp(379h) answers before the port layer does.
extern std::deque<uint8_t> lpt_status;
