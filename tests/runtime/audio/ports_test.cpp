// The sound devices as the DOS program reaches them: OPL writes and status
// reads on ports 388h-38Bh and 228h/229h, and the speaker through timer
// channel 2 and port 61h, with the port layer's speaker hook connected to
// the mixer as main connects it.
#include "runtime/pc/ports.h"

#include <gtest/gtest.h>

#include "runtime/audio/opl.h"
#include "support/machine.h"
#include "support/measure.h"

namespace {

class SoundPortsTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_EQ(audio_init(44100, false), 0);
        speaker_hook = audio_set_speaker;
    }
    static void opl(uint16_t index_port, uint8_t reg, uint8_t value) {
        port_out8(index_port, reg);
        port_out8(uint16_t(index_port + 1), value);
    }
};

TEST_F(SoundPortsTest, SpeakerThroughTimerChannelTwo) {
    port_out8(0x43, 0xB6);
    port_out8(0x42, 0xA9);  // 1,193 = 04A9h: 1,000 Hz
    port_out8(0x42, 0x04);
    port_out8(0x61, 0x4F);
    Frames f = mix_frames(44100);
    EXPECT_NEAR(pitch_hz(channel(f, 0), 44100), 1000, 1.0);
    port_out8(0x61, 0x4C);  // gate and data off
    f = mix_frames(4096);
    EXPECT_EQ(rms(channel(f, 0)), 0.0);
}

TEST_F(SoundPortsTest, OplStatusOnBothPortPairs) {
    for (uint16_t base : {0x388, 0x228}) {
        SCOPED_TRACE(base);
        opl(base, 0x04, 0x60);
        opl(base, 0x04, 0x80);
        EXPECT_EQ(port_in8(base), 0x00);
        opl(base, 0x04, 0x21);
        EXPECT_EQ(port_in8(0x388), 0xC0);
        EXPECT_EQ(port_in8(0x228), 0xC0);
        opl(base, 0x04, 0x80);
        EXPECT_EQ(port_in8(base), 0x00);
    }
}

TEST_F(SoundPortsTest, SecondBankReachesOnlyItsOwnChannels) {
    // Channel 3 sounds a sustained sine; a key-off written to bank 1's
    // register B3h (channel 12) must leave it sounding.
    for (auto [reg, value] : std::initializer_list<std::pair<uint8_t, uint8_t>>{{0x28, 0x21},
                                                                                {0x2B, 0x21},
                                                                                {0x48, 0x3F},
                                                                                {0x4B, 0x00},
                                                                                {0x68, 0xF0},
                                                                                {0x6B, 0xF0},
                                                                                {0x88, 0x0F},
                                                                                {0x8B, 0x0F},
                                                                                {0xC3, 0x01},
                                                                                {0xA3, 0x44},
                                                                                {0xB3, 0x32}})
        opl(0x388, reg, value);
    Frames before = mix_frames(8192);
    opl(0x38A, 0xB3, 0x00);
    Frames after = mix_frames(44100);
    EXPECT_NEAR(rms(channel(after, 0, 34100)), rms(channel(before, 0, 4096)), 50.0);
    EXPECT_NEAR(pitch_hz(channel(after, 0), 44100), 440, 1.0);
    EXPECT_EQ(opl_ring[(opl_ring_head.load() - 1) & (OPL_RING_SIZE - 1)], 0x1B300u);
}

}  // namespace
