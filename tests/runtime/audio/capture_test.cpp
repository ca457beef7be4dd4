// The sound of a headless run as its "--wav" capture holds it: the DOS
// program's port writes and driver calls, the host poll advancing the
// virtual clock and rendering the mix, the capture read back through sox.
// Every check is a measurement of the captured samples (zero crossings,
// levels) or sox's own reading of the file.
#include "runtime/host/capture.h"

#include <gtest/gtest.h>

#include <sstream>

#include "image/game_data.h"
#include "runtime/audio/ctvoice.h"
#include "runtime/host/clock.h"
#include "runtime/host/options.h"
#include "runtime/host/poll.h"
#include "runtime/host/video_out.h"
#include "runtime/pc/ports.h"
#include "support/machine.h"
#include "support/measure.h"
#include "support/processes.h"

namespace {

constexpr int RATE = 44100;
constexpr uint16_t VOC_SEG = 0x4000;

struct Volumes {
    int master, music, sfx, voice;
};

// What the capture holds, second by second.
constexpr double SPEAKER_FROM = 0.0, VOICE_FROM = 1.0, FM_FROM = 2.0, RELEASE_FROM = 3.0, END = 4.0;
constexpr double CLIP_SECONDS = 0.5, CLIP_HZ = 1000;

class HeadlessCapture : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // The clip, written by sox as a VOC file.
        std::string wav = dir.file("clip.wav"), voc = dir.file("clip.voc");
        ASSERT_TRUE(run_tool("sox -n -r 8000 -c 1 -b 8 -e unsigned-integer " + wav + " synth " +
                             std::to_string(CLIP_SECONDS) + " sine " + std::to_string(CLIP_HZ) + " vol 0.5"));
        ASSERT_TRUE(run_tool("sox " + wav + " -t voc " + voc));
        clip = read_bytes(voc);
        ASSERT_GT(clip.size(), 26u);
    }

    // One headless run with the given volumes; returns the capture as sox
    // reads it back (signed 16-bit stereo) and the virtual time at which
    // the driver's status word returned to 0.
    Frames run(const Volumes& v, double* status_cleared_at) {
        machine_reset();
        cpu = fresh_cpu();
        cpu.IF = 0;  // no interrupt handlers in this program
        const std::string path = dir.file("capture.wav");
        host_options.headless = 1;
        host_options.wav_path = path.c_str();
        EXPECT_EQ(host_video_init(host_options), 0);
        host_devices.audio_rate = audio_rate;
        host_devices.audio_mix = audio_mix;
        host_devices.wav_append = wav_append;
        host_devices.ctvoice_poll = ctvoice_poll;
        speaker_hook = audio_set_speaker;
        EXPECT_EQ(audio_init(RATE, false), 0);
        audio_set_master_volume(v.master);
        audio_set_music_volume(v.music);
        audio_set_sfx_volume(v.sfx);
        audio_set_voice_volume(v.voice);
        ctvoice_register();
        const uint16_t dgroup = uint16_t(load_segment + gd::DGROUP_REL);
        cpu.ES = dgroup;
        cpu.DI = gd::dg::ctv_status;
        driver(5);

        // Speaker: 1,193,182 / 2,712 = 439 Hz.
        port_out8(0x43, 0xB6);
        port_out8(0x42, 0x98);
        port_out8(0x42, 0x0A);
        port_out8(0x61, 0x4F);
        advance_to(VOICE_FROM);
        port_out8(0x61, 0x4C);
        // Voice: the sox clip through the driver.
        std::copy(clip.begin(), clip.end(), guest_mem + linear(VOC_SEG, 0));
        cpu.ES = VOC_SEG;
        cpu.DI = uint16_t(clip[20] | clip[21] << 8);
        driver(6);
        EXPECT_EQ(mem_read16(dgroup, gd::dg::ctv_status), 0xFFFF);
        *status_cleared_at = -1;
        while (virtual_clock_us < uint64_t(FM_FROM * 1e6)) {
            host_poll(&cpu, 0x100);
            if (*status_cleared_at < 0 && mem_read16(dgroup, gd::dg::ctv_status) == 0)
                *status_cleared_at = double(virtual_clock_us) / 1e6;
        }
        // FM: a 523.25 Hz sine on channel 0, keyed for a second, then
        // released.
        auto writes = sine_patch(0);
        key_on(0, 523.25, writes);
        for (auto [reg, value] : writes) {
            port_out8(0x388, uint8_t(reg));
            port_out8(0x389, value);
        }
        advance_to(RELEASE_FROM);
        port_out8(0x388, 0xB0);
        port_out8(0x389, writes.back().second & ~0x20);
        while (audio_frames_rendered < uint64_t(END * RATE)) host_poll(&cpu, 0x100);
        host_video_shutdown();

        std::string raw = dir.file("capture.raw");
        // The header counts what was rendered.
        EXPECT_EQ(run_command("soxi -s " + path), std::to_string(audio_frames_rendered) + "\n");
        EXPECT_TRUE(run_tool("sox " + path + " -t raw -e signed -b 16 -c 2 " + raw));
        std::vector<uint8_t> bytes = read_bytes(raw);
        Frames f(bytes.size() / 2);
        for (size_t i = 0; i < f.size(); ++i) f[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        sox_stats_of = path;
        return f;
    }

    void driver(uint16_t function) {
        cpu.BX = function;
        call_guest(&cpu, 0x15E5, 0x0000);
    }

    void advance_to(double seconds) {
        while (virtual_clock_us < uint64_t(seconds * 1e6)) host_poll(&cpu, 0x100);
    }

    // sox's own rough frequency of a stretch of the capture's left
    // channel, low-passed below the second harmonic so that square waves
    // and held samples read as their fundamental.
    double sox_frequency(double from, double to, int below_hz) {
        std::string out = run_command("sox " + sox_stats_of + " -n remix 1 trim " + std::to_string(from) + " " +
                                      std::to_string(to - from) + " sinc -" + std::to_string(below_hz) + " stat 2>&1");
        size_t at = out.find("Rough   frequency:");
        if (at == std::string::npos) return 0;
        std::istringstream in(out.substr(at + 18));
        double hz = 0;
        in >> hz;
        return hz;
    }

    static std::vector<double> span(const Frames& f, double from, double to) {
        return channel(f, 0, size_t(from * RATE), size_t(to * RATE));
    }

    TempDir dir;
    std::vector<uint8_t> clip;
    std::string sox_stats_of;
};

