// The host's picture output: PPM screenshots (read back by ImageMagick),
// frame sequences, the WAV capture (read back by sox), all three made by a
// headless run through the poll loop, and the window under SDL's dummy
// video driver.
#include "runtime/host/video_out.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <vector>

#include "runtime/calls/recomp.h"
#include "runtime/host/capture.h"
#include "runtime/host/clock.h"
#include "runtime/host/exit.h"
#include "runtime/host/input.h"
#include "runtime/host/poll.h"
#include "runtime/pc/bios.h"
#include "runtime/video/vga.h"
#include "support/files.h"
#include "support/machine.h"
#include "support/processes.h"

namespace {

uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
}

uint8_t widen(uint8_t c) { return uint8_t(c << 2 | c >> 4); }

// A mode-Y picture whose every pixel is known: colour (x + 3y) & 255 on
// page 0, and a palette that gives each colour distinct components.
uint8_t test_colour(int x, int y) { return uint8_t(x + 3 * y); }

void draw_test_picture() {
    vga_mode_y_init(&vga_state);
    for (int i = 0; i < 256; ++i) {
        vga_state.palette[i][0] = uint8_t(i & 63);
        vga_state.palette[i][1] = uint8_t((i * 5) & 63);
        vga_state.palette[i][2] = uint8_t(63 - (i & 63));
    }
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) vga_state.planes[x & 3][80 * y + x / 4] = test_colour(x, y);
}

std::vector<uint8_t> expected_rgb(int w, int h) {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) rgb.push_back(widen(vga_state.palette[test_colour(x, y)][c]));
    return rgb;
}

class VideoOut : public MachineTest {
protected:
    void TearDown() override {
        host_video_shutdown();
        SDL_Quit();
        unsetenv("SDL_VIDEODRIVER");
    }
    HostOptions headless() {
        HostOptions o;
        o.headless = 1;
        return o;
    }
    TempDir dir;
};

TEST_F(VideoOut, ScreenshotOfModeYIsA320By200P6File) {
    draw_test_picture();
    const std::string path = dir.file("shot.ppm");
    ASSERT_EQ(ppm_write(path.c_str()), 0);
    const auto bytes = read_bytes(path);
    ASSERT_EQ(bytes.size(), 192015u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 15), "P6\n320 200\n255\n");
    EXPECT_TRUE(std::equal(bytes.begin() + 15, bytes.end(), expected_rgb(320, 200).begin()));

    // ImageMagick reads the same picture.
    const std::string raw = dir.file("shot.rgb");
    EXPECT_EQ(run_command("identify -format '%w %h %m' " + path + " 2>&1"), "320 200 PPM");
    ASSERT_EQ(command_status("convert " + path + " -depth 8 rgb:" + raw), 0);
    EXPECT_EQ(read_bytes(raw), expected_rgb(320, 200));
}

TEST_F(VideoOut, WidePicturesAreCutTo320Columns) {
    draw_test_picture();
    vga_state.crtc[0x11] = 0x0E;
    vga_state.crtc[0x01] = 0x59;  // 360 columns
    vga_state.crtc[0x09] = 0x40;  // 400 rows
    int w, h;
    host_picture_size(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 400);
    const std::string path = dir.file("wide.ppm");
    ASSERT_EQ(ppm_write(path.c_str()), 0);
    const auto bytes = read_bytes(path);
    ASSERT_EQ(bytes.size(), 15 + 320u * 400 * 3);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 15), "P6\n320 400\n255\n");
    // Rows run on through the planes at 80 bytes a row.
    EXPECT_TRUE(std::equal(bytes.begin() + 15, bytes.begin() + 15 + 320 * 200 * 3, expected_rgb(320, 200).begin()));
}

