// The game timer in a headless machine: install and removal, frame pacing
// through frame_latch on the virtual clock, the BIOS tick chain, the pause
// states, speaker tones and the key-interruptible delay.
#include <gtest/gtest.h>

#include "runtime/calls/recomp.h"
#include "runtime/host/clock.h"
#include "runtime/host/options.h"
#include "runtime/host/poll.h"
#include "runtime/pc/bios.h"
#include "runtime/pc/ports.h"
#include "services_fixture.h"

namespace {

using namespace gd;

// One interrupt of PIT channel 0 in microseconds when its reload value is 0x4000: 16384 counts at
// 1,193,181.67 Hz. Four of them last as long as one ordinary BIOS tick of 65536 counts.
constexpr double TICK_US = 1e6 / (1193181.6666666667 / 0x4000);  // 13,731.35
constexpr uint16_t LOOP_SEG = 0x0300;                            // the test's frame loop

// File-level because frame_loop is a plain function with no access to the fixture. SetUp empties
// both lists, and frame_loop appends to them.
std::vector<uint64_t> frame_starts;
std::vector<uint32_t> bios_ticks_at_frame;
int frames_wanted = 0;

// A frame loop as the game's screens write it: wait while frame_latch is
// set, take it, note the time of the frame.
void frame_loop(CpuState* cpu) {
    const uint16_t fs = uint16_t(load_segment + FAR_DATA_REL);
    for (int f = 0; f < frames_wanted; ++f) {
        while (mem_read8(fs, fd::frame_latch) != 0) recomp::back_edge(cpu, image_address(LOOP_SEG, 0x0020));
        // Setting the latch again is what makes the next pass wait. The loop never clears it, so a
        // timer that stopped clearing it would leave the loop spinning.
        mem_write8(fs, fd::frame_latch, 1);
        frame_starts.push_back(host_time_us());
        bios_ticks_at_frame.push_back(mem_read32(0x40, 0x6C));
        recomp::back_edge(cpu, image_address(LOOP_SEG, 0x0030));
    }
    recomp::retf(cpu);
}

class Timer : public HeadlessServicesTest {
protected:
    // Some tests call this again inside their loops to give each case a fresh machine, so state
    // that must not leak between cases has to be reset here.
    void SetUp() override {
        HeadlessServicesTest::SetUp();
        frame_starts.clear();
        bios_ticks_at_frame.clear();
        register_double(LOOP_SEG, 0x0010, frame_loop, "frame loop");
    }
    void install() { call(0x0E0C, 0x0008); }
    // Recordings add up over successive calls, so a test that measures clears the lists after its
    // settling run.
    void run_frames(int n) {
        frames_wanted = n;
        call(LOOP_SEG, 0x0010);
    }
    uint16_t dg16(uint16_t off) { return mem_read16(dg(), off); }
};

TEST_F(Timer, InstallAndRemoveRestoreVectorAndRate) {
    install();
    EXPECT_EQ(mem_read16(fs(), fd::old_int8_vector), 0xFEA5);
    EXPECT_EQ(mem_read16(fs(), fd::old_int8_vector + 2), 0xF000);
    // Interrupt 8 has its vector at 0000:0020 (8 x 4), offset word first, then segment.
    EXPECT_EQ(mem_read16(0, 0x20), 0x016A);
    EXPECT_EQ(mem_read16(0, 0x22), load_segment + 0x0E0C);
    EXPECT_EQ(pit_reload[0], 0x4000);
    call(0x0E0C, 0x0053);
    EXPECT_EQ(mem_read16(0, 0x20), 0xFEA5);
    EXPECT_EQ(mem_read16(0, 0x22), 0xF000);
    // A reload of 0 counts as 65536, the BIOS rate of 18.2 Hz. In port 61h, 0x4C has the two low
    // bits clear, so the speaker is off; 0x4F has both set.
    EXPECT_EQ(pit_reload[0], 0);
    EXPECT_EQ(port61_value, 0x4C);
}

TEST_F(Timer, FramesArePacedEveryFourTicks) {
    install();
    run_frames(2);  // settle on the new rate
    frame_starts.clear();
    bios_ticks_at_frame.clear();
    // 101 starts enclose 100 whole frames.
    run_frames(101);
    ASSERT_EQ(frame_starts.size(), 101u);
    // 100 frames of 4 ticks: 100 x 54,925.4 us of virtual time.
    const double span = double(frame_starts[100] - frame_starts[0]);
    // The tolerance covers the whole run, so an average error above 0.2 us per frame already
    // fails. The loop below catches single uneven frames that would cancel out in the sum.
    EXPECT_NEAR(span, 400 * TICK_US, 20.0);
    for (size_t i = 1; i < frame_starts.size(); ++i)
        EXPECT_NEAR(double(frame_starts[i] - frame_starts[i - 1]), 4 * TICK_US, 20.0) << i;
    // Every fourth tick reaches the BIOS handler: 18.2 Hz on 0040:006C.
    EXPECT_EQ(bios_ticks_at_frame[100] - bios_ticks_at_frame[0], 100u);
    EXPECT_EQ(dg16(dg::frame_tick_count), 0);
}

TEST_F(Timer, FrameTicksSetsTheFrameLength) {
    mem_write16(dg(), dg::frame_ticks, 2);
    install();
    run_frames(2);
    frame_starts.clear();
    run_frames(11);
    // Eleven starts enclose ten frames of two ticks, about 274,627 us.
    EXPECT_NEAR(double(frame_starts[10] - frame_starts[0]), 20 * TICK_US, 20.0);
}

TEST_F(Timer, PauseHoldsTheLatchWhileTicksAndEffectsGoOn) {
    for (uint8_t paused : {6, 7}) {
        SCOPED_TRACE(int(paused));
        SetUp();
        install();
        mem_write8(fs(), fd::play_state, paused);
        mem_write8(fs(), fd::frame_latch, 1);
        mem_write8(dg(), dg::speaker_effect_active, 1);
        // The delay takes its argument in units of which 18 make a tick, so 18 * 9 gives nine
        // ticks. That is more than two frame lengths of four, enough to clear the latch if the
        // pause did not hold it.
        call(0x0E0C, 0x0261, {18 * 9});  // nine ticks
        EXPECT_EQ(mem_read8(fs(), fd::frame_latch), 1);
        EXPECT_EQ(mem_read8(dg(), dg::speaker_effect_active), 0);
        EXPECT_LT(dg16(dg::frame_tick_count), 4);
        EXPECT_EQ(port61_value, 0x4C);
        mem_write8(fs(), fd::play_state, 0);
        // Any four consecutive ticks contain one frame boundary, so the latch must clear wherever
        // the count stood when the pause ended.
        call(0x0E0C, 0x0261, {18 * 4});
        EXPECT_EQ(mem_read8(fs(), fd::frame_latch), 0);
    }
}

TEST_F(Timer, SpeakerTones) {
    struct Case {
        int16_t freq;
        uint8_t effect;
        uint16_t divisor;  // PIT channel 2 as programmed
        uint8_t port61;
        // With the effect flag set the remembered note stays at 77; with it clear, the new
        // frequency replaces it, even when that is 0. At 10 Hz the divisor 119318 (0x1D216)
        // exceeds 16 bits, and only 0xD216 reaches the channel.
        uint16_t music;  // remembered note afterwards (starts at 77)
    } cases[] = {
        {440, 0, uint16_t(1193180 / 440), 0x4F, 440},
        {262, 1, uint16_t(1193180 / 262), 0x4F, 77},
        {10, 0, uint16_t(((1193180 / 10) & 0xFF) | ((1193180 / 10 / 256) & 0xFF) << 8), 0x4F, 10},
        {0, 0, 0x1234, 0x4C, 0},
        {0, 1, 0x1234, 0x4C, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freq);
        // A marker value: frequency 0 must switch the speaker off without programming the channel,
        // so 0x1234 has to survive.
        pit_reload[2] = 0x1234;
        mem_write16(dg(), dg::speaker_music_freq, 77);
        mem_write8(dg(), dg::speaker_effect_active, c.effect);
        call(0x0E0C, 0x0090, {uint16_t(c.freq)});
        EXPECT_EQ(pit_reload[2], c.divisor);
        EXPECT_EQ(port61_value, c.port61);
        EXPECT_EQ(dg16(dg::speaker_music_freq), c.music);
    }
}

TEST_F(Timer, AnEffectSoundsUntilTheNextFrameBoundary) {
    for (uint8_t device : {1, 2}) {
        SCOPED_TRACE(device);
        SetUp();
        install();
        mem_write8(fs(), fd::music_device, device);
        call(0x0E0C, 0x0090, {262});  // the music's note
        // The flag must be up before the cue's tone, or 1000 would replace 262 as the remembered
        // note.
        mem_write8(dg(), dg::speaker_effect_active, 1);
        call(0x0E0C, 0x0090, {1000});  // a cue
        EXPECT_EQ(pit_reload[2], 1193180 / 1000);
        run_frames(1);
        // Forces the next run to wait for a real boundary instead of taking a frame whose latch
        // was already clear.
        mem_write8(fs(), fd::frame_latch, 1);
        run_frames(1);  // one frame boundary has passed
        EXPECT_EQ(mem_read8(dg(), dg::speaker_effect_active), 0);
        // Device 1 gets its note back, divisor 1193180 / 262 = 4554; with device 2 the speaker
        // goes silent.
        if (device == 1) {
            EXPECT_EQ(pit_reload[2], 1193180 / 262);
            EXPECT_EQ(port61_value, 0x4F);
        } else {
            EXPECT_EQ(port61_value, 0x4C);
        }
    }
}

TEST_F(Timer, DelayCountsTicksOrEndsOnAKey) {
    install();
    // Starting right after a tick makes the 111 ticks below whole intervals. From the middle of
    // one, the span could fall short by up to 13,731 us.
    run_frames(2);  // just after a tick
    uint64_t t0 = virtual_clock_us;
    // 17 / 18 rounds down to zero ticks, so the call returns at once and the clock does not move.
    call(0x0E0C, 0x0261, {17});
    EXPECT_EQ(cpu.AX, 0);
    EXPECT_EQ(virtual_clock_us, t0);

    call(0x0E0C, 0x0261, {2000});  // 111 ticks
    EXPECT_EQ(cpu.AX, 0);
    EXPECT_EQ(mem_read32(dg(), dg::tick_count), 111u);
    EXPECT_NEAR(double(virtual_clock_us - t0), 111 * TICK_US, 20.0);

    // A pending key ends the delay before its first tick: AX is 1 and no time passes, although 36
    // asks for two ticks.
    mem_write16(fs(), fd::key_bits, 0x1000);
    t0 = virtual_clock_us;
    call(0x0E0C, 0x0261, {36});
    EXPECT_EQ(cpu.AX, 1);
    EXPECT_EQ(virtual_clock_us, t0);
}

}  // namespace
