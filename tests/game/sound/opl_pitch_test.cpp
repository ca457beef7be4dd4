// FM pitch: the F-number table against equal temperament on the chip's
// clock, the pitch routine's registers for notes, bends and ranges, the
// retune and the bend store, and a note keyed through the routines whose
// pitch is measured in the mixer's output.
#include <gtest/gtest.h>

#include "opl_fm.h"
#include "support/measure.h"

namespace {

using namespace gd::dg;

using FmPitch = FmDriverTest;

TEST_F(FmPitch, TablesHoldEqualTemperamentOnTheChipClock) {
    for (int s = 0; s < 12; ++s)
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(int16_t(dg16(uint16_t(fnum_table + 32 * s + 2 * k))), reference_fnum(s, k))
                << "semitone " << s << " sixteenth " << k;
    for (int n = 0; n < 96; ++n) {
        EXPECT_EQ(dg8(uint16_t(note_octave + n)), n / 12) << n;
        EXPECT_EQ(dg8(uint16_t(note_semitone + n)), n % 12) << n;
    }
}

// The pitch in sixteenths of a semitone that a note and bend ask for:
// the bend is cut to 1/32 of a semitone step (its top 9 bits), scaled
// by the range and rounded to the nearest sixteenth, then clamped.
int reference_sixteenths(int note, int bend, int range) {
    const int d = bend == 0x2000 ? 0 : (bend - 0x2000) >> 5;
    const int p = (note * 256 + range * d + 8) >> 4;
    return std::clamp(p, 0, 0x5FF);
}

// A0 and B0 of a pitch, from the reference table: a negative entry
// belongs to the block of its octave, others to the block below; the
// lowest octave halves its F-numbers to stay in block 0.
RegWrite reference_registers(int p, uint8_t key, uint8_t* b0) {
    const int octave = p / 192, s = (p / 16) % 12, k = p % 16;
    int e = reference_fnum(s, k);
    int block = e < 0 ? octave : octave - 1;
    if (block < 0) {
        block = 0;
        e >>= 1;
    }
    *b0 = uint8_t(((e >> 8) & 3) + block * 4 + key);
    return {0xA0, uint8_t(e)};
}

TEST_F(FmPitch, NotesAndBendsBecomeFnumberAndBlock) {
    start_port();
    struct Case {
        uint16_t channel, note, bend, range, key;
        uint8_t a0, b0;
    } cases[] = {
        {0, 57, 0x2000, 1, 0x20, 0x44, 0x32},   // MIDI 69: F-number 580 in block 4, 440 Hz
        {3, 48, 0x2000, 1, 0x00, 0xB2, 0x0E},   // MIDI 60: 690 in block 3
        {8, 0, 0x2000, 1, 0x00, 0x59, 0x01},    // the lowest note halves 690 to stay in block 0
        {5, 95, 0x3FFF, 12, 0x20, 0xAF, 0x3E},  // the top, clamped: 687 in block 7
        {2, 0x7F, 0x2000, 1, 0x00, 0xAF, 0x1E},
        {1, 48, 0x3FFF, 2, 0x00, uint8_t(774), 0x0F},   // two semitones up: D of octave 4
        {1, 48, 0x0000, 2, 0x00, uint8_t(-409), 0x0E},  // two down: A# of octave 3
        {4, 48, 0x2000, 0, 0x20, 0xB2, 0x2E},           // centre bend with range 0
        {4, 48, 0x0000, 0, 0x20, 0xB2, 0x2E},           // a driver that was never reset does not bend
        {6, 1, 0x0000, 12, 0x00, 0x59, 0x01},           // bent below the lowest note
        {7, 0x80, 0x2000, 1, 0x00, 0x59, 0x01},         // the note wraps into the sign bit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "note " << c.note << " bend " << c.bend << " range " << c.range);
        mem_write16(dg(), bend_range, c.range);
        EXPECT_EQ(call(0x1258, 0x000E, {c.channel, c.note, c.bend, c.key}), c.b0);
        EXPECT_EQ(take_writes(), (RegWrites{{uint16_t(0xA0 + c.channel), c.a0}, {uint16_t(0xB0 + c.channel), c.b0}}));
    }
}

TEST_F(FmPitch, EveryNoteAndBendMatchesTheReference) {
    start_port();
    for (int range : {1, 2, 7, 12}) {
        mem_write16(dg(), bend_range, uint16_t(range));
        for (int note = 0; note < 96; ++note)
            for (int bend : {0, 0x0020, 0x1234, 0x1FE0, 0x1FFF, 0x2000, 0x2001, 0x2020, 0x2F0F, 0x3FFF}) {
                const int p = reference_sixteenths(note, bend, range);
                uint8_t b0 = 0;
                const RegWrite a0 = reference_registers(p, 0x20, &b0);
                ASSERT_EQ(call(0x1258, 0x000E, {4, uint16_t(note), uint16_t(bend), 0x20}), b0)
                    << note << " " << bend << " " << range;
                ASSERT_EQ(take_writes(), (RegWrites{{0xA4, a0.second}, {0xB4, b0}}));
                // And the chip is asked for that pitch, to within a
                // sixteenth of a semitone (0.37 %).
                const double midi = 12 + p / 16.0;
                ASSERT_NEAR(opl_hz(a0.second, b0) / midi_hz(midi), 1.0, 0.0037) << note << " " << bend;
            }
    }
}

TEST_F(FmPitch, RetuneUsesTheChannelsStoredState) {
    start_port();
    mem_write16(dg(), bend_range, 2);
    for (int ch = 0; ch < 9; ++ch) {
        mem_write8(dg(), uint16_t(fm_note + ch), uint8_t(30 + 3 * ch));
        mem_write16(fs(), uint16_t(gd::fd::voice_bend + 2 * ch), uint16_t(0x400 * ch));
        mem_write8(dg(), uint16_t(fm_key_on + ch), ch % 2 ? 0x20 : 0);
        mem_write8(dg(), uint16_t(opl_b0_shadow + ch), 0xEE);
    }
    for (int ch = 0; ch < 9; ++ch) {
        SCOPED_TRACE(ch);
        call(0x1265, 0x0C1B, {uint16_t(ch)});
        uint8_t b0 = 0;
        const RegWrite a0 =
            reference_registers(reference_sixteenths(30 + 3 * ch, 0x400 * ch, 2), ch % 2 ? 0x20 : 0, &b0);
        EXPECT_EQ(take_writes(), (RegWrites{{uint16_t(0xA0 + ch), a0.second}, {uint16_t(0xB0 + ch), b0}}));
        EXPECT_EQ(dg8(uint16_t(opl_b0_shadow + ch)), b0);
        if (ch + 1 < 9) {
            EXPECT_EQ(dg8(uint16_t(opl_b0_shadow + ch + 1)), 0xEE) << "only its own shadow";
        }
    }
}

TEST_F(FmPitch, BendReachesOnlyTheVoicesTheModeBends) {
    start_port();
    struct Case {
        uint8_t percussive;
        uint16_t voice, bend;
        bool taken;
        uint16_t stored;
    } cases[] = {
        {0, 0, 0x3FFF, true, 0x3FFF},  {0, 8, 0x1000, true, 0x1000}, {0, 3, 0x4000, true, 0x3FFF},  // clamped
        {0, 3, 0xFFFF, true, 0x3FFF},  {0, 9, 0x1000, false, 0},     {0, 10, 0x1000, false, 0},
        {0, 0xFFFF, 0x1000, false, 0},                                // unsigned: not a small voice
        {1, 5, 0x2800, true, 0x2800},  {1, 6, 0x2800, true, 0x2800},  // the bass drum
        {1, 7, 0x2800, false, 0},      {1, 8, 0x2800, false, 0},     {1, 10, 0x2800, false, 0},
    };
    mem_write16(dg(), bend_range, 12);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.percussive) << " voice " << c.voice);
        mem_write8(dg(), percussive_mode, c.percussive);
        for (int ch = 0; ch < 9; ++ch) {
            mem_write16(fs(), uint16_t(gd::fd::voice_bend + 2 * ch), 0x2000);
            mem_write8(dg(), uint16_t(fm_note + ch), 40);
            mem_write8(dg(), uint16_t(fm_key_on + ch), 0x20);
        }
        call(0x1265, 0x03A3, {c.voice, c.bend});
        const RegWrites w = take_writes();
        if (!c.taken) {
            EXPECT_TRUE(w.empty());
            for (int ch = 0; ch < 9; ++ch) EXPECT_EQ(bend_of(ch), 0x2000);
            continue;
        }
        EXPECT_EQ(bend_of(c.voice), c.stored);
        uint8_t b0 = 0;
        const RegWrite a0 = reference_registers(reference_sixteenths(40, c.stored, 12), 0x20, &b0);
        EXPECT_EQ(w, (RegWrites{{uint16_t(0xA0 + c.voice), a0.second}, {uint16_t(0xB0 + c.voice), b0}}));
        EXPECT_EQ(dg8(uint16_t(opl_b0_shadow + c.voice)), b0);
    }
}