// A screenshot that cannot be written, whether it cannot be created (a
// missing folder, a folder in its place) or cannot be written whole (a
// full disk), is reported once per path and marks the run as failed.
TEST_F(VideoOut, ScreenshotThatCannotBeWrittenIsReportedOncePerPath) {
    const std::string missing = dir.file("missing/shot.ppm");
    const struct {
        std::string path, reason;
    } cases[] = {
        {missing, "No such file or directory"},
        {dir.path(), "Is a directory"},
        {"/dev/full", "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        capture_reset();
        testing::internal::CaptureStderr();
        EXPECT_EQ(ppm_write(c.path.c_str()), -1);
        EXPECT_EQ(ppm_write(c.path.c_str()), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "capture: cannot write " + c.path + ": " + c.reason + "\n");
        EXPECT_TRUE(capture_any_failed());
    }
    capture_reset();
    EXPECT_EQ(ppm_write(dir.file("shot.ppm").c_str()), 0);
    EXPECT_FALSE(capture_any_failed());
}

// Frames are recorded at frame boundaries only: the first at the first
// boundary, then at the first boundary at or after every due time.
TEST_F(VideoOut, RecordedFramesFollowTheChosenRate) {
    const double frame_us = 14268.184801529549, first_us = 3000;
    const int boundaries = 143;  // just over two seconds
    for (double fps : {0.0, 25.0, 60.0, 100.0}) {
        SCOPED_TRACE(fps);
        TempDir frames;
        HostOptions o = headless();
        o.record_frames_dir = frames.path().c_str();
        o.record_fps = fps;
        ASSERT_EQ(host_video_init(o), 0);
        draw_test_picture();
        for (int i = 0; i < boundaries; ++i) {
            vga_state.palette[test_colour(0, 0)][0] = uint8_t(i & 63);  // which boundary a file shows
            vga_state.palette[test_colour(0, 0)][1] = uint8_t(i >> 6);
            host_record_frame(first_us + i * frame_us);
        }
        host_video_shutdown();

        const double interval = 1e6 / (fps > 0 ? fps : 60.0);
        std::vector<int> want;  // boundary index of every recorded frame
        for (int k = 0;; ++k) {
            const double due = first_us + k * interval;
            const int i = int(std::ceil((due - first_us) / frame_us - 1e-9));
            if (fps > 70) {
                if (k >= boundaries) break;
                want.push_back(k);
            } else {
                if (i >= boundaries) break;
                want.push_back(i);
            }
        }
        size_t files = 0;
        for (auto& e : std::filesystem::directory_iterator(frames.path())) (void)e, ++files;
        ASSERT_EQ(files, want.size());
        for (size_t k = 0; k < want.size(); ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "frame_%06zu.ppm", k);
            const auto bytes = read_bytes(frames.file(name));
            ASSERT_EQ(bytes.size(), 192015u) << name;
            EXPECT_EQ(bytes[15], widen(uint8_t(want[k] & 63))) << name;
            EXPECT_EQ(bytes[16], widen(uint8_t(want[k] >> 6))) << name;
        }
    }
}

TEST_F(VideoOut, NoFramesWithoutARecordFolder) {
    ASSERT_EQ(host_video_init(headless()), 0);
    host_record_frame(0);
    host_record_frame(1e6);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(VideoOut, WavCaptureHeaderMatchesItsData) {
    HostOptions o = headless();
    const std::string path = dir.file("out.wav");
    o.wav_path = path.c_str();
    ASSERT_EQ(host_video_init(o), 0);
    std::vector<int16_t> samples;
    for (int i = 0; i < 2 * 3000; ++i) samples.push_back(int16_t(i * 37 - 20000));
    wav_append(samples.data(), 1000);
    wav_append(samples.data() + 2000, 2000);
    audio_frames_rendered = 3000;
    host_video_shutdown();

    const auto b = read_bytes(path);
    ASSERT_EQ(b.size(), 44u + 3000 * 4);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le(b, 4, 4), 36u + 12000);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le(b, 16, 4), 16u);
    EXPECT_EQ(le(b, 20, 2), 1u);
    EXPECT_EQ(le(b, 22, 2), 2u);
    EXPECT_EQ(le(b, 24, 4), 44100u);
    EXPECT_EQ(le(b, 28, 4), 176400u);
    EXPECT_EQ(le(b, 32, 2), 4u);
    EXPECT_EQ(le(b, 34, 2), 16u);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le(b, 40, 4), 12000u);
    for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(int16_t(le(b, 44 + 2 * i, 2)), samples[i]);

    // sox reads it as the same stream.
    EXPECT_EQ(run_command("soxi -r " + path), "44100\n");
    EXPECT_EQ(run_command("soxi -c " + path), "2\n");
    EXPECT_EQ(run_command("soxi -b " + path), "16\n");
    EXPECT_EQ(run_command("soxi -s " + path), "3000\n");
}

