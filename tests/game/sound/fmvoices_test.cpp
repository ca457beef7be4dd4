// The FM driver's voice layer measured on the OPL register writes that
// reach the port layer's ring: slot register values from the shadow,
// the register offsets of each voice in both modes, the drum bits of
// register BD, instruments, volume scaling, note on and off, and one run
// through the real mixer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "game/routines.h"
#include "image/builtin_image.h"
#include "image/game_data.h"
#include "runtime/audio/opl.h"
#include "runtime/calls/recomp.h"
#include "support/machine.h"
#include "support/measure.h"
#include "support/processes.h"

namespace {

namespace dg = gd::dg;
namespace sp = gd::slot_params;

constexpr uint16_t FM = 0x1265;

// Calls of the driver's lower layers that the doubles saw, in order; each
// with the number of register writes queued before it.
struct Call {
    char what;  // 'B' register BD, '8' register 08, 'R' retune
    uint16_t arg;
    uint32_t ring_pos;
    bool operator==(const Call&) const = default;
};
std::vector<Call> calls;

uint8_t dg8(uint16_t off) { return mem_read8(TEST_DGROUP, off); }
void set_dg8(uint16_t off, uint8_t v) { mem_write8(TEST_DGROUP, off, v); }

void out_reg(unsigned reg, unsigned value) {
    port_out8(0x388, uint8_t(reg));
    port_out8(0x389, uint8_t(value));
}

// The register write: index to 388h, data to 389h.
void reg_write_double(CpuState* cpu) {
    out_reg(recomp::arg(cpu, 0), recomp::arg(cpu, 1));
    recomp::retf(cpu);
}
// Register BD from the mode and the drum bits (tremolo and vibrato depth
// stay off in these tests).
void write_bd_double(CpuState* cpu) {
    calls.push_back({'B', 0, opl_ring_head.load()});
    out_reg(0xBD, (dg8(dg::percussive_mode) ? 0x20 : 0) | dg8(dg::drum_bits));
    recomp::retf(cpu);
}
void write_08_double(CpuState* cpu) {
    calls.push_back({'8', 0, opl_ring_head.load()});
    out_reg(0x08, 0);
    recomp::retf(cpu);
}
// Retune: the channel's note (MIDI note - 12) at its equal-tempered pitch,
// keyed with its key-on byte; the B0 value goes to the shadow.
void retune_double(CpuState* cpu) {
    const uint16_t ch = recomp::arg(cpu, 0);
    calls.push_back({'R', ch, opl_ring_head.load()});
    const double hz = 440.0 * std::pow(2.0, (dg8(uint16_t(dg::fm_note + ch)) + 12 - 69) / 12.0);
    int block = 0, fnum = 0;
    while ((fnum = int(std::lround(hz * (1 << (20 - block)) / 49716.0))) > 1023) ++block;
    const uint8_t b0 = uint8_t(dg8(uint16_t(dg::fm_key_on + ch)) | block << 2 | fnum >> 8);
    out_reg(0xA0 + ch, fnum & 0xFF);
    out_reg(0xB0 + ch, b0);
    set_dg8(uint16_t(dg::opl_b0_shadow + ch), b0);
    recomp::retf(cpu);
}

using Writes = std::vector<std::pair<int, int>>;  // (register, value)

Writes ring_writes(uint32_t from = 0) {
    Writes w;
    for (uint32_t i = opl_ring_tail.load() + from; i != opl_ring_head.load(); ++i) {
        const uint32_t e = opl_ring[i % OPL_RING_SIZE];
        w.push_back({int(e >> 8), int(e & 0xFF)});
    }
    return w;
}

// The chip's register offset of each slot, and which slots are carriers.
constexpr uint8_t SLOT_OFFSET[18] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x09, 0x0A,
                                     0x0B, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
// The voice that each slot plays, by mode.
constexpr int VOICE_MELODIC[18] = {0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 6, 7, 8};
constexpr int VOICE_PERCUSSIVE[18] = {0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 10, 8, 6, 7, 9};
bool is_carrier(int slot) { return (SLOT_OFFSET[slot] % 8) >= 3; }

// The default instrument rows as the driver documents them (KSL..CON).
constexpr uint8_t DEFAULT_ROW[8][13] = {
    {1, 1, 3, 15, 5, 0, 1, 3, 15, 0, 0, 0, 1},  {0, 1, 1, 15, 7, 0, 2, 4, 0, 0, 0, 1, 0},
    {0, 0, 0, 10, 4, 0, 8, 12, 11, 0, 0, 0, 1}, {0, 0, 0, 13, 4, 0, 6, 15, 0, 0, 0, 0, 1},
    {0, 12, 0, 15, 11, 0, 8, 5, 0, 0, 0, 0, 0}, {0, 4, 0, 15, 11, 0, 7, 5, 0, 0, 0, 0, 0},
    {0, 1, 0, 15, 11, 0, 5, 5, 0, 0, 0, 0, 0},  {0, 1, 0, 15, 11, 0, 7, 5, 0, 0, 0, 0, 0},
};

struct Row {
    uint8_t f[14];
};

class FmVoicesTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        calls.clear();
        register_double(0x1255, 0x0002, reg_write_double, "opl write");
        register_double(FM, 0x0B5E, write_bd_double, "write BD");
        register_double(FM, 0x093F, write_08_double, "write 08");
        register_double(FM, 0x0C1B, retune_double, "retune");
        // The doubles above come first: the first registration of an address holds.
        std::memcpy(guest_mem + uint32_t(load_segment) * 16, builtin_image(), BUILTIN_IMAGE_BYTES);
        register_recompiled();
        set_mode(false);
        for (int v = 0; v < 11; ++v) set_dg8(uint16_t(dg::fm_volume + v), 0x7F);
        mem_write16(TEST_DGROUP, dg::wave_select_enable, 0x20);
    }
    void set_mode(bool percussive) {
        set_dg8(dg::percussive_mode, percussive);
        mem_write16(TEST_DGROUP, dg::fm_voice_count, percussive ? 11 : 9);
    }
    // Calls a routine of the driver with word arguments; the stack comes
    // back balanced.
    void run(uint16_t off, std::initializer_list<uint16_t> args) {
        const uint16_t sp = cpu.SP;
        push_args(&cpu, args);
        call_guest(&cpu, FM, off);
        cpu.SP = uint16_t(cpu.SP + 2 * args.size());
        ASSERT_EQ(cpu.SP, sp);
    }
    void set_row(int slot, const Row& r) {
        for (int i = 0; i < 14; ++i) set_dg8(uint16_t(gd::slot_params_row(slot) + i), r.f[i]);
    }
    Row row(int slot) {
        Row r{};
        for (int i = 0; i < 14; ++i) r.f[i] = dg8(uint16_t(gd::slot_params_row(slot) + i));
        return r;
    }
    // Register values of a slot computed from its row.
    int reg20(const Row& r) {
        return (r.f[sp::am] ? 0x80 : 0) | (r.f[sp::vib] ? 0x40 : 0) | (r.f[sp::eg] ? 0x20 : 0) |
               (r.f[sp::ksr] ? 0x10 : 0) | (r.f[sp::multi] & 15);
    }
    int reg40(const Row& r, bool scaled, int volume) {
        int a = 63 - (r.f[sp::tl] & 63);
        if (scaled) a = (volume * a + 0x40) >> 7;
        return (r.f[sp::ksl] << 6 | (63 - a)) & 0xFF;
    }
    Writes slot_writes(int slot, const Row& r, bool scaled, int volume, int channel) {
        const int o = SLOT_OFFSET[slot];
        Writes w = {{0x40 + o, reg40(r, scaled, volume)}};
        if (!is_carrier(slot)) w.push_back({0xC0 + channel, (r.f[sp::fb] << 1 | (r.f[sp::con] ? 0 : 1)) & 0xFF});
        w.push_back({0x60 + o, (r.f[sp::ar] << 4 | (r.f[sp::dr] & 15)) & 0xFF});
        w.push_back({0x80 + o, (r.f[sp::sl] << 4 | (r.f[sp::rr] & 15)) & 0xFF});
        w.push_back({0x20 + o, reg20(r)});
        w.push_back({0xE0 + o, r.f[sp::wave] & 3});
        return w;
    }
};

