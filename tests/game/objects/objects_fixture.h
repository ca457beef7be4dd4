// The fixture of the object tests: a fresh machine with the built-in image,
// the C-library natives, recording doubles for the enemy destroy routine
// and the voice effect, and the recompiled routines.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "image/game_data.h"
#include "support/machine.h"

struct LoggedCall {
    std::string name;
    uint16_t arg;
    bool operator==(const LoggedCall&) const = default;
};

class ObjectsTest : public MachineTest {
protected:
    void SetUp() override;

    uint16_t fs() const { return uint16_t(load_segment + gd::FAR_DATA_REL); }
    uint16_t dg() const { return uint16_t(load_segment + gd::DGROUP_REL); }
    uint16_t bl() const { return uint16_t(load_segment + gd::BLITTER_REL); }

    // Calls a routine with word arguments, removes them afterwards and
    // returns AX; the stack must come back balanced.
    uint16_t call(uint16_t rel_seg, uint16_t off, std::initializer_list<uint16_t> args = {});

    // Sprite n of width x height with the given pixels (row by row, empty
    // for a sprite whose pixels are never read).
    void set_sprite(int n, uint16_t width, uint16_t height, const std::vector<uint8_t>& pixels = {});

    void set_clip(int16_t x0, int16_t x1, int16_t y0, int16_t y1);

    // The next value of the program's rand sequence, computed here from the
    // seed in guest memory without touching it.
    uint16_t next_rand(int ahead = 1) const;

    uint16_t shot(uint16_t table, int i, uint16_t field) const {
        return uint16_t(table + gd::shot_rec::size * i + field);
    }

public:
    static std::vector<LoggedCall> log;  // calls of the recording doubles

private:
    uint16_t next_pixels_ = 0;
};