TEST_F(VideoOut, WavSizesSaturateInsteadOfWrapping) {
    struct Case {
        uint64_t frames;
        uint32_t data;
    } cases[] = {
        {0, 0},
        {1000000, 4000000},
        {0x3FFFFFF6, 0xFFFFFFD8},                   // the largest that fits
        {0x3FFFFFF7, 0xFFFFFFD8},                   // one more
        {0x40000000, 0xFFFFFFD8},                   // frames * 4 = 2^32
        {uint64_t(44100) * 3600 * 10, 0xFFFFFFD8},  // ten hours
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("h.wav");
        wav_open(path.c_str(), 44100);
        wav_close(c.frames, 22050);
        const auto b = read_bytes(path);
        EXPECT_EQ(b.size(), 44u);
        EXPECT_EQ(le(b, 40, 4), c.data) << c.frames;
        EXPECT_EQ(le(b, 4, 4), c.data + 36) << c.frames;
        EXPECT_EQ(le(b, 28, 4), 88200u);
    }
}

// A WAV capture or a frame sequence that cannot be written is reported
// once, however many chunks or frames fail.
TEST_F(VideoOut, UnwritableCapturesAreReportedOnce) {
    const std::string missing = dir.file("missing/out.wav");
    const struct {
        std::string path, reason;
        bool frames;
    } cases[] = {
        {missing, "No such file or directory", false},   {dir.path(), "Is a directory", false},
        {"/dev/full", "No space left on device", false}, {dir.file("missing"), "No such file or directory", true},
        {"/dev/full", "Not a directory", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + (c.frames ? " frames" : " wav"));
        capture_reset();
        HostOptions o = headless();
        if (c.frames)
            o.record_frames_dir = c.path.c_str();
        else
            o.wav_path = c.path.c_str();
        testing::internal::CaptureStderr();
        EXPECT_EQ(host_video_init(o), 0);
        std::vector<int16_t> chunk(2 * 4096, 7);
        for (int i = 0; i < 8; ++i) {
            wav_append(chunk.data(), 4096);
            host_record_frame(100000.0 * (i + 1));
        }
        host_video_shutdown();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "capture: cannot write " + c.path + ": " + c.reason + "\n");
        EXPECT_TRUE(capture_any_failed());
    }
}

// A screenshot or a frame sequence that failed writes nothing more, even
// where a later write would succeed: its path, or its folder, stays as the
// failure left it (the frames before the failure whole). A screenshot to
// another path is a capture of its own.
TEST_F(VideoOut, CaptureThatFailedWritesNothingMore) {
    HostOptions o = headless();
    const std::string frames = dir.file("frames");
    o.record_frames_dir = frames.c_str();
    std::filesystem::create_directories(frames + "/frame_000002.ppm");  // the third frame cannot be written
    testing::internal::CaptureStderr();
    ASSERT_EQ(host_video_init(o), 0);
    draw_test_picture();
    for (int i = 0; i < 8; ++i) host_record_frame(100000.0 * (i + 1));

    const std::string shot = dir.file("later/shot.ppm");
    EXPECT_EQ(ppm_write(shot.c_str()), -1);
    std::filesystem::create_directory(dir.file("later"));
    EXPECT_EQ(ppm_write(shot.c_str()), -1);
    EXPECT_EQ(ppm_write(dir.file("later/other.ppm").c_str()), 0);
    host_video_shutdown();

    EXPECT_EQ(testing::internal::GetCapturedStderr(), "capture: cannot write " + frames + ": Is a directory\n" +
                                                          "capture: cannot write " + shot +
                                                          ": No such file or directory\n");
    EXPECT_TRUE(capture_any_failed());
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(frames)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"frame_000000.ppm", "frame_000001.ppm", "frame_000002.ppm"}));
    EXPECT_EQ(read_bytes(frames + "/frame_000001.ppm").size(), 192015u);
    EXPECT_FALSE(std::filesystem::exists(shot));
    EXPECT_EQ(read_bytes(dir.file("later/other.ppm")).size(), 192015u);
}

