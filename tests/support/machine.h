// A fresh emulated machine for each test: the machine the program starts
// from (runtime/host/machine.h) with the game's state reset but nothing
// registered (an empty registry with no hooks and no devices), the built-in
// image's DOS arena, and a CPU whose stack is DGROUP's.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "runtime/calls/calls.h"
#include "runtime/cpu/cpu.h"
#include "runtime/memory/memory.h"

constexpr uint16_t TEST_DGROUP = 0x22DF;
constexpr uint16_t TEST_STACK_TOP = 0x2CBE;

// A fresh machine as above.
void machine_reset();

// A CPU with SS = DS = ES = DGROUP, SP at the stack top, IF = 1.
CpuState fresh_cpu();

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine_reset();
        cpu = fresh_cpu();
    }
    CpuState cpu{};
};

// Registers a test double at a load-relative guest address.
inline void register_double(uint16_t rel_seg, uint16_t off, GuestRoutine routine, const char* name = "double",
                            uint32_t flags = 0) {
    far_register(rel_seg, off, routine, name, flags);
}

// Calls the routine registered at a load-relative address the way the host
// does, with a recognisable return address.
inline void call_guest(CpuState* cpu, uint16_t rel_seg, uint16_t off) {
    far_call(cpu, uint16_t(rel_seg + load_segment), off, 0xF000, 0xFFF0);
}

// Sets the blitter module's clip window (x1 and y1 exclusive).
void set_clip_window(int16_t x0, int16_t x1, int16_t y0, int16_t y1);

// Pushes word arguments right to left, so that args[0] ends up lowest.
void push_args(CpuState* cpu, std::initializer_list<uint16_t> args);

// How often `what` occurs in `text` (overlapping occurrences count).
size_t count_of(const std::string& text, const std::string& what);

// A temporary folder removed when the object goes away (kept, and named on
// stderr, when the environment sets VAK_KEEP_TEMP).
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