TEST_F(FmVoicesTest, SlotRegistersComeFromTheShadowRow) {
    struct Case {
        int slot;
        bool percussive;
        int volume;   // of the voice the slot plays
        bool scaled;  // whether the level follows the volume
        int channel;  // of register C0
        Row r;
    } cases[] = {
        // a carrier is scaled; register C0 is left alone
        {3, false, 100, true, 0, {{2, 9, 5, 12, 6, 1, 3, 7, 20, 1, 0, 1, 1, 2}}},
        // a modulator that modulates keeps its level
        {7, false, 40, false, 4, {{3, 18, 7, 15, 15, 0, 0x1F, 0x2E, 0x45, 0, 1, 0, 1, 7}}},
        // an additive modulator is scaled and sets C0 bit 0
        {14, false, 64, true, 8, {{0, 2, 6, 1, 2, 1, 1, 1, 0, 1, 1, 1, 0, 1}}},
        // the bass drum's modulator (voice 6) keeps its level in percussive mode
        {12, true, 10, false, 6, {{1, 0, 0, 10, 4, 0, 8, 12, 11, 0, 0, 0, 1, 0}}},
        // the hi-hat's single slot (voice 10, channel 7's C0) is scaled even with CON set
        {13, true, 30, true, 7, {{0, 1, 4, 15, 11, 1, 7, 5, 9, 0, 0, 0, 1, 3}}},
        // the snare's carrier slot plays voice 7
        {16, true, 0, true, 7, {{0, 12, 0, 15, 11, 0, 8, 5, 0, 0, 0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot);
        opl_ring_reset();
        calls.clear();
        set_mode(c.percussive);
        set_row(c.slot, c.r);
        const int voice = (c.percussive ? VOICE_PERCUSSIVE : VOICE_MELODIC)[c.slot];
        set_dg8(uint16_t(dg::fm_volume + voice), uint8_t(c.volume));
        run(0x07FD, {uint16_t(c.slot)});
        // BD and 08 first, then the slot's own registers
        EXPECT_EQ(calls, (std::vector<Call>{{'B', 0, 0}, {'8', 0, 1}}));
        Writes want = {{0xBD, c.percussive ? 0x20 : 0}, {0x08, 0}};
        for (auto w : slot_writes(c.slot, c.r, c.scaled, c.volume, c.channel)) want.push_back(w);
        EXPECT_EQ(ring_writes(), want);
    }
    // Without wave select the E0 register gets 0 whatever the row holds.
    opl_ring_reset();
    mem_write16(TEST_DGROUP, dg::wave_select_enable, 0);
    set_row(5, {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}});
    run(0x0BCD, {5});
    EXPECT_EQ(ring_writes(), (Writes{{0xE5, 0}}));
}

TEST_F(FmVoicesTest, VolumeReachesTheSlotsOfEachVoiceInBothModes) {
    // Operator 1 and 2 of each voice, as chip registers 40h + offset.
    struct Case {
        bool percussive;
        int voice;
        Writes regs;  // register, without the value
    } cases[] = {
        {false, 0, {{0x40, 0}, {0x43, 0}}},
        {false, 2, {{0x42, 0}, {0x45, 0}}},
        {false, 3, {{0x48, 0}, {0x4B, 0}}},
        {false, 5, {{0x4A, 0}, {0x4D, 0}}},
        {false, 6, {{0x50, 0}, {0x53, 0}}},
        {false, 7, {{0x51, 0}, {0x54, 0}}},
        {false, 8, {{0x52, 0}, {0x55, 0}}},
        {false, 9, {}},
        {false, 10, {}},
        {true, 4, {{0x49, 0}, {0x4C, 0}}},
        {true, 6, {{0x50, 0}, {0x53, 0}}},
        {true, 7, {{0x54, 0}}},
        {true, 8, {{0x52, 0}}},
        {true, 9, {{0x55, 0}}},
        {true, 10, {{0x51, 0}}},
        {true, 11, {}},
        {true, 0xFFFF, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.percussive ? "percussive" : "melodic") << " voice " << c.voice);
        SetUp();
        set_mode(c.percussive);
        run(0x0568, {});
        opl_ring_reset();
        run(0x02FF, {uint16_t(c.voice), 0});
        Writes got = ring_writes();
        for (auto& w : got) w.second = 0;
        EXPECT_EQ(got, c.regs);
        if (c.regs.empty()) {
            for (int v = 0; v < 11; ++v) EXPECT_EQ(dg8(uint16_t(dg::fm_volume + v)), 0x7F);
        } else {
            EXPECT_EQ(dg8(uint16_t(dg::fm_volume + c.voice)), 0);
        }
    }
}

