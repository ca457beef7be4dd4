// The FM driver's lowest layer on the emulated ports: register writes in
// the OPL ring, detection by timer 1 on the emulated status and on
// scripted status bytes, the reset sequence and state, and the global
// modes.
#include <gtest/gtest.h>

#include <map>

#include "opl_fm.h"
#include "runtime/calls/native_entries.h"
#include "runtime/pc/ports.h"

namespace {

using namespace gd::dg;

using OplDriver = FmDriverTest;

TEST_F(OplDriver, RegisterWriteTakesLowBytesAndNeverPolls) {
    start_port();
    struct Case {
        uint16_t reg, value;
        RegWrite expected;
    } cases[] = {
        {0x20, 0x01, {0x20, 0x01}},
        {0x1A0, 0xFF44, {0xA0, 0x44}},  // high bytes are dropped
        {0xBD, 0x0000, {0xBD, 0x00}},
    };
    for (const Case& c : cases) {
        // The budget goes down at each loop back-edge, so an unchanged value shows that the write
        // ran straight through.
        const int32_t budget = poll_budget;
        call(0x1255, 0x0002, {c.reg, c.value});
        EXPECT_EQ(take_writes(), RegWrites{c.expected});
        EXPECT_EQ(poll_budget, budget) << "no loop, no poll point";
    }
    // Before the driver is started its port is 0: nothing reaches the chip.
    start_port(0);
    call(0x1255, 0x0002, {0x20, 0x01});
    EXPECT_TRUE(take_writes().empty());
}

TEST_F(OplDriver, DetectionFindsTheEmulatedChip) {
    start_port();
    // Detection masks both timers and clears the flags, then loads timer 1 with FF, one tick short
    // of overflow, and starts it with 21. After the delay the overflow must show in the status.
    // The last two writes repeat the first two, to leave the timers masked and the flags down.
    EXPECT_EQ(call(0x1265, 0x0C5A), 1);
    EXPECT_EQ(take_writes(),
              (RegWrites{{0x04, 0x60}, {0x04, 0x80}, {0x02, 0xFF}, {0x04, 0x21}, {0x04, 0x60}, {0x04, 0x80}}));
    EXPECT_EQ(opl_status, 0) << "the flags are reset again";

    // Nothing answers on an unmodelled port: every status read is FF.
    start_port(0x300);
    // FF already has its top three bits set on the first read, where a chip with cleared flags
    // shows none, so the answer is 0.
    EXPECT_EQ(call(0x1265, 0x0C5A), 0);
    EXPECT_TRUE(take_writes().empty());
}

std::vector<uint32_t> poll_sites;
void record_poll(CpuState*, uint32_t image_addr) { poll_sites.push_back(image_addr); }

TEST_F(OplDriver, DetectionDelayIsAPollingLoop) {
    start_port();
    poll_sites.clear();
    poll_hook = record_poll;
    poll_budget = 1000;
    call(0x1265, 0x0C5A);
    // The delay makes 200 status reads, and 1000 - 200 = 800. The budget never runs out, so this
    // run makes no call to the hook.
    EXPECT_EQ(poll_budget, 800) << "one back-edge per delay read";
    // With 150 the budget runs out part way through the 200 reads, which gives the single poll
    // expected next. Its address has to lie inside the detection routine.
    poll_budget = 150;
    call(0x1265, 0x0C5A);
    ASSERT_EQ(poll_sites.size(), 1u);
    EXPECT_GT(poll_sites[0], image_address(0x1265, 0x0C5A));
    EXPECT_LT(poll_sites[0], image_address(0x1265, 0x0D00));
    poll_hook = nullptr;
}

// The status reads through inp, answered from a script: the first read
// is status A, the 202nd status B, the 200 between them a delay.
std::vector<uint16_t> status_ports;
uint8_t status_a, status_b;
// Tells the reads apart by the number of ports logged so far, so status_ports has to be emptied
// before each detection. The delay reads return 5A, whose top bits 010 suit neither status check;
// a routine that judged one of them would fail the found cases.
void scripted_inp(CpuState* cpu) {
    status_ports.push_back(clib_arg16(cpu, 0));
    const size_t n = status_ports.size();
    cpu->AX = n == 1 ? status_a : n == 202 ? status_b : 0x5A;
    cpu->SP = uint16_t(cpu->SP + 4);
}

class OplDetection : public FmDriverTest {
protected:
    void register_doubles() override {
        status_ports.clear();
        register_double(native::inp.seg, native::inp.off, scripted_inp, "inp");
    }
};

TEST_F(OplDetection, ResultDependsOnTheTopThreeStatusBits) {
    // A chip is found when the first status has its top three bits clear and the second has them
    // at 110, the interrupt and timer 1 flags. E0 fails because the timer 2 flag is up too, and 80
    // or 40 because one of the two is missing.
    struct Case {
        uint8_t a, b;
        uint16_t found;
    } cases[] = {
        {0x00, 0xC0, 1}, {0x1F, 0xDF, 1},  // the low five bits do not count
        {0x20, 0xC0, 0}, {0x80, 0xC0, 0},  // a flag already up before the timer ran
        {0x00, 0x80, 0}, {0x00, 0x40, 0}, {0x00, 0xE0, 0}, {0x00, 0xA0, 0}, {0xFF, 0xFF, 0},
    };
    start_port(0x388);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << int(c.a) << " then " << int(c.b));
        status_ports.clear();
        status_a = c.a;
        status_b = c.b;
        EXPECT_EQ(call(0x1265, 0x0C5A), c.found);
        // One read for the first status, 200 for the delay and one for the second status.
        ASSERT_EQ(status_ports.size(), 202u);
        for (uint16_t p : status_ports) ASSERT_EQ(p, 0x388);
    }
}