TEST_F(HeadlessCapture, EachSourceAtItsPitchLengthAndVolume) {
    double cleared = 0;
    Frames full = run({100, 100, 100, 100}, &cleared);
    ASSERT_GE(full.size(), size_t(END * RATE) * 2);

    // The speaker: a square wave of +/-2,000 at 439 Hz.
    auto speaker = span(full, SPEAKER_FROM + 0.01, VOICE_FROM - 0.01);
    for (double s : speaker) ASSERT_TRUE(s == 2000 || s == -2000) << s;
    EXPECT_NEAR(pitch_hz(speaker, RATE), 439, 1.0);
    EXPECT_NEAR(sox_frequency(SPEAKER_FROM + 0.01, VOICE_FROM - 0.01, 800), 439, 2.0);

    // The FM note: at its pitch while keyed, then fading.
    auto keyed = span(full, FM_FROM + 0.1, RELEASE_FROM);
    EXPECT_NEAR(pitch_hz(keyed, RATE), 523.25, 1.0);
    EXPECT_NEAR(sox_frequency(FM_FROM + 0.1, RELEASE_FROM, 900), 523.25, 2.0);
    double previous = rms(keyed);
    for (double t = RELEASE_FROM; t < END - 0.05; t += 0.1) {
        double level = rms(span(full, t, t + 0.1));
        EXPECT_LT(level, previous) << "at " << t << " s";
        previous = level;
    }
    EXPECT_LT(previous, rms(keyed) / 20);

    // The voice clip: its tone for its length, and the status word back
    // to 0 at the first poll after it ends.
    // Port writes take effect at the start of the next rendered stretch,
    // a poll (at most 10 us here) before the clock reached them: the
    // speaker may sound a frame into the voice's second, the FM note a
    // frame before its own.
    size_t first = 0, last = 0;
    for (size_t i = size_t(VOICE_FROM * RATE) + 2; i < size_t(FM_FROM * RATE) - 2; ++i)
        if (full[2 * i] != 0) {
            if (!first) first = i;
            last = i;
        }
    ASSERT_GT(first, 0u);
    EXPECT_NEAR(double(last + 1 - first) / RATE, CLIP_SECONDS, 0.001);
    EXPECT_NEAR(double(first) / RATE, VOICE_FROM, 0.001);
    EXPECT_NEAR(pitch_hz(channel(full, 0, first, last), RATE), CLIP_HZ, 1.0);
    EXPECT_NEAR(sox_frequency(VOICE_FROM + 0.05, VOICE_FROM + CLIP_SECONDS - 0.05, 1800), CLIP_HZ, 2.0);
    EXPECT_NEAR(cleared, VOICE_FROM + CLIP_SECONDS, 0.001);

    // The volumes: each source scaled by its own setting and the master.
    const Volumes v{80, 50, 25, 40};
    Frames quiet = run(v, &cleared);
    struct Part {
        const char* name;
        double from, to;
        int volume;
    } parts[] = {{"speaker", SPEAKER_FROM + 0.01, VOICE_FROM - 0.01, v.sfx},
                 {"FM", FM_FROM + 0.1, RELEASE_FROM, v.music},
                 {"voice", VOICE_FROM + 0.05, VOICE_FROM + CLIP_SECONDS - 0.05, v.voice}};
    for (const Part& p : parts) {
        SCOPED_TRACE(p.name);
        EXPECT_NEAR(rms(span(quiet, p.from, p.to)) / rms(span(full, p.from, p.to)), v.master * p.volume / 1e4, 0.005);
        EXPECT_NEAR(pitch_hz(span(quiet, p.from, p.to), RATE), pitch_hz(span(full, p.from, p.to), RATE), 0.1);
    }
}

}  // namespace