TEST_F(FmVoicesTest, VolumeScalesTheLevelOfSoundingSlots) {
    run(0x0568, {});
    struct Case {
        uint16_t volume;
        int stored;
        int modulator, carrier;  // registers 40h and 43h with the default instrument
    } cases[] = {
        {0x7F, 0x7F, 0x4F, 0x00},
        {0, 0, 0x4F, 0x3F},
        {64, 64, 0x4F, 63 - ((64 * 63 + 0x40) >> 7)},  // 31
        {1, 1, 0x4F, 63 - ((1 * 63 + 0x40) >> 7)},     // 62
        {200, 0x7F, 0x4F, 0x00},                       // clamped
        {0x8000, 0x7F, 0x4F, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        opl_ring_reset();
        run(0x02FF, {0, c.volume});
        EXPECT_EQ(dg8(dg::fm_volume), c.stored);
        EXPECT_EQ(ring_writes(), (Writes{{0x40, c.modulator}, {0x43, c.carrier}}));
    }
    // An additive instrument scales both; the key scale level stays on top.
    Row add = {{2, 1, 0, 15, 0, 1, 0, 5, 10, 0, 0, 0, 0, 0}};
    set_row(0, add);
    add.f[sp::tl] = 0x40 | 5;  // only the low six bits count
    set_row(3, add);
    opl_ring_reset();
    run(0x02FF, {0, 100});
    EXPECT_EQ(ring_writes(),
              (Writes{{0x40, 0x80 | (63 - ((100 * 53 + 0x40) >> 7))}, {0x43, 0x80 | (63 - ((100 * 58 + 0x40) >> 7))}}));
}

TEST_F(FmVoicesTest, DefaultInstrumentsForEachMode) {
    for (bool percussive : {false, true}) {
        SCOPED_TRACE(percussive ? "percussive" : "melodic");
        opl_ring_reset();
        calls.clear();
        set_mode(percussive);
        run(0x0568, {});
        // Every slot ends with its row; the drums replace six of them.
        int want_row[18];
        for (int s = 0; s < 18; ++s) want_row[s] = is_carrier(s) ? 1 : 0;
        if (percussive) {
            const int drum_rows[][2] = {{12, 2}, {15, 3}, {16, 4}, {14, 5}, {17, 6}, {13, 7}};
            for (auto [slot, r] : drum_rows) want_row[slot] = r;
        }
        for (int s = 0; s < 18; ++s) {
            SCOPED_TRACE(s);
            Row r = row(s);
            for (int i = 0; i < 13; ++i) EXPECT_EQ(r.f[i], DEFAULT_ROW[want_row[s]][i]) << "field " << i;
            EXPECT_EQ(r.f[sp::wave], 0);
        }
        // One full slot write (BD, 08 and the slot's registers) per load.
        const size_t loads = percussive ? 24 : 18;
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const Call& c) { return c.what == 'B'; }), loads);
        const Writes all = ring_writes();
        const size_t modulator_loads = percussive ? 12 : 9;
        EXPECT_EQ(all.size(), loads * 7 + modulator_loads) << "BD, 08 and five registers a slot, C0 for modulators";
        // The first slot as the chip sees it.
        EXPECT_EQ(Writes(all.begin() + 2, all.begin() + 8),
                  (Writes{{0x40, 0x4F}, {0xC0, 0x06}, {0x60, 0xF1}, {0x80, 0x53}, {0x20, 0x01}, {0xE0, 0}}));
        // The last write of each register wins: check the carrier of voice 0.
        std::map<int, int> last;
        for (auto [reg, v] : all) last[reg] = v;
        EXPECT_EQ(last[0x43], 0x00);
        EXPECT_EQ(last[0x63], 0xF2);
        EXPECT_EQ(last[0x83], 0x74);
        EXPECT_EQ(last[0x23], 0x11);
        if (percussive) {
            EXPECT_EQ(last[0x50], 0x0B) << "bass drum modulator keeps its level";
            EXPECT_EQ(last[0xC6], 0x00);
            EXPECT_EQ(last[0x34], 0x0C) << "snare multiplier";
            EXPECT_EQ(last[0x51], 0x00) << "hi-hat at full volume";
            EXPECT_EQ(last[0xC7], 0x01) << "the hi-hat row rewrites channel 7's connection last";
        }
    }
}

