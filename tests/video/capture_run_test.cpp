// The captures of a headless run through the real poll loop: a small
// guest waits in a loop while the clock runs, a scripted screenshot, the
// frame sequence and the WAV file are written as main connects them, and
// each file is read back and compared with what the run must have made.
#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/calls/recomp.h"
#include "runtime/host/clock.h"
#include "runtime/host/exit.h"
#include "runtime/host/input.h"
#include "runtime/host/options.h"
#include "runtime/host/poll.h"
#include "runtime/host/video_out.h"
#include "runtime/pc/bios.h"
#include "runtime/video/vga.h"
#include "support/machine.h"

namespace {

constexpr uint16_t GUEST_SEG = 0x0100;  // load-relative
constexpr int MIX_RATE = 22050;         // the mixer's rate: not the header's first 44,100

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
}

uint8_t widen(uint8_t c) { return uint8_t(c << 2 | c >> 4); }

// The picture: colour (x + 3y) & 255, with entry 0 (the top-left pixel)
// set by the guest to the clock's frame number, so that every capture
// tells when it was taken.
uint8_t colour_at(int x, int y) { return uint8_t(x + 3 * y); }

uint64_t frame_number(uint64_t us) { return uint64_t(double(us) / FRAME_US); }

void f_main(CpuState* cpu) {
    vga_mode_y_init(&vga_state);
    for (int i = 1; i < 256; ++i)
        for (int c = 0; c < 3; ++c) vga_state.palette[i][c] = uint8_t((i * (c + 3)) & 63);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) vga_state.planes[x & 3][80 * y + x / 4] = colour_at(x, y);
    for (;;) {
        // Straight into the DAC, as no memory write: the guest looks idle.
        const uint64_t n = frame_number(host_time_us());
        vga_state.palette[0][0] = uint8_t(n & 63);
        vga_state.palette[0][1] = uint8_t(n >> 6 & 63);
        recomp::back_edge(cpu, image_address(GUEST_SEG, 0x0010));
    }
}

// The mixer double: a running count in both channels, so that the data
// after the header shows that every rendered frame arrived once, in order.
uint32_t mixed = 0;
int mix_rate() { return MIX_RATE; }
void mix(int16_t* out, int frames) {
    for (int i = 0; i < frames; ++i, ++mixed) {
        out[2 * i] = int16_t(mixed);
        out[2 * i + 1] = int16_t(~mixed);
    }
}

// The frame number that the top-left pixel of a capture shows.
uint64_t captured_frame(const std::vector<uint8_t>& ppm) { return uint64_t(ppm[15] >> 2 | (ppm[16] >> 2) << 6); }

class CaptureRun : public MachineTest {
protected:
    // Runs the guest headless for the given seconds with the captures on.
    void run(double seconds, double fps) {
        host_options.headless = 1;
        host_options.seconds = seconds;
        host_options.record_frames_dir = frames_dir.c_str();
        host_options.record_fps = fps;
        host_options.wav_path = wav.c_str();
        host_options.shots_spec = shots.c_str();
        host_devices.screenshot = ppm_write;
        host_devices.record_frame = host_record_frame;
        host_devices.audio_rate = mix_rate;
        host_devices.audio_mix = mix;
        host_devices.wav_append = wav_append;
        mixed = 0;
        register_double(GUEST_SEG, 0, f_main, "f_main");
        ASSERT_EQ(host_video_init(host_options), 0);
        bios_setup();
        set_exit_hook(exit_to_main);
        static CpuState guest;
        guest = fresh_cpu();
        if (setjmp(main_env) == 0) call_guest(&guest, GUEST_SEG, 0);
        set_exit_hook(nullptr);
        host_video_shutdown();
    }
    void TearDown() override { host_video_shutdown(); }
    TempDir dir;
    std::string frames_dir = dir.file("frames"), wav = dir.file("run.wav");
    std::string shots = "0.5:" + dir.file("half.ppm");
};

// The whole picture but entry 0 against the colours the guest set.
void expect_picture(const std::vector<uint8_t>& ppm, const std::string& what) {
    ASSERT_EQ(ppm.size(), 192015u) << what;
    ASSERT_EQ(std::string(ppm.begin(), ppm.begin() + 15), "P6\n320 200\n255\n") << what;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint8_t c = colour_at(x, y);
            if (c == 0) continue;
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(ppm[15 + (size_t(y) * 320 + x) * 3 + k], widen(vga_state.palette[c][k]))
                    << what << " pixel " << x << "," << y;
        }
}

TEST_F(CaptureRun, ShotFramesAndWavOfAHeadlessRun) {
    std::filesystem::create_directory(frames_dir);
    run(1.0, 10);

    // The screenshot due at 0.5 s is taken at the first poll at or after it.
    const auto half = read_file(dir.file("half.ppm"));
    expect_picture(half, "half.ppm");
    EXPECT_EQ(captured_frame(half), frame_number(500000));

    // Ten frames a second: frame_000000 at the first boundary, then the
    // first boundary at or after every 100 ms.
    std::vector<uint64_t> shown;
    for (int k = 0;; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06d.ppm", k);
        if (!std::filesystem::exists(frames_dir + "/" + name)) break;
        const auto ppm = read_file(frames_dir + "/" + name);
        expect_picture(ppm, name);
        shown.push_back(captured_frame(ppm));
    }
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(frames_dir)) (void)e, ++files;
    EXPECT_EQ(files, shown.size());
    ASSERT_EQ(shown.size(), 10u);
    EXPECT_LE(shown[0], 1u);
    for (size_t k = 1; k < shown.size(); ++k)
        EXPECT_EQ(shown[k] - shown[0], uint64_t(std::ceil(double(k) * 100000.0 / FRAME_US))) << "frame " << k;

    // The WAV header matches its data and the mixer's rate; the data is the
    // mixer's output as it came, about one second of it.
    const auto b = read_file(wav);
    ASSERT_GE(b.size(), 44u);
    const uint32_t frames = uint32_t((b.size() - 44) / 4);
    EXPECT_EQ(frames, audio_frames_rendered);
    EXPECT_EQ(frames, mixed);
    EXPECT_GT(frames, MIX_RATE * 98 / 100);
    EXPECT_LE(frames, uint32_t(MIX_RATE));
    EXPECT_EQ(le(b, 4, 4), 36 + 4 * frames);
    EXPECT_EQ(le(b, 40, 4), 4 * frames);
    EXPECT_EQ(le(b, 24, 4), uint32_t(MIX_RATE));
    EXPECT_EQ(le(b, 28, 4), uint32_t(MIX_RATE) * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        ASSERT_EQ(int16_t(le(b, 44 + 4 * i, 2)), int16_t(i)) << i;
        ASSERT_EQ(int16_t(le(b, 46 + 4 * i, 2)), int16_t(~i)) << i;
    }
    EXPECT_EQ(run_command("soxi -r " + wav), std::to_string(MIX_RATE) + "\n");
    EXPECT_EQ(run_command("soxi -s " + wav), std::to_string(frames) + "\n");
}

}  // namespace
