// A machine for the FM driver's routines: the built-in image in guest
// memory, the driver's routines registered, the C library's inp, by
// default a recording double for the default-slot loader, and the OPL ring read
// back as (register, value) pairs. Also the pitch reference that the
// tests compute from the chip's clock and equal temperament.
#pragma once
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "game/routines.h"
#include "image/builtin_image.h"
#include "image/game_data.h"
#include "runtime/audio/opl.h"
#include "runtime/clib/clib.h"
#include "support/machine.h"

using RegWrite = std::pair<uint16_t, uint8_t>;
using RegWrites = std::vector<RegWrite>;

// The register offsets of the 18 operator slots, as the voice layer's
// table in the image must hold them.
constexpr uint8_t SLOT_OFFSETS[18] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x09, 0x0A,
                                      0x0B, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15};

// The ring position when the default-slot loader was called, -1 if never.
inline int defaults_loaded_at = -1;
inline int defaults_calls = 0;

class FmDriverTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        std::memcpy(guest_mem + uint32_t(load_segment) * 16, builtin_image(), BUILTIN_IMAGE_BYTES);
        defaults_loaded_at = -1;
        defaults_calls = 0;
        register_doubles();
        clib_register();
        register_recompiled();
    }
    // Doubles that must win over the real routines go here (the registry
    // keeps the first registration of an address). The default-slot
    // loader answers with a note of when it ran.
    virtual void register_doubles() { register_double(0x1265, 0x0568, load_defaults, "f_1265_0568"); }

    static void load_defaults(CpuState* cpu) {
        defaults_loaded_at = int(opl_ring_head.load());
        ++defaults_calls;
        cpu->SP = uint16_t(cpu->SP + 4);
    }

    static uint16_t dg() { return uint16_t(load_segment + gd::DGROUP_REL); }
    static uint16_t fs() { return uint16_t(load_segment + gd::FAR_DATA_REL); }
    static uint8_t dg8(uint16_t off) { return mem_read8(dg(), off); }
    static uint16_t dg16(uint16_t off) { return mem_read16(dg(), off); }
    static uint16_t bend_of(int ch) { return mem_read16(fs(), uint16_t(gd::fd::voice_bend + 2 * ch)); }

    // Calls a routine with word arguments, as the DOS program's callers do,
    // and checks that it kept the registers of the C convention and the
    // stack balance. Returns AX.
    uint16_t call(uint16_t rel_seg, uint16_t off, std::initializer_list<uint16_t> args = {}) {
        cpu.SI = 0x5151;
        cpu.DI = 0xD1D1;
        cpu.BP = 0xB0B0;
        const CpuState before = cpu;
        push_args(&cpu, args);
        call_guest(&cpu, rel_seg, off);
        cpu.SP = uint16_t(cpu.SP + 2 * args.size());
        EXPECT_EQ(cpu.SP, before.SP);
        EXPECT_EQ(cpu.SI, before.SI);
        EXPECT_EQ(cpu.DI, before.DI);
        EXPECT_EQ(cpu.BP, before.BP);
        EXPECT_EQ(cpu.DS, before.DS);
        EXPECT_EQ(cpu.SS, before.SS);
        return cpu.AX;
    }

    void start_port(uint16_t port = 0x388) { mem_write16(dg(), gd::dg::opl_port, port); }

    // Register writes queued since the last take.
    RegWrites take_writes() {
        RegWrites w;
        const uint32_t head = opl_ring_head.load();
        for (uint32_t i = taken; i < head; ++i) {
            const uint32_t e = opl_ring[i & (OPL_RING_SIZE - 1)];
            w.push_back({uint16_t(e >> 8), uint8_t(e)});
        }
        taken = head;
        return w;
    }
    uint32_t taken = 0;
};

// ---- pitch reference -----------------------------------------------------------
constexpr double OPL_CLOCK_HZ = 49716.0;

// Equal temperament: frequency of a (fractional) MIDI note.
inline double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// The F-number table entry for semitone s (0 = C) and sixteenth k of the
// octave of MIDI notes 24..35: F-numbers of 10 bits for the block below,
// or halved for the block above, less 1024; five entries lie one higher.
inline int16_t reference_fnum(int s, int k) {
    const double f = midi_hz(24 + s + k / 16.0) * (1 << 20) / OPL_CLOCK_HZ;
    int v = int(std::lround(f));
    if (v >= 1024) v = int(std::lround(f / 2)) - 1024;
    const bool one_higher =
        (s == 2 && k == 12) || (s == 3 && k == 11) || (s == 4 && (k == 3 || k == 8)) || (s == 8 && k == 8);
    return int16_t(v + (one_higher ? 1 : 0));
}

// Frequency that registers A0 and B0 ask of the chip.
inline double opl_hz(uint8_t a0, uint8_t b0) {
    const int fnum = a0 | (b0 & 3) << 8, block = (b0 >> 2) & 7;
    return fnum * OPL_CLOCK_HZ / double(1 << (20 - block));
}
