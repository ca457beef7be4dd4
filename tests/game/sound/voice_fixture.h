// The fixture of the voice and cue tests: a fresh machine with the built-in
// image, the recompiled routines, the real C library over a game folder
// and the real CT-VOICE driver, and a log of every far call with its
// arguments, return address and the registers it was made with.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "image/game_data.h"
#include "support/machine.h"

namespace voice_test {

struct FarCallRecord {
    std::string name;
    uint16_t args[6];
    uint16_t ret_cs, ret_ip;
    uint16_t ax, bx, cx, dx, es, di, ds;
};

// The far-call hook that the log passes every call on to (null: none).
extern int (*chained_intercept)(CpuState* cpu, int kind, uint16_t rel_seg, uint16_t off);

class SoundTest : public MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Test doubles go in here: the first routine registered at an address
    // stays there.
    virtual void register_doubles() {}

    // Calls a routine with word arguments (pushed right to left) and
    // removes them again; the stack must come back balanced.
    void call(uint16_t rel_seg, uint16_t off, std::initializer_list<uint16_t> args = {});

    // Calls logged since the last clear, by name (optionally only those
    // whose name is given).
    std::vector<FarCallRecord> calls_to(const std::string& name) const;
    std::vector<std::string> names() const;

    uint16_t fs() const { return uint16_t(load_segment + gd::FAR_DATA_REL); }
    uint16_t dg() const { return uint16_t(load_segment + gd::DGROUP_REL); }

    std::vector<FarCallRecord> log;
};

// Runs vak-testgame once into a folder that lives as long as the test
// program; "" when it failed.
const std::string& testgame_folder();

std::vector<uint8_t> read_bytes(const std::string& path);
std::vector<uint8_t> guest_bytes(uint16_t seg, uint16_t off, size_t n);

}  // namespace voice_test