TEST_F(FmVoicesTest, TimbreLoadsTheSlotsOfTheVoice) {
    // 28 words with high bytes that must be dropped.
    constexpr uint16_t TIMBRE = 0x0400;
    uint16_t words[28];
    for (int i = 0; i < 28; ++i) words[i] = uint16_t(0xA500 + (i * 5 + 1) % 16);
    words[26] = 0x1206;  // wave 2 after the mask
    words[27] = 0x0003;
    auto expected_row = [&](int first, int wave_word) {
        Row r{};
        for (int i = 0; i < 13; ++i) r.f[i] = uint8_t(words[first + i]);
        r.f[sp::wave] = words[wave_word] & 3;
        return r;
    };
    struct Case {
        bool percussive;
        int voice;
        int op1, op2;  // slots, -1 none
        int channel;
    } cases[] = {
        {false, 3, 6, 9, 3},   {false, 8, 14, 17, 8},
        {true, 6, 12, 15, 6},  {true, 7, 16, -1, 7},   // snare: words 13..25 and 27 unused
        {true, 10, 13, -1, 7}, {false, 9, -1, -1, 0},  // beyond the melodic voices
        {true, 11, -1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.percussive ? "percussive" : "melodic") << " voice " << c.voice);
        SetUp();
        for (int i = 0; i < 28; ++i) mem_write16(0x3000, uint16_t(TIMBRE + 2 * i), words[i]);
        set_mode(c.percussive);
        run(0x0568, {});
        Row before[18];
        for (int s = 0; s < 18; ++s) before[s] = row(s);
        opl_ring_reset();
        run(0x022C, {uint16_t(c.voice), TIMBRE, 0x3000});
        Writes want;
        for (int s = 0; s < 18; ++s) {
            SCOPED_TRACE(s);
            Row w = s == c.op1 ? expected_row(0, 26) : s == c.op2 ? expected_row(13, 27) : before[s];
            EXPECT_EQ(0, std::memcmp(row(s).f, w.f, 14));
        }
        if (c.op1 >= 0) {
            const Row r1 = expected_row(0, 26);
            const bool perc_drum = c.percussive && c.voice > 6;
            want = {{0xBD, c.percussive ? 0x20 : 0}, {0x08, 0}};
            for (auto w : slot_writes(c.op1, r1, is_carrier(c.op1) || r1.f[sp::con] == 0 || perc_drum, 0x7F, c.channel))
                want.push_back(w);
            if (c.op2 >= 0) {
                want.push_back({0xBD, c.percussive ? 0x20 : 0});
                want.push_back({0x08, 0});
                for (auto w : slot_writes(c.op2, expected_row(13, 27), true, 0x7F, c.channel)) want.push_back(w);
            }
        }
        EXPECT_EQ(ring_writes(), want);
    }
}