TEST_F(VideoOut, InitReadsTheScriptsAndTheLogSwitches) {
    host_options.headless = 1;
    host_options.shots_spec = "2:shot.ppm";
    setenv("VAK_IDLE_LOG", "", 1);
    ASSERT_EQ(host_video_init(host_options), 0);
    unsetenv("VAK_IDLE_LOG");
    ASSERT_EQ(script_length(), 1);
    EXPECT_EQ(script_event(0)->time_us, 2000000u);
    EXPECT_TRUE(idle_log_on);
    EXPECT_FALSE(rate_log_on);
}

TEST_F(VideoOut, HeadlessRunOpensNoWindow) {
    HostOptions o = headless();
    ASSERT_EQ(host_video_init(o), 0);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_EQ(host_window(), nullptr);
    EXPECT_FALSE(host_present(nullptr));
}

TEST_F(VideoOut, PresentationPacingFollowsTheDisplayUpTo70Hz) {
    const struct {
        int hz;
        double us;
    } table[] = {{144, 14285.714}, {70, 14285.714}, {60, 16666.667}, {50, 20000.0}, {0, 16666.667}, {-1, 16666.667}};
    for (const auto& t : table) EXPECT_NEAR(present_interval_for_refresh(t.hz), t.us, 0.001) << t.hz;
}

// A headless run with every capture on, connected as main connects them:
// a small guest shows the test picture and keeps entry 0 of the palette
// (the top-left pixel) at the clock's frame number, so that each capture
// tells when it was taken, while it waits in a loop.
constexpr uint16_t GUEST_SEG = 0x0100;  // load-relative
constexpr int MIX_RATE = 22050;         // the mixer's rate: not the first header's 44,100

uint64_t frame_number(uint64_t us) { return uint64_t(double(us) / FRAME_US); }

void f_waiting_guest(CpuState* cpu) {
    draw_test_picture();
    for (;;) {
        // Into the DAC directly, not through memory: the guest looks idle.
        const uint64_t n = frame_number(host_time_us());
        vga_state.palette[0][0] = uint8_t(n & 63);
        vga_state.palette[0][1] = uint8_t(n >> 6 & 63);
        recomp::back_edge(cpu, image_address(GUEST_SEG, 0x0010));
    }
}

// The mixer double: a running count, so that the data after the header
// shows every rendered frame once and in order.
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

// A capture of the test picture; the pixels of entry 0 are left out.
void expect_test_picture(const std::vector<uint8_t>& ppm, const std::string& what) {
    ASSERT_EQ(ppm.size(), 192015u) << what;
    ASSERT_EQ(std::string(ppm.begin(), ppm.begin() + 15), "P6\n320 200\n255\n") << what;
    const auto want = expected_rgb(320, 200);
    for (int i = 0; i < 320 * 200; ++i) {
        if (test_colour(i % 320, i / 320) == 0) continue;
        ASSERT_TRUE(std::equal(want.begin() + 3 * i, want.begin() + 3 * i + 3, ppm.begin() + 15 + 3 * i))
            << what << " pixel " << i % 320 << "," << i / 320;
    }
}

