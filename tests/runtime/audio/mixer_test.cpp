// The mixer measured on its output: the speaker's square wave, FM notes,
// voice clips, the volumes, and the OPL register ring and status byte.
#include <gtest/gtest.h>

#include "runtime/audio/opl.h"
#include "support/machine.h"
#include "support/measure.h"

extern "C" {
#include <adplug/nukedopl.h>
}

namespace {

constexpr int RATE = 44100;

class MixerTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_EQ(audio_init(RATE, false), 0);
    }
};

TEST_F(MixerTest, SpeakerSquareWaveAtProgrammedFrequency) {
    struct Case {
        uint8_t port61;
        uint16_t reload;
        double hz;  // 0: silence
    } cases[] = {
        {0x4F, 1193, 1000},                                       // the frequency is 1,193,182 / reload, truncated
        {0x03, 2712, 439},  {0x4F, 60, 19886},                    // still inside the range
        {0x4D, 1193, 0},                                          // gate off
        {0x4E, 1193, 0},                                          // speaker data off
        {0x4F, 0, 0},       {0x4F, 1, 0},      {0x4F, 65535, 0},  // 18 Hz
        {0x4F, 59, 0},                                            // 20,223 Hz
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "port61 " << int(c.port61) << " reload " << c.reload);
        ASSERT_EQ(audio_init(RATE, false), 0);
        audio_set_speaker(c.port61, c.reload);
        Frames f = mix_frames(RATE);
        auto left = channel(f, 0);
        if (c.hz == 0) {
            EXPECT_EQ(rms(left), 0.0);
            continue;
        }
        for (int16_t s : f) ASSERT_TRUE(s == 2000 || s == -2000) << s;
        // The phase steps in whole samples, so a square wave's period is
        // only right on average: count the half-waves over a second.
        int edges = 0;
        for (size_t i = 1; i < left.size(); ++i) edges += (left[i] > 0) != (left[i - 1] > 0);
        EXPECT_NEAR(edges / 2.0, c.hz, 1.0);
        EXPECT_EQ(left[0], -2000) << "a tone starts with its low half-wave";
        EXPECT_EQ(channel(f, 1), left);
    }
    // A tone cut off in its high half-wave starts low again when the gate
    // reopens.
    ASSERT_EQ(audio_init(RATE, false), 0);
    audio_set_speaker(3, 1193);
    Frames f = mix_frames(30);  // 22 frames a half-wave
    ASSERT_EQ(f[2 * 29], 2000);
    audio_set_speaker(0, 1193);
    mix_frames(1);
    audio_set_speaker(3, 1193);
    f = mix_frames(2);
    EXPECT_EQ(f[0], -2000);
}

TEST_F(MixerTest, FmNoteAtItsPitchThenDecaysAfterKeyOff) {
    for (double hz : {261.63, 440.0, 1000.0}) {
        SCOPED_TRACE(hz);
        ASSERT_EQ(audio_init(RATE, false), 0);
        play_fm_note(0, hz);
        Frames keyed = mix_frames(RATE);
        auto left = channel(keyed, 0, RATE / 10);
        // The f-number's own rounding moves the note by well under 1 Hz.
        EXPECT_NEAR(pitch_hz(left, RATE), hz, 1.0);
        EXPECT_GT(rms(left), 1000.0);
        EXPECT_NEAR(pitch_hz(channel(keyed, 1, RATE / 10), RATE), hz, 1.0);

        opl_queue_write(0xB0, 0x00);  // key off
        Frames released = mix_frames(RATE);
        double previous = rms(left);
        for (int w = 0; w < 10; ++w) {
            double level = rms(channel(released, 0, size_t(w) * RATE / 10, size_t(w + 1) * RATE / 10));
            EXPECT_LT(level, previous) << "window " << w;
            previous = level;
        }
        EXPECT_LT(previous, rms(left) / 20);
    }
}