TEST_F(FmVoicesTest, BytesAreWidenedIntoARow) {
    const uint8_t src[13] = {3, 0x1F, 7, 0xFF, 1, 2, 3, 4, 63, 0, 1, 0, 1};
    for (int i = 0; i < 13; ++i) mem_write8(0x3000, uint16_t(0x10 + i), src[i]);
    run(0x0702, {17, 0x10, 0x3000, 0x0105});
    Row r = row(17);
    EXPECT_EQ(0, std::memcmp(r.f, src, 13));
    EXPECT_EQ(r.f[sp::wave], 1);
    EXPECT_EQ(ring_writes().back(), std::make_pair(0xF5, 1));
}

TEST_F(FmVoicesTest, OneParameterRewritesItsRegister) {
    // (index, the register base it rewrites; 0xBD and 0x08 the global ones)
    const int base[18] = {0x40, 0x20, 0xC0, 0x60, 0x80, 0x20, 0x60, 0x80, 0x40,
                          0x20, 0x20, 0x20, 0xC0, 0xE0, 0xBD, 0xBD, 0x08, 0xBD};
    const int slot = 7;  // offset 09h, channel 4
    for (int index = 0; index < 20; ++index) {
        SCOPED_TRACE(index);
        SetUp();
        run(0x0568, {});
        const Row next = row(slot + 1);
        opl_ring_reset();
        run(0x065A, {uint16_t(slot), uint16_t(index), 0x0102});
        const Writes got = ring_writes();
        if (index > 17) {
            EXPECT_TRUE(got.empty());
        } else if (base[index] == 0xBD || base[index] == 0x08) {
            EXPECT_EQ(got, (Writes{{base[index], 0}}));
        } else {
            ASSERT_EQ(got.size(), 1u);
            const int reg = base[index] == 0xC0 ? 0xC4 : base[index] + 0x09;
            EXPECT_EQ(got[0].first, reg);
            const Row r = row(slot);
            EXPECT_EQ(r.f[index], 2);
            const int value = base[index] == 0x40   ? reg40(r, false, 0x7F)
                              : base[index] == 0x20 ? reg20(r)
                              : base[index] == 0x60 ? (r.f[sp::ar] << 4 | (r.f[sp::dr] & 15)) & 0xFF
                              : base[index] == 0x80 ? (r.f[sp::sl] << 4 | (r.f[sp::rr] & 15)) & 0xFF
                              : base[index] == 0xE0 ? (r.f[sp::wave] & 3)
                                                    : (r.f[sp::fb] << 1 | (r.f[sp::con] ? 0 : 1)) & 0xFF;
            EXPECT_EQ(got[0].second, value);
        }
        // Global indices have no byte in the row: the next slot's row stays.
        EXPECT_EQ(0, std::memcmp(row(slot + 1).f, next.f, 14));
    }
}