// Everything that the reset leaves behind, from any earlier state.
void expect_reset_state(uint16_t port) {
    const uint16_t dg = uint16_t(load_segment + gd::DGROUP_REL);
    const uint16_t fs = uint16_t(load_segment + gd::FAR_DATA_REL);
    EXPECT_EQ(mem_read16(dg, opl_port), port);
    for (int ch = 0; ch < 9; ++ch) {
        // Bends are words, two bytes per channel, in the far data segment, while the key and note
        // bytes are in DGROUP. 2000 is the centre of the 14-bit bend range.
        EXPECT_EQ(mem_read16(fs, uint16_t(gd::fd::voice_bend + 2 * ch)), 0x2000) << ch;
        EXPECT_EQ(mem_read8(dg, uint16_t(fm_key_on + ch)), 0) << ch;
        EXPECT_EQ(mem_read8(dg, uint16_t(fm_note + ch)), 0) << ch;
    }
    // Eleven volumes are reset although nine voices are in use, because percussive mode raises the
    // count to eleven.
    for (int v = 0; v < 11; ++v) EXPECT_EQ(mem_read8(dg, uint16_t(fm_volume + v)), 0x7F) << v;
    EXPECT_EQ(mem_read8(dg, percussive_mode), 0);
    EXPECT_EQ(mem_read16(dg, fm_voice_count), 9);
    EXPECT_EQ(mem_read8(dg, drum_bits), 0);
    EXPECT_EQ(mem_read8(dg, am_depth), 0);
    EXPECT_EQ(mem_read8(dg, vib_depth), 0);
    EXPECT_EQ(mem_read8(dg, note_select), 0);
    EXPECT_EQ(mem_read16(dg, bend_range), 1);
    EXPECT_EQ(mem_read16(dg, wave_select_enable), 0x20);
}

// A driver state far from the reset's: percussive, bent, keyed, quiet.
void scramble_state() {
    const uint16_t dg = uint16_t(load_segment + gd::DGROUP_REL);
    const uint16_t fs = uint16_t(load_segment + gd::FAR_DATA_REL);
    for (int ch = 0; ch < 9; ++ch) {
        // Channel 8 ends up with bend 800 and note 48. The percussive mode test relies on both to
        // show that a channel was left alone.
        mem_write16(fs, uint16_t(gd::fd::voice_bend + 2 * ch), uint16_t(0x100 * ch));
        mem_write8(dg, uint16_t(fm_key_on + ch), 0x20);
        mem_write8(dg, uint16_t(fm_note + ch), uint8_t(40 + ch));
    }
    for (int v = 0; v < 11; ++v) mem_write8(dg, uint16_t(fm_volume + v), uint8_t(v));
    // The nonzero depths outlast the first part of the reset, and its first write to BD shows
    // them.
    for (uint16_t off : {percussive_mode, drum_bits, am_depth, vib_depth, note_select}) mem_write8(dg, off, 0x11);
    mem_write16(dg, fm_voice_count, 11);
    mem_write16(dg, bend_range, 7);
    mem_write16(dg, wave_select_enable, 0);
}