TEST_F(VideoOut, HeadlessRunWritesShotFramesAndWavThroughThePollLoop) {
    const std::string frames_dir = dir.file("frames"), wav = dir.file("run.wav");
    const std::string shots = "0.5:" + dir.file("half.ppm");
    std::filesystem::create_directory(frames_dir);
    host_options.headless = 1;
    host_options.seconds = 1.0;
    host_options.record_frames_dir = frames_dir.c_str();
    host_options.record_fps = 10;
    host_options.wav_path = wav.c_str();
    host_options.shots_spec = shots.c_str();
    host_devices.screenshot = ppm_write;
    host_devices.record_frame = host_record_frame;
    host_devices.audio_rate = mix_rate;
    host_devices.audio_mix = mix;
    host_devices.wav_append = wav_append;
    mixed = 0;
    register_double(GUEST_SEG, 0, f_waiting_guest, "f_waiting_guest");
    ASSERT_EQ(host_video_init(host_options), 0);
    bios_setup();
    set_exit_hook(exit_to_main);
    static CpuState guest;  // the run leaves through longjmp
    guest = fresh_cpu();
    if (setjmp(main_env) == 0) call_guest(&guest, GUEST_SEG, 0);
    set_exit_hook(nullptr);
    host_video_shutdown();

    // The screenshot due at 0.5 s is taken at the first poll at or after it.
    const auto half = read_bytes(dir.file("half.ppm"));
    expect_test_picture(half, "half.ppm");
    EXPECT_EQ(captured_frame(half), frame_number(500000));

    // Ten frames a second: frame_000000 at the first boundary, then the
    // first boundary at or after every 100 ms, up to the one-second limit.
    std::vector<uint64_t> shown;
    for (int k = 0;; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06d.ppm", k);
        if (!std::filesystem::exists(frames_dir + "/" + name)) break;
        const auto ppm = read_bytes(frames_dir + "/" + name);
        expect_test_picture(ppm, name);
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
    const auto b = read_bytes(wav);
    ASSERT_GE(b.size(), 44u);
    const uint32_t frames = uint32_t((b.size() - 44) / 4);
    EXPECT_EQ(frames, audio_frames_rendered);
    EXPECT_EQ(frames, mixed);
    EXPECT_GT(frames, uint32_t(MIX_RATE * 98 / 100));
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

class Window : public VideoOut {
protected:
    void SetUp() override {
        VideoOut::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    HostOptions windowed(int scale, int aspect, int fullscreen = 0) {
        HostOptions o;
        o.scale = scale;
        o.aspect_4_3 = aspect;
        o.fullscreen = fullscreen;
        return o;
    }
    // What the renderer holds after a presentation, as RGB bytes.
    std::vector<uint8_t> read_back(int w, int h) {
        SDL_Renderer* r = SDL_GetRenderer(host_window());
        SDL_RenderSetLogicalSize(r, 0, 0);
        std::vector<uint8_t> rgb(size_t(w) * h * 3);
        EXPECT_EQ(SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), w * 3), 0) << SDL_GetError();
        return rgb;
    }
};

TEST_F(Window, OpensWithTheTitleAtEveryScaleAndAspect) {
    const struct {
        int scale, aspect, w, h;
    } table[] = {{0, 1, 960, 720}, {0, 0, 960, 600},  {-2, 1, 960, 720}, {1, 0, 320, 200},
                 {2, 1, 640, 480}, {4, 0, 1280, 800}, {3, 1, 960, 720}};
    for (const auto& t : table) {
        SCOPED_TRACE(std::to_string(t.scale) + (t.aspect ? " 4:3" : " 16:10"));
        ASSERT_EQ(host_video_init(windowed(t.scale, t.aspect)), 0);
        SDL_Window* w = host_window();
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(SDL_GetWindowTitle(w),
                     "Vak Tolbrin  -  arrows move, D fire, C bomb, Space/Enter select, Esc menu");
        int ww, wh;
        SDL_GetWindowSize(w, &ww, &wh);
        EXPECT_EQ(ww, t.w);
        EXPECT_EQ(wh, t.h);
        EXPECT_TRUE(SDL_GetWindowFlags(w) & SDL_WINDOW_RESIZABLE);
        int lw, lh;
        SDL_RenderGetLogicalSize(SDL_GetRenderer(w), &lw, &lh);
        EXPECT_EQ(lw, 320);
        EXPECT_EQ(lh, t.aspect ? 240 : 200);
        double ms = -1;
        EXPECT_TRUE(host_present(&ms));
        EXPECT_GE(ms, 0);
        host_video_shutdown();
        EXPECT_EQ(host_window(), nullptr);
    }
    ASSERT_EQ(host_video_init(windowed(2, 1, 1)), 0);
    EXPECT_EQ(SDL_GetWindowFlags(host_window()) & SDL_WINDOW_FULLSCREEN_DESKTOP, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

TEST_F(Window, PresentedPictureIsTheEmulatedOne) {
    ASSERT_EQ(host_video_init(windowed(1, 0)), 0);
    draw_test_picture();
    ASSERT_TRUE(host_present(nullptr));
    EXPECT_EQ(read_back(320, 200), expected_rgb(320, 200));

    // A 400-row picture is squeezed into the same area; its rows come in
    // identical pairs, so the scaled picture is the 200-row one.
    vga_state.crtc[0x09] = 0x40;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 320; ++x) vga_state.planes[x & 3][80 * y + x / 4] = test_colour(x, y / 2);
    SDL_RenderSetLogicalSize(SDL_GetRenderer(host_window()), 320, 200);
    ASSERT_TRUE(host_present(nullptr));
    EXPECT_EQ(read_back(320, 200), expected_rgb(320, 200));
}

// A picture the window already shows is not drawn again (the window keeps
// what it has, here a scribble over it); a changed picture, or a window
// whose contents were lost, is drawn.
TEST_F(Window, UnchangedPicturesAreNotDrawnAgain) {
    ASSERT_EQ(host_video_init(windowed(1, 0)), 0);
    draw_test_picture();
    ASSERT_TRUE(host_present(nullptr));
    SDL_Renderer* r = SDL_GetRenderer(host_window());
    auto scribble = [&] {
        SDL_SetRenderDrawColor(r, 1, 2, 3, 255);
        SDL_RenderClear(r);
        SDL_RenderSetLogicalSize(r, 320, 200);
    };
    auto is_scribble = [&](const std::vector<uint8_t>& rgb) {
        for (size_t i = 0; i < rgb.size(); i += 3)
            if (rgb[i] != 1 || rgb[i + 1] != 2 || rgb[i + 2] != 3) return false;
        return true;
    };
    scribble();
    ASSERT_TRUE(host_present(nullptr)) << "an unchanged picture still counts as shown";
    EXPECT_TRUE(is_scribble(read_back(320, 200)));

    host_video_invalidate();
    SDL_RenderSetLogicalSize(r, 320, 200);
    ASSERT_TRUE(host_present(nullptr));
    EXPECT_EQ(read_back(320, 200), expected_rgb(320, 200));

    scribble();
    vga_state.palette[test_colour(5, 5)][0] ^= 0x3F;  // one colour changes
    ASSERT_TRUE(host_present(nullptr));
    EXPECT_EQ(read_back(320, 200), expected_rgb(320, 200)) << "the picture with the new colour";
}

// With 4:3 the 200 rows fill 240: every shown row is a whole picture row,
// the nearest one, and together they run down the picture from the top
// row to the bottom row with none left out.
TEST_F(Window, FourThreePictureFillsTheWholeArea) {
    ASSERT_EQ(host_video_init(windowed(1, 1)), 0);
    draw_test_picture();
    ASSERT_TRUE(host_present(nullptr));
    const auto shown = read_back(320, 240);
    const auto picture = expected_rgb(320, 200);
    const size_t row_bytes = 320 * 3;
    std::vector<int> source;
    for (int y = 0; y < 240; ++y) {
        // The palette repeats every 64 colours, so rows 64 apart look alike:
        // the matching row nearest to where this one should come from.
        const double want = (y + 0.5) * 200.0 / 240.0 - 0.5;
        int match = -1;
        for (int r = 0; r < 200; ++r)
            if (std::equal(shown.begin() + long(y * row_bytes), shown.begin() + long((y + 1) * row_bytes),
                           picture.begin() + long(r * row_bytes)) &&
                (match < 0 || std::abs(r - want) < std::abs(match - want)))
                match = r;
        ASSERT_GE(match, 0) << "row " << y << " is no picture row";
        EXPECT_LT(std::abs(match - want), 1.0) << "row " << y << " shows " << match;
        source.push_back(match);
    }
    EXPECT_EQ(source.front(), 0);
    EXPECT_EQ(source.back(), 199);
    for (int y = 1; y < 240; ++y) EXPECT_LE(source[y] - source[y - 1], 1) << y;
}

TEST_F(Window, SdlFailureIsReportedOnOneLine) {
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_video_init(windowed(3, 1)), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("SDL_Init: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_EQ(host_window(), nullptr);
}

}  // namespace