TEST_F(FmVoicesTest, NoteOnAndOffOfMelodicVoices) {
    struct Case {
        bool percussive;
        uint16_t voice, note;
        int stored;  // -1: ignored
    } cases[] = {
        {false, 0, 60, 48}, {false, 8, 69, 57}, {false, 3, 5, 0},    {false, 2, 0xFFF0, 0},
        {true, 5, 72, 60},  {false, 9, 60, -1}, {false, 10, 60, -1}, {true, 11, 60, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.percussive ? "percussive" : "melodic") << " voice " << c.voice);
        SetUp();
        set_mode(c.percussive);
        run(0x0400, {c.voice, c.note});
        if (c.stored < 0) {
            EXPECT_TRUE(calls.empty());
            EXPECT_TRUE(ring_writes().empty());
            run(0x04DF, {c.voice});
            EXPECT_TRUE(ring_writes().empty());
            continue;
        }
        EXPECT_EQ(dg8(uint16_t(dg::fm_note + c.voice)), c.stored);
        EXPECT_EQ(dg8(uint16_t(dg::fm_key_on + c.voice)), 0x20);
        EXPECT_EQ(calls, (std::vector<Call>{{'R', c.voice, 0}}));
        const uint8_t keyed = dg8(uint16_t(dg::opl_b0_shadow + c.voice));
        ASSERT_TRUE(keyed & 0x20);
        opl_ring_reset();
        run(0x04DF, {c.voice});
        // The same block and F-number, key bit clear.
        EXPECT_EQ(ring_writes(), (Writes{{0xB0 + c.voice, keyed & ~0x20}}));
        EXPECT_EQ(dg8(uint16_t(dg::opl_b0_shadow + c.voice)), keyed & ~0x20);
        EXPECT_EQ(dg8(uint16_t(dg::fm_key_on + c.voice)), 0);
    }
}