TEST_F(OplDriver, ResetWritesEveryRegisterThenTheModes) {
    start_port();
    scramble_state();
    call(0x1265, 0x0038);
    const RegWrites w = take_writes();

    RegWrites expected;
    // The sweep covers 01 to F5 without gaps, 245 writes, including addresses that belong to no
    // operator.
    for (uint16_t r = 0x01; r <= 0xF5; ++r) expected.push_back({r, 0});
    expected.push_back({0x04, 0x06});
    const size_t defaults_at = expected.size();
    // The mode and drum bits are already cleared here, but both depths still hold the scrambled
    // 11, which gives 80 + 40 = C0. The next write follows once the depths are zero too.
    expected.push_back({0xBD, 0xC0});  // melodic mode, the old depths still on
    expected.push_back({0xBD, 0x00});  // depths off
    expected.push_back({0x08, 0x00});
    for (uint8_t off : SLOT_OFFSETS) expected.push_back({uint16_t(0xE0 + off), 0});
    expected.push_back({0x01, 0x20});
    EXPECT_EQ(w, expected);
    EXPECT_EQ(defaults_calls, 1);
    // The loader's double notes how many writes came before it: 245 from the sweep and one to
    // register 04, so 246.
    EXPECT_EQ(defaults_loaded_at, int(defaults_at)) << "slot defaults between the timer write and BD";
    expect_reset_state(0x388);
}

TEST_F(OplDriver, StartUpDetectsThenResetsEvenWithoutAChip) {
    for (uint16_t port : {0x388, 0x300}) {
        SCOPED_TRACE(port);
        scramble_state();
        // The counter runs on across calls, so it is zeroed for each port to show that one
        // start-up loads the defaults once.
        defaults_calls = 0;
        EXPECT_EQ(call(0x1265, 0x000E, {port}), port == 0x388 ? 1 : 0);
        EXPECT_EQ(defaults_calls, 1);
        // The port is stored and the state reset even where detection returned 0; just the
        // register writes fail to arrive.
        expect_reset_state(port);
        const RegWrites w = take_writes();
        if (port == 0x388) {
            // Detection's six writes, then the reset's.
            ASSERT_GT(w.size(), 7u);
            EXPECT_EQ(w[5], (RegWrite{0x04, 0x80}));
            EXPECT_EQ(w[6], (RegWrite{0x01, 0x00}));
            EXPECT_EQ(w.back(), (RegWrite{0x01, 0x20}));
        } else {
            EXPECT_TRUE(w.empty());
        }
    }
}

// The reset with the voice layer's own default-slot loader: the chip
// ends with the default melodic instrument on every voice.
class OplStartUp : public FmDriverTest {
protected:
    void register_doubles() override {}
};

