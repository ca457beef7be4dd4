// The mixer behind a real SDL audio device: the disk driver writes what
// the callback thread mixes into a file that the test measures; the dummy
// driver runs the callback without output; a driver that does not exist
// leaves the run silent with clips that end at once.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/audio/opl.h"
#include "support/machine.h"
#include "support/measure.h"
#include "support/waits.h"

namespace {

class DeviceTest : public MachineTest {
protected:
    void TearDown() override {
        audio_close();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }
};

TEST_F(DeviceTest, DiskDriverRecordsTheCallbackThreadsMix) {
    TempDir dir;
    std::string raw = dir.file("out.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    audio_set_speaker(3, 1193);  // 1,000 Hz
    ASSERT_EQ(audio_init(44100, true), 0);
    EXPECT_EQ(audio_rate(), 44100);

    std::vector<uint8_t> clip(800, 0xC0);
    voice_play(clip.data(), uint32_t(clip.size()), 8000);
    EXPECT_TRUE(wait_until("the callback to play the clip to its end", HANG_S, [] { return voice_busy() == 0; }));
    EXPECT_GT(audio_get_stats().voice_frames, 4000u);
    // Half a second more of output after the clip's end (the file's size
    // looked at, not the growing file read again at every look).
    const uintmax_t after_clip = file_bytes(raw) + 4 * 44100 / 2;
    EXPECT_TRUE(wait_until("half a second more of output", HANG_S, [&] { return file_bytes(raw) >= after_clip; }));
    audio_close();

    std::vector<uint8_t> bytes = read_bytes(raw);
    Frames f(bytes.size() / 2);
    for (size_t i = 0; i < f.size(); ++i) f[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    // SDL writes silence while the device is still paused after opening,
    // and the callback may have mixed some speaker-only frames before the
    // clip was handed over; the clip starts at the first frame that is
    // neither, its level on top of the square wave.
    size_t start = 0;
    while (start < f.size() / 2 && (f[2 * start] == 0 || f[2 * start] == 2000 || f[2 * start] == -2000)) ++start;
    ASSERT_LT(start, f.size() / 2) << "the clip never reached the output";
    EXPECT_TRUE(f[2 * start] == (0xC0 - 128) * 128 - 2000 || f[2 * start] == (0xC0 - 128) * 128 + 2000) << f[2 * start];
    // 800 bytes at 8,000 Hz last 4,410 output frames; after them only the
    // speaker sounds: a square wave of +/-2,000.
    size_t from = start + 4410 + 64, to = f.size() / 2;
    ASSERT_GT(to, from + 8000);
    for (size_t i = 2 * from; i < 2 * to; ++i) ASSERT_TRUE(f[i] == 2000 || f[i] == -2000) << i;
    EXPECT_NEAR(pitch_hz(channel(f, 0, from, to), 44100), 1000, 2.0);
}

TEST_F(DeviceTest, DummyDriverRunsTheCallback) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(audio_init(44100, true), 0);
    std::vector<uint8_t> clip(400, 0x90);
    voice_play(clip.data(), uint32_t(clip.size()), 8000);
    EXPECT_EQ(voice_busy(), 1);
    EXPECT_TRUE(wait_until("the callback to play the clip to its end", HANG_S, [] { return voice_busy() == 0; }));
    // The OPL ring drains on the callback thread too.
    for (int i = 0; i < 100; ++i) opl_queue_write(0x0A0, uint8_t(i));
    EXPECT_TRUE(
        wait_until("the OPL ring drained", HANG_S, [] { return opl_ring_tail.load() == opl_ring_head.load(); }));
}

TEST_F(DeviceTest, NoDeviceMeansSilenceAndClipsThatEnd) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(audio_init(44100, true), -1);
    std::vector<uint8_t> clip(400, 0x90);
    voice_play(clip.data(), uint32_t(clip.size()), 8000);
    EXPECT_EQ(voice_busy(), 0);
    // The ring fills and further writes are counted as dropped.
    for (uint32_t i = 0; i < OPL_RING_SIZE + 10; ++i) opl_queue_write(0x0A0, 0);
    EXPECT_EQ(audio_get_stats().opl_dropped, 10u);
}

}  // namespace