TEST_F(FmVoicesTest, DrumsKeyTheirBitsInRegisterBD) {
    set_mode(true);
    struct Step {
        bool on;
        uint16_t voice, note;
        int bd;                    // register BD written afterwards
        std::vector<int> retuned;  // channels, in order
        int note6, note7, note8;
    } steps[] = {
        {true, 9, 60, 0x22, {}, 0, 0, 0},     {true, 8, 48, 0x26, {8, 7}, 0, 43, 36},
        {true, 8, 48, 0x26, {}, 0, 43, 36},  // same note: only the bit
        {true, 6, 36, 0x36, {6}, 24, 43, 36}, {true, 7, 99, 0x3E, {}, 24, 43, 36},
        {true, 10, 99, 0x3F, {}, 24, 43, 36}, {false, 9, 0, 0x3D, {}, 24, 43, 36},
        {false, 6, 0, 0x2D, {}, 24, 43, 36},  {true, 8, 50, 0x2D, {8, 7}, 24, 45, 38},
        {false, 7, 0, 0x25, {}, 24, 45, 38},  {false, 8, 0, 0x21, {}, 24, 45, 38},
        {false, 10, 0, 0x20, {}, 24, 45, 38},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << (s.on ? "on " : "off ") << s.voice);
        opl_ring_reset();
        calls.clear();
        if (s.on)
            run(0x0400, {s.voice, s.note});
        else
            run(0x04DF, {s.voice});
        std::vector<int> retuned;
        for (const Call& c : calls)
            if (c.what == 'R') retuned.push_back(c.arg);
        EXPECT_EQ(retuned, s.retuned);
        EXPECT_EQ(calls.back().what, 'B') << "register BD last";
        EXPECT_EQ(ring_writes().back(), std::make_pair(0xBD, s.bd));
        EXPECT_EQ(dg8(dg::drum_bits), s.bd & 0x1F);
        EXPECT_EQ(dg8(uint16_t(dg::fm_note + 6)), s.note6);
        EXPECT_EQ(dg8(uint16_t(dg::fm_note + 7)), s.note7);
        EXPECT_EQ(dg8(uint16_t(dg::fm_note + 8)), s.note8);
        EXPECT_EQ(dg8(uint16_t(dg::fm_key_on + 6)), 0) << "drums never set a key-on byte";
    }
}

// The real mixer: an instrument, a note, the volume and the key-off.
TEST_F(FmVoicesTest, KeyedVoiceSoundsAtItsPitchThroughTheMixer) {
    constexpr int RATE = 44100;
    ASSERT_EQ(audio_init(RATE, false), 0);
    run(0x0568, {});
    // A sine: a silent additive modulator and a sustaining carrier.
    const uint16_t sine[28] = {0, 1, 0, 15, 0, 1, 0, 0, 63, 0, 0, 0, 0, 0, 1, 0, 15, 0, 1, 0, 5, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 28; ++i) mem_write16(0x3000, uint16_t(2 * i), sine[i]);
    run(0x022C, {4, 0, 0x3000});
    run(0x0400, {4, 69});  // A4
    auto left = [](const Frames& f) { return channel(f, 0, RATE / 20); };
    const Frames keyed = mix_frames(RATE / 2);
    EXPECT_NEAR(pitch_hz(left(keyed), RATE), 440.0, 1.0);
    const double loud = rms(left(keyed));
    EXPECT_GT(loud, 1000.0);

    // Volume 96 leaves 47 of the 63 steps: level 16, 0.75 dB a step.
    run(0x02FF, {4, 96});
    const double softer = rms(left(mix_frames(RATE / 2)));
    EXPECT_NEAR(softer / loud, std::pow(10.0, -16 * 0.75 / 20), 0.03);

    run(0x02FF, {4, 0x7F});
    mix_frames(RATE / 10);
    run(0x04DF, {4});
    mix_frames(RATE);
    EXPECT_LT(rms(channel(mix_frames(RATE / 4), 0)), loud / 100) << "keyed off, the note dies away";

    // Sox agrees on the pitch of a rendered note.
    TempDir dir;
    run(0x0400, {4, 81});  // A5
    const Frames f = mix_frames(RATE / 2);
    const std::string raw = dir.file("note.raw");
    FILE* out = std::fopen(raw.c_str(), "wb");
    ASSERT_TRUE(out);
    std::fwrite(f.data(), sizeof(int16_t), f.size(), out);
    std::fclose(out);
    const std::string stat =
        run_command("sox -t raw -r 44100 -e signed -b 16 -c 2 " + raw + " -n remix 1 trim 0.05 stat 2>&1");
    const size_t at = stat.find("Rough   frequency:");
    ASSERT_NE(at, std::string::npos) << stat;
    EXPECT_NEAR(std::atof(stat.c_str() + at + 18), 880.0, 10.0);
}

}  // namespace