TEST_F(OplStartUp, LeavesTheDefaultMelodicVoices) {
    ASSERT_EQ(call(0x1265, 0x000E, {0x388}), 1);
    std::map<uint16_t, uint8_t> chip;
    // Later writes replace earlier ones, so the map holds what the chip is left with, whatever the
    // order of the writes.
    for (auto [reg, value] : take_writes()) chip[reg] = value;
    for (int ch = 0; ch < 9; ++ch) {
        SCOPED_TRACE(ch);
        // The slot table runs in groups of six, three modulators and then their three carriers.
        // Channel 4 takes entry 1 * 6 + 1 = 7, and its carrier's offset is three higher.
        const uint8_t mod = SLOT_OFFSETS[ch / 3 * 6 + ch % 3], car = uint8_t(mod + 3);
        // Modulator: KSL 1, TL 15, FB 3 with the operators in series.
        EXPECT_EQ(chip[0x20 + mod], 0x01);
        // The level register keeps KSL in its top two bits and the attenuation in the lower six:
        // 40 + 0F = 4F.
        EXPECT_EQ(chip[0x40 + mod], 0x4F);
        EXPECT_EQ(chip[0x60 + mod], 0xF1);
        EXPECT_EQ(chip[0x80 + mod], 0x53);
        // Feedback sits above the connection bit, so 3 << 1 gives 06 with the low bit clear for
        // operators in series.
        EXPECT_EQ(chip[0xC0 + ch], 0x06);
        // Carrier at volume 127: TL 0.
        EXPECT_EQ(chip[0x20 + car], 0x11);
        EXPECT_EQ(chip[0x40 + car], 0x00);
        EXPECT_EQ(chip[0x60 + car], 0xF2);
        EXPECT_EQ(chip[0x80 + car], 0x74);
        EXPECT_EQ(chip[0xB0 + ch], 0x00) << "keyed off";
    }
    for (uint16_t r = 0xE0; r <= 0xF5; ++r) EXPECT_EQ(chip[r], 0) << r;
    EXPECT_EQ(chip[0x01], 0x20);
    EXPECT_EQ(chip[0x08], 0x00);
    EXPECT_EQ(chip[0xBD], 0x00);
    expect_reset_state(0x388);
}

TEST_F(OplDriver, PercussiveModeSwitch) {
    struct Case {
        uint16_t on;
        uint8_t mode;
        uint16_t voices;
        bool tunes_drums;
        uint8_t bd;
    } cases[] = {
        {1, 1, 11, true, 0x20},
        {0, 0, 9, false, 0x00},
        {0xFF, 0xFF, 11, true, 0x20},
        {0x0100, 0, 11, true, 0x00},  // nonzero, but the mode byte is its low byte
    };
    start_port();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on);
        scramble_state();
        // The depths share register BD with the rhythm bit. With both at zero, the expected value
        // shows the mode alone.
        mem_write8(dg(), am_depth, 0);
        mem_write8(dg(), vib_depth, 0);
        // Channel 7 is keyed off while channel 8 keeps its 20, so the two retuned channels show
        // that each key bit is carried over: 26 has it and 0A doesn't.
        mem_write8(dg(), uint16_t(fm_key_on + 7), 0);
        mem_write16(dg(), bend_range, 2);
        defaults_calls = 0;
        call(0x1265, 0x00EE, {c.on});
        EXPECT_EQ(dg8(percussive_mode), c.mode);
        EXPECT_EQ(dg16(fm_voice_count), c.voices);
        EXPECT_EQ(dg8(drum_bits), 0);
        EXPECT_EQ(defaults_calls, 1);

        RegWrites expected;
        // Any nonzero word tunes the two drum channels, 8 before 7. B2 with 26 is frequency number
        // 2B2 in block 1, about 65.4 Hz; uint8_t(-507) is 05, which with 0A makes 205 in block 2,
        // about 98 Hz.
        if (c.tunes_drums) {
            // Driver notes 24 (MIDI 36, C2) and 31 (MIDI 43, G2), unbent,
            // each with its channel's key value.
            expected = {{0xA8, 0xB2}, {0xB8, 0x26}, {0xA7, uint8_t(-507)}, {0xB7, 0x0A}};
            EXPECT_EQ(dg8(fm_note + 8), 24);
            EXPECT_EQ(dg8(fm_note + 7), 31);
            EXPECT_EQ(bend_of(8), 0x2000);
            EXPECT_EQ(bend_of(7), 0x2000);
            EXPECT_EQ(dg8(opl_b0_shadow + 8), 0x26);
            EXPECT_EQ(dg8(opl_b0_shadow + 7), 0x0A);
            // The key bit is masked off, since it is no part of the pitch.
            EXPECT_NEAR(opl_hz(0xB2, 0x26 & ~0x20), midi_hz(36), 0.1);
            EXPECT_NEAR(opl_hz(uint8_t(-507), 0x0A), midi_hz(43), 0.1);
        } else {
            // Switching the mode off retunes nothing: the note and the bend are still the
            // scrambled ones.
            EXPECT_EQ(dg8(fm_note + 8), 48);
            EXPECT_EQ(bend_of(8), 0x800);
        }
        // BD comes last, after the drum channels have their pitch.
        expected.push_back({0xBD, c.bd});
        EXPECT_EQ(take_writes(), expected);
    }
}

