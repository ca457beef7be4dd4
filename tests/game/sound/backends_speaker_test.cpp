// The PC-speaker device: note frequencies from the one-octave table,
// shifted by octaves and bent by the channel's pitch bend, as they reach
// PIT channel 2 and port 61h through the game's speaker routine; one tone
// at a time, silenced by any note off.
#include <gtest/gtest.h>

#include "backends_support.h"
#include "runtime/pc/ports.h"

namespace {

using namespace backends_test;
using Strings = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t SPEAKER_ON = 0x4F, SPEAKER_OFF = 0x4C;

class SpeakerBackend : public BackendsTest {
protected:
    int event(const Bytes& e) { return dispatch(SPEAKER_CHANNEL, e); }
    void set_bend(int ch, uint16_t b) { mem_write16(fs(), uint16_t(gd::fd::voice_bend + 2 * ch), b); }
    void set_range(uint16_t r) { mem_write16(dg(), gd::dg::bend_range, r); }
    // The tone on the speaker: the frequency that channel 2's divisor gives.
    static uint16_t divisor_for(int hz) { return uint16_t(1193180 / hz); }
};

TEST_F(SpeakerBackend, NoteFrequencies) {
    struct Case {
        const char* what;
        Bytes note_on;
        uint16_t bend;  // of the event's channel (0..8), or of the word after voice_bend for channel 9
        uint16_t range;
        int hz;
    } const cases[] = {
        {"A above middle C", {0x90, 69, 0x64}, 0x2000, 2, 440},
        {"middle C", {0x90, 60, 0x64}, 0x2000, 2, 262},
        {"an octave down", {0x90, 48, 0x64}, 0x2000, 2, 131},
        {"two octaves up", {0x90, 84, 0x64}, 0x2000, 2, 1048},
        {"lowest octave", {0x90, 12, 0x64}, 0x2000, 2, 16},
        {"highest note", {0x90, 127, 0x64}, 0x2000, 2, 392 << 5},
        {"full bend up, range 2", {0x90, 60, 0x64}, 0x3FFF, 2, 293},
        {"full bend down, range 2, target folded down", {0x90, 60, 0x64}, 0x0000, 2, 233},
        {"half bend up, range 2", {0x90, 60, 0x64}, 0x3000, 2, 278},
        {"half bend up an octave higher", {0x92, 72, 0x64}, 0x3000, 2, 556},
        {"full bend down, target in the octave", {0x90, 69, 0x64}, 0x0000, 2, 392},
        {"full bend up, target folded up", {0x90, 71, 0x64}, 0x3FFF, 2, 494 + (60 * 8191 >> 13)},
        {"bend without a range", {0x90, 60, 0x64}, 0x3000, 0, 262},
        {"bend over a whole octave", {0x90, 60, 0x64}, 0x0000, 12, 262},
        {"channel 8 is bent", {0x98, 60, 0x64}, 0x3000, 2, 278},
        {"channel 9 is never bent", {0x99, 60, 0x64}, 0x3000, 2, 262},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        set_bend(c.note_on[0] & 0x0F, c.bend);
        set_range(c.range);
        EXPECT_EQ(event(c.note_on), 2);
        EXPECT_EQ(pit_reload[2], divisor_for(c.hz));
        EXPECT_EQ(port61_value, SPEAKER_ON);
        EXPECT_EQ(mem_read16(dg(), gd::dg::speaker_music_freq), c.hz) << "remembered for after a cue";
    }
}

TEST_F(SpeakerBackend, SilentNotes) {
    struct Case {
        const char* what;
        Bytes note_on;
        Strings calls;
    } const cases[] = {
        {"below the lowest octave", {0x90, 5, 0x64}, {"0BD9> f_030C_0835(0,5,64)", "0835> f_0E0C_0090(0)"}},
        {"velocity 0", {0x90, 69, 0}, {"0BD9> f_030C_0835(0,45,0)", "0835> f_0E0C_014B()"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        set_bend(0, 0x2000);
        event({0x91, 69, 0x64});
        ASSERT_EQ(port61_value, SPEAKER_ON);
        calls.clear();
        EXPECT_EQ(event(c.note_on), 2);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(port61_value, SPEAKER_OFF);
    }
}

TEST_F(SpeakerBackend, BendArithmeticGoesThroughTheLongNatives) {
    set_bend(0, 0x3FFF);
    set_range(2);
    event({0x90, 60, 0x64});
    const Strings want = {"0BD9> f_030C_0835(0,3C,64)", "0835> _aFlmul(20,0,1FFF,0)", "0835> _aFlshr()",
                          "0835> f_0E0C_0090(125)"};
    EXPECT_EQ(calls, want);
}

TEST_F(SpeakerBackend, OtherEventKinds) {
    struct Case {
        const char* what;
        Bytes event;
        Strings calls;
        int length;
    } const cases[] = {
        {"pitch bend goes to the FM driver's store", {0xE3, 0x00, 0x60}, {"0BD9> f_1265_03A3(3,3000)"}, 2},
        {"key pressure", {0xA0, 0x3C, 0x10}, {}, 2},
        {"controller", {0xB0, 0x07, 0x10}, {}, 2},
        {"program", {0xC0, 0x05}, {}, 1},
        {"channel pressure", {0xD0, 0x10}, {}, 1},
        {"note on channel 11", {0x9B, 0x3C, 0x64}, {}, 2},
        {"note off on channel 15", {0x8F, 0x3C, 0x40}, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        set_bend(0, 0x2000);
        event({0x90, 69, 0x64});
        calls.clear();
        EXPECT_EQ(event(c.event), c.length);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(port61_value, SPEAKER_ON) << "the tone sounds on";
        EXPECT_EQ(pit_reload[2], divisor_for(440));
    }
}

TEST_F(SpeakerBackend, OneToneAtATime) {
    for (int ch = 0; ch < 9; ++ch) set_bend(ch, 0x2000);
    event({0x90, 60, 0x64});
    EXPECT_EQ(pit_reload[2], divisor_for(262));
    // A second channel's note replaces the tone.
    event({0x91, 69, 0x64});
    EXPECT_EQ(pit_reload[2], divisor_for(440));
    EXPECT_EQ(port61_value, SPEAKER_ON);
    // The first note's off silences the second note too.
    calls.clear();
    EXPECT_EQ(event({0x80, 60, 0x40}), 2);
    EXPECT_EQ(calls, (Strings{"0BD9> f_0E0C_014B()"}));
    EXPECT_EQ(port61_value, SPEAKER_OFF);
    // So does another channel's off while a note sounds.
    event({0x90, 60, 0x64});
    ASSERT_EQ(port61_value, SPEAKER_ON);
    event({0x85, 0x3C, 0x40});
    EXPECT_EQ(port61_value, SPEAKER_OFF);
    // The off of the current note itself.
    event({0x90, 60, 0x64});
    event({0x80, 60, 0x40});
    EXPECT_EQ(port61_value, SPEAKER_OFF);
}

TEST_F(SpeakerBackend, BendAndRangeFromTheSong) {
    // Before any range event a bend has no audible effect.
    EXPECT_EQ(event({0xE0, 0x00, 0x60}), 2);
    EXPECT_EQ(mem_read16(fs(), gd::fd::voice_bend), 0x3000);
    event({0x90, 60, 0x64});
    EXPECT_EQ(pit_reload[2], divisor_for(262));
    // The song's range event, through the shared meta handler.
    EXPECT_EQ(dispatch(META, {0xFF, 0x7F, 0x06, 0x00, 0x00, 0x3F, 0x00, 0x03, 0x02}), 8);
    EXPECT_EQ(mem_read16(dg(), gd::dg::bend_range), 2);
    event({0x90, 60, 0x64});
    EXPECT_EQ(pit_reload[2], divisor_for(278));
    // A channel that has had no bend event sits at a full downward bend.
    event({0x91, 60, 0x64});
    EXPECT_EQ(pit_reload[2], divisor_for(233));
}

}  // namespace