// The mixer's forced release against a chip that is really keyed off: a
// second kit instance fed the same writes plus the key-offs that the
// forced release stands for must give the same samples.
TEST_F(MixerTest, ForcedReleaseMatchesARealKeyOff) {
    struct Case {
        const char* name;
        int ch;
        std::vector<std::pair<uint16_t, uint8_t>> release, reference;
    } cases[] = {
        // 12h: the note's block and f-number with the key bit clear.
        {"B3 key-off", 3, {{0xB3, 0x12}}, {{0xB3, 0x12}}},
        // Rhythm mode off with every drum bit clear releases channel 6,
        // which a plain BDh write would leave sounding.
        {"BD clears channel 6", 6, {{0xBD, 0x00}}, {{0xBD, 0x00}, {0xB6, 0x12}}},
        {"BD rhythm on, drums off", 7, {{0xBD, 0x20}}, {{0xBD, 0x20}, {0xB7, 0x12}}},
        {"BD rhythm on, drums off, channel 8", 8, {{0xBD, 0x20}}, {{0xBD, 0x20}, {0xB8, 0x12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(audio_init(RATE, false), 0);
        opl3_chip reference;
        OPL3_Reset(&reference, RATE);
        auto on = sine_patch(c.ch);
        key_on(c.ch, 440.0, on);
        ASSERT_EQ(on.back().second, 0x32);
        auto run = [&](const std::vector<std::pair<uint16_t, uint8_t>>& mixer_writes,
                       const std::vector<std::pair<uint16_t, uint8_t>>& reference_writes, int frames) {
            queue(mixer_writes);
            for (auto [reg, value] : reference_writes) OPL3_WriteReg(&reference, reg, value);
            Frames got = mix_frames(frames);
            for (int i = 0; i < frames; ++i) {
                int16_t want[2];
                OPL3_GenerateResampled(&reference, want);
                ASSERT_EQ(got[2 * i], want[0]) << "frame " << i;
                ASSERT_EQ(got[2 * i + 1], want[1]) << "frame " << i;
            }
        };
        {
            SCOPED_TRACE("key on");
            run(on, on, 4096);
        }
        {
            SCOPED_TRACE("release");
            run(c.release, c.reference, RATE / 2);
        }
        // A new key-on after the forced release starts a fresh note.
        SCOPED_TRACE("key on again");
        run({{uint16_t(0xB0 + c.ch), 0x32}}, {{uint16_t(0xB0 + c.ch), 0x32}}, 4096);
    }
}

// Each drum bit that a BDh write clears releases its own operator and no
// other. All five drums sound through their drum bits alone, so the
// reference chip's own key-off of that operator is exactly what the
// mixer's release must match; releasing a wrong operator would silence a
// drum that is still keyed.
TEST_F(MixerTest, DrumBitsReleaseTheirOwnOperators) {
    static const uint16_t op1[3] = {0x10, 0x11, 0x12};  // channels 6, 7, 8
    std::vector<std::pair<uint16_t, uint8_t>> drums;
    for (int i = 0; i < 3; ++i)
        for (uint16_t op : {op1[i], uint16_t(op1[i] + 3)})
            drums.insert(drums.end(), {{uint16_t(0x20 + op), 0x21},
                                       {uint16_t(0x40 + op), 0x08},
                                       {uint16_t(0x60 + op), 0xF0},
                                       {uint16_t(0x80 + op), 0x05}});
    for (int ch = 6; ch <= 8; ++ch)
        drums.insert(drums.end(),
                     {{uint16_t(0xC0 + ch), 0x01}, {uint16_t(0xA0 + ch), 0x44}, {uint16_t(0xB0 + ch), 0x12}});
    drums.push_back({0xBD, 0x3F});  // rhythm mode, every drum keyed
    for (uint8_t bit : {0x10, 0x08, 0x04, 0x02, 0x01}) {
        SCOPED_TRACE(testing::Message() << "drum bit " << int(bit));
        ASSERT_EQ(audio_init(RATE, false), 0);
        opl3_chip reference;
        OPL3_Reset(&reference, RATE);
        auto run = [&](const std::vector<std::pair<uint16_t, uint8_t>>& writes, int frames) {
            queue(writes);
            for (auto [reg, value] : writes) OPL3_WriteReg(&reference, reg, value);
            Frames got = mix_frames(frames);
            double level = 0;
            for (int i = 0; i < frames; ++i) {
                int16_t want[2];
                OPL3_GenerateResampled(&reference, want);
                ASSERT_EQ(got[2 * i], want[0]) << "frame " << i;
                ASSERT_EQ(got[2 * i + 1], want[1]) << "frame " << i;
                level += std::abs(want[0]);
            }
            EXPECT_GT(level, 0.0) << "the drums sound";
        };
        run(drums, 4096);
        run({{0xBD, uint8_t(0x3F & ~bit)}}, RATE / 4);
    }
}

TEST_F(MixerTest, VolumesScaleEachSource) {
    // The same FM note, speaker tone and clip, mixed at full volume and
    // then with each volume at its own setting.
    std::vector<uint8_t> clip(RATE / 4);
    for (size_t i = 0; i < clip.size(); ++i) clip[i] = uint8_t(128 + 100 * std::sin(i * 0.05));
    auto render = [&](int master, int music, int sfx, int voice, bool fm, bool speaker, bool clip_on) {
        EXPECT_EQ(audio_init(RATE, false), 0);
        audio_set_master_volume(master);
        audio_set_music_volume(music);
        audio_set_sfx_volume(sfx);
        audio_set_voice_volume(voice);
        if (fm) play_fm_note(0, 440.0);
        audio_set_speaker(speaker ? 3 : 0, 1193);
        if (clip_on) voice_play(clip.data(), uint32_t(clip.size()), RATE);
        return mix_frames(RATE / 8);
    };
    auto scaled = [](int32_t v, int vol) { return vol == 100 ? v : v * vol / 100; };

    Frames fm = render(100, 100, 100, 100, true, false, false);
    Frames sp = render(100, 100, 100, 100, false, true, false);
    Frames vo = render(100, 100, 100, 100, false, false, true);
    struct Case {
        int master, music, sfx, voice;
    } cases[] = {{100, 100, 100, 100}, {100, 37, 100, 100}, {100, 100, 50, 100}, {100, 100, 100, 25},
                 {60, 80, 30, 70},     {0, 100, 100, 100},  {150, -5, 100, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.master << "/" << c.music << "/" << c.sfx << "/" << c.voice);
        Frames all = render(c.master, c.music, c.sfx, c.voice, true, true, true);
        int master = std::clamp(c.master, 0, 100), music = std::clamp(c.music, 0, 100);
        for (size_t i = 0; i < all.size(); ++i) {
            int32_t sum = scaled(fm[i], music) + scaled(sp[i], c.sfx) + scaled(vo[i], c.voice);
            ASSERT_EQ(all[i], std::clamp(scaled(sum, master), -32768, 32767)) << "sample " << i;
        }
    }
}

TEST_F(MixerTest, SumIsClampedNotWrapped) {
    // Full-scale clip, speaker and a loud chord on all nine channels.
    for (int ch = 0; ch < 9; ++ch) play_fm_note(ch, 220.0);
    audio_set_speaker(3, 1193);
    std::vector<uint8_t> loud(RATE, 0xFF);
    voice_play(loud.data(), uint32_t(loud.size()), RATE);
    Frames f = mix_frames(RATE / 4);
    int top = 0;
    for (int16_t s : f) top += s == 32767;
    EXPECT_GT(top, 0);
    for (size_t i = 1; i < f.size() / 2; ++i)
        ASSERT_LT(std::abs(f[2 * i] - f[2 * i - 2]), 40000) << "no wrap-around jump at " << i;
}

TEST_F(MixerTest, VoiceClipResampledByRepeatingSamples) {
    // 8,000 Hz at 44,100 Hz: every sample is held for 5 or 6 frames.
    std::vector<uint8_t> clip(400);
    for (size_t i = 0; i < clip.size(); ++i) clip[i] = uint8_t(i % 2 ? 0x90 : 0x70);
    voice_play(clip.data(), uint32_t(clip.size()), 8000);
    EXPECT_EQ(voice_busy(), 1);
    Frames f = mix_frames(4096);
    std::vector<int> runs;
    int run = 1;
    for (size_t i = 1; i < f.size() / 2; ++i) {
        if (f[2 * i] == f[2 * i - 2]) {
            ++run;
        } else {
            runs.push_back(run);
            run = 1;
        }
    }
    ASSERT_GE(runs.size(), clip.size() - 1);
    for (size_t i = 0; i + 1 < clip.size(); ++i) EXPECT_TRUE(runs[i] == 5 || runs[i] == 6) << i << ": " << runs[i];
    EXPECT_EQ(f[0], (0x70 - 128) * 128);
    EXPECT_EQ(f[2 * 6], (0x90 - 128) * 128);  // 44,100 / 8,000 = 5.5 frames a sample
    uint32_t expect_frames = uint32_t(((uint64_t(clip.size()) << 32) + ((uint64_t(8000) << 32) / RATE) - 1) /
                                      ((uint64_t(8000) << 32) / RATE));
    EXPECT_EQ(audio_get_stats().voice_frames, expect_frames);
    EXPECT_EQ(voice_busy(), 0);
    EXPECT_EQ(f[f.size() - 2], 0);
}

TEST_F(MixerTest, VoiceHandOverStopAndBusy) {
    std::vector<uint8_t> first(8000, 0xC0), second(800, 0x40);
    // Two clips before the mixer runs: only the second is heard.
    voice_play(first.data(), uint32_t(first.size()), 8000);
    voice_play(second.data(), uint32_t(second.size()), 8000);
    EXPECT_EQ(audio_get_stats().voice_clips, 2u);
    Frames f = mix_frames(512);
    EXPECT_EQ(f[0], (0x40 - 128) * 128);
    EXPECT_EQ(voice_busy(), 1);
    mix_frames(44100 / 10 - 512);  // the 0.1 s clip is over
    mix_frames(512);
    EXPECT_EQ(voice_busy(), 0);

    // A stop while a clip plays: silent and idle from the next buffer on.
    voice_play(first.data(), uint32_t(first.size()), 8000);
    mix_frames(512);
    voice_stop();
    EXPECT_EQ(voice_busy(), 1);
    f = mix_frames(512);
    EXPECT_EQ(rms(channel(f, 0)), 0.0);
    EXPECT_EQ(voice_busy(), 0);

    // A clip handed over after a stop request still counts as busy.
    voice_stop();
    voice_play(second.data(), uint32_t(second.size()), 8000);
    f = mix_frames(512);
    EXPECT_EQ(voice_busy(), 1);
    EXPECT_EQ(f[0], (0x40 - 128) * 128);

    // An empty clip and a clip of rate 0 (8,000 Hz) are played too.
    voice_play(nullptr, 0, 0);
    mix_frames(512);
    EXPECT_EQ(voice_busy(), 0);
}

TEST_F(MixerTest, ClipsAreDroppedWhileNothingMixes) {
    audio_reset();  // no device and no headless poll
    std::vector<uint8_t> clip(8000, 0xC0);
    voice_play(clip.data(), uint32_t(clip.size()), 8000);
    EXPECT_EQ(voice_busy(), 0);
    EXPECT_EQ(audio_get_stats().voice_clips, 1u);
}

TEST_F(MixerTest, StatusRegisterFollowsTimerControl) {
    struct Case {
        std::vector<uint8_t> writes;  // values written to register 04h
        uint8_t status;
    } cases[] = {
        {{0x60, 0x80}, 0x00},
        {{0x60, 0x80, 0x21}, 0xC0},
        {{0x60, 0x80, 0x21, 0x80}, 0x00},
        {{0x02}, 0xA0},
        {{0x03}, 0xE0},
        {{0x01, 0x02}, 0xE0},
        {{0x21, 0x60}, 0xC0},  // masking without the reset bit leaves the flags
    };
    for (const Case& c : cases) {
        opl_ring_reset();
        for (uint8_t v : c.writes) opl_queue_write(0x004, v);
        EXPECT_EQ(opl_status, c.status) << testing::PrintToString(c.writes);
    }
    opl_ring_reset();
    opl_queue_write(0x104, 0x01);  // bank 1's register 04h is not the timer control
    opl_queue_write(0x003, 0x01);
    EXPECT_EQ(opl_status, 0);
}

TEST_F(MixerTest, RingDropsAndCountsOverflow) {
    for (int i = 0; i < 8193; ++i) opl_queue_write(0x0A0, uint8_t(i));
    AudioStats s = audio_get_stats();
    EXPECT_EQ(s.opl_writes, 8192u);
    EXPECT_EQ(s.opl_dropped, 1u);
    EXPECT_EQ(opl_ring_head.load() - opl_ring_tail.load(), 8192u);
    // The last entry kept is the 8,192nd write; the ring wraps after a mix.
    EXPECT_EQ(opl_ring[8191], 0x0A000u | 0xFF);
    mix_frames(1);
    EXPECT_EQ(opl_ring_tail.load(), 8192u);
    opl_queue_write(0x1B3, 0x22);
    EXPECT_EQ(opl_ring[0], 0x1B322u);
    EXPECT_EQ(audio_get_stats().opl_writes, 8193u);
}

TEST_F(MixerTest, OutputRateFollowsInit) {
    ASSERT_EQ(audio_init(0, false), 0);
    EXPECT_EQ(audio_rate(), 44100);
    ASSERT_EQ(audio_init(22050, false), 0);
    EXPECT_EQ(audio_rate(), 22050);
    play_fm_note(0, 440.0);
    audio_set_speaker(3, 2712);
    Frames f = mix_frames(22050);
    EXPECT_GT(rms(channel(f, 0)), 1000.0);
}

}  // namespace