TEST_F(OplDriver, WaveSelectClearsEverySlotThenSetsRegisterOne) {
    start_port();
    // The whole word is tested, so 0100 enables wave select although its low byte is zero.
    for (auto [on, enable] : {std::pair<uint16_t, uint16_t>{0, 0}, {1, 0x20}, {0x0100, 0x20}, {0xFFFF, 0x20}}) {
        SCOPED_TRACE(on);
        // A filler that is neither 0 nor 20, so that the stored result must come from the call.
        mem_write16(dg(), wave_select_enable, 0x5555);
        call(0x1265, 0x016B, {on});
        EXPECT_EQ(dg16(wave_select_enable), enable);
        RegWrites expected;
        for (uint8_t off : SLOT_OFFSETS) expected.push_back({uint16_t(0xE0 + off), 0});
        expected.push_back({0x01, uint8_t(enable)});
        EXPECT_EQ(take_writes(), expected);
    }
}

TEST_F(OplDriver, BendRangeIsClampedUnsigned) {
    // Zero is raised to 1 and anything over 12 is cut to 12. 8000 and FFFF tell the two kinds of
    // comparison apart: taken as signed they would be negative and end up as 1.
    for (auto [range, stored] :
         {std::pair<uint16_t, uint16_t>{0, 1}, {1, 1}, {5, 5}, {12, 12}, {13, 12}, {0x8000, 12}, {0xFFFF, 12}}) {
        call(0x1265, 0x01C7, {range});
        EXPECT_EQ(dg16(bend_range), stored) << range;
    }
    EXPECT_TRUE(take_writes().empty());
}

TEST_F(OplDriver, DepthsAndNoteSelectReachRegistersBdAnd08) {
    // BD combines 80 for the tremolo depth, 40 for the vibrato depth, 20 for rhythm mode and the
    // five drum bits. Mode 2 with drums 05 gives 25, so any nonzero mode byte sets the rhythm bit.
    // Note select goes to register 08 as 40.
    struct Case {
        uint16_t am, vib, note_sel;
        uint8_t mode, drums;
        uint8_t bd, r08;
    } cases[] = {
        {0, 0, 0, 0, 0, 0x00, 0x00},
        {1, 0, 0, 0, 0, 0x80, 0x00},
        {0, 7, 0, 0, 0, 0x40, 0x00},
        {0, 0, 1, 0, 0, 0x00, 0x40},
        {0x0100, 0x0200, 0x0300, 0, 0, 0x00, 0x00},  // only the low bytes count
        {1, 1, 1, 1, 0x1F, 0xFF, 0x40},              // rhythm mode and all five drums keyed
        {0, 0, 0, 2, 0x05, 0x25, 0x00},
    };
    start_port();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.am << " " << c.vib << " " << c.note_sel);
        mem_write8(dg(), percussive_mode, c.mode);
        mem_write8(dg(), drum_bits, c.drums);
        call(0x1265, 0x01F7, {c.am, c.vib, c.note_sel});
        EXPECT_EQ(dg8(am_depth), uint8_t(c.am));
        EXPECT_EQ(dg8(vib_depth), uint8_t(c.vib));
        EXPECT_EQ(dg8(note_select), uint8_t(c.note_sel));
        EXPECT_EQ(take_writes(), (RegWrites{{0xBD, c.bd}, {0x08, c.r08}}));
        // Each writer on its own gives the same values.
        call(0x1265, 0x0B5E);
        // Both writers take no arguments and work from the bytes that the combined call has just
        // stored, so their output must match it.
        call(0x1265, 0x093F);
        EXPECT_EQ(take_writes(), (RegWrites{{0xBD, c.bd}, {0x08, c.r08}}));
    }
}

}  // namespace