// A note keyed through the driver's own register writes and retune, mixed
// by the real mixer: its measured pitch is the note's frequency.
TEST_F(FmPitch, KeyedNoteSoundsAtItsFrequency) {
    constexpr int RATE = 44100;
    struct Case {
        int channel, midi_note;
        uint16_t bend, range;
        double hz;
    } cases[] = {
        {0, 69, 0x2000, 1, 440.0},                    // A4
        {3, 60, 0x2000, 1, midi_hz(60)},              // C4, 261.63 Hz
        {8, 81, 0x2000, 1, 880.0},                    // A5
        {5, 45, 0x2000, 1, 110.0},                    // A2
        {1, 60, 0x3FFF, 2, midi_hz(62 - 2.0 / 256)},  // bent up two semitones: D4
        {2, 69, 0x0000, 12, 220.0},                   // bent a full octave down: A3
    };
    start_port();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "MIDI note " << c.midi_note << " bend " << c.bend);
        ASSERT_EQ(audio_init(RATE, false), 0);
        taken = opl_ring_head.load();
        for (auto [reg, value] : sine_patch(c.channel)) call(0x1255, 0x0002, {reg, value});
        mem_write8(dg(), uint16_t(fm_note + c.channel), uint8_t(c.midi_note - 12));
        mem_write16(fs(), uint16_t(gd::fd::voice_bend + 2 * c.channel), c.bend);
        mem_write16(dg(), bend_range, c.range);
        mem_write8(dg(), uint16_t(fm_key_on + c.channel), 0x20);
        call(0x1265, 0x0C1B, {uint16_t(c.channel)});

        Frames f = mix_frames(RATE / 2);
        auto left = channel(f, 0, RATE / 10);
        EXPECT_GT(rms(left), 1000.0) << "the note sounds";
        // Half a sixteenth of a semitone is 0.18 %.
        EXPECT_NEAR(pitch_hz(left, RATE) / c.hz, 1.0, 0.002) << pitch_hz(left, RATE);
    }
}

}  // namespace
