/*
 * Converts the emulated VGA's memory into 32-bit pixels in frame_buffer and sends them to an SDL
 * window, a PPM file or a numbered frame sequence. These outputs share that one buffer, so each
 * conversion overwrites the last. host_video_init has to come first: it copies the options and
 * restarts the counters, the clock and the recording schedule. A headless run leaves it before any
 * SDL call, so renderer stays null and host_present declines, while screenshots and recording
 * still work.
 */
#include "runtime/host/video_out.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/host/capture.h"
#include "runtime/host/clock.h"
#include "runtime/host/display.h"
#include "runtime/host/input.h"
#include "runtime/host/poll.h"
#include "runtime/host/window.h"
#include "runtime/video/vga.h"

uint32_t frame_buffer[FRAME_BUFFER_WIDTH * FRAME_BUFFER_HEIGHT];
double present_interval_us = 1000000.0 / 60.0;
uint64_t audio_frames_rendered = 0;

namespace {

constexpr uint32_t DEFAULT_AUDIO_RATE = 44100;
constexpr int DEFAULT_SCALE = 3;
constexpr double DEFAULT_RECORD_FPS = 60.0;

HostOptions options;
SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;
int texture_w = 0, texture_h = 0;
// The picture the window shows, to skip presenting it again unchanged
// (the game often keeps one picture for several display frames). False
// when the window needs drawing whatever it shows.
uint32_t shown_buffer[FRAME_BUFFER_WIDTH * FRAME_BUFFER_HEIGHT];
bool shown_valid = false;
uint64_t record_counter = 0;
double next_record_us = 0;

// The pointers are dropped even when window_close leaves the objects alone because the display
// went away. host_present then returns false, and a second call finds nothing to destroy.
void close_window() {
    window_close(window, renderer, texture);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    texture_w = texture_h = 0;
    shown_valid = false;
}

// The current picture into frame_buffer; its size goes to w and h.
void render_picture(int* w, int* h) {
    host_picture_size(w, h);
    vga_render(&vga_state, frame_buffer, *w);
}

}  // namespace

void host_picture_size(int* width, int* height) {
    *width = std::min(vga_display_width(&vga_state), FRAME_BUFFER_WIDTH);
    *height = vga_display_height(&vga_state);
}

// The cap keeps fast displays from raising the presentation work: 144 Hz is taken as 70 and gives
// about 14286 us, while 50 Hz gives 20000 us.
double present_interval_for_refresh(int refresh_hz) {
    if (refresh_hz <= 0) return 1000000.0 / 60.0;
    return 1000000.0 / std::min(refresh_hz, 70);
}

SDL_Window* host_window() { return window; }

void host_video_invalidate() { shown_valid = false; }

int host_video_init(const HostOptions& opts) {
    options = opts;
    if (options.scale <= 0) options.scale = DEFAULT_SCALE;
    record_counter = 0;
    next_record_us = 0;
    audio_frames_rendered = 0;
    present_interval_us = present_interval_for_refresh(0);
    clock_start();
    script_parse();
    poll_logs_from_env();

    if (options.headless) {
        if (options.wav_path) wav_open(options.wav_path, DEFAULT_AUDIO_RATE);
        return 0;
    }

    display_watch_start("video");
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        // No window exists yet; the call is needed because it also ends the display watch started
        // above.
        close_window();
        return -1;
    }
    if (video_without_display("video")) {
        close_window();
        return -1;
    }
    // The picture is stretched over the whole logical area whatever its own height. At scale 3 the
    // window opens at 960 x 720 with the 4:3 aspect, else at 960 x 600.
    const int logical_h = options.aspect_4_3 ? 240 : 200;
    WindowRequest request{"video", WINDOW_TITLE, 320 * options.scale, logical_h * options.scale, SDL_WINDOW_RESIZABLE,
                          0};
    if (options.fullscreen) request.window_flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // A display that went away while the window was made has asked for
    // the end, which the run takes before the game starts.
    if (!window_open(request, &window, &renderer)) return display_gone() ? 0 : -1;
    SDL_RenderSetLogicalSize(renderer, 320, logical_h);
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window), &mode) == 0 && mode.refresh_rate > 0)
        present_interval_us = present_interval_for_refresh(mode.refresh_rate);
    SDL_RaiseWindow(window);
    // SDL reads this hint when a texture is created, so it has to be set before host_present makes
    // the first one. "0" asks for nearest-pixel scaling, which keeps the pixels sharp.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    return 0;
}

bool host_present(double* present_ms) {
    // On this return present_ms is left unwritten, so a caller may read it only after true.
    if (!renderer || display_hung_up()) return false;
    const Uint64 start = SDL_GetPerformanceCounter();
    int w, h;
    host_picture_size(&w, &h);
    if (!texture || texture_w != w || texture_h != h) {
        if (texture) SDL_DestroyTexture(texture);
        // Another size means another row layout, so equal bytes in shown_buffer would no longer
        // prove an equal picture.
        shown_valid = false;
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        texture_w = w;
        texture_h = h;
    }
    vga_render(&vga_state, frame_buffer, w);
    const size_t bytes = size_t(w) * size_t(h) * sizeof frame_buffer[0];
    if (!shown_valid || std::memcmp(shown_buffer, frame_buffer, bytes) != 0) {
        if (texture) {
            SDL_UpdateTexture(texture, nullptr, frame_buffer, w * 4);
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        }
        SDL_RenderPresent(renderer);
        std::memcpy(shown_buffer, frame_buffer, bytes);
        // Without a texture nothing was drawn, so the picture does not count as shown, and the
        // next call tries to create the texture again.
        shown_valid = texture != nullptr;
    }
    if (present_ms)
        *present_ms = double(SDL_GetPerformanceCounter() - start) * 1000.0 / double(SDL_GetPerformanceFrequency());
    return true;
}

void host_record_frame(double now_us) {
    if (!options.record_frames_dir || now_us < next_record_us) return;
    int w, h;
    render_picture(&w, &h);
    capture_frame(options.record_frames_dir, record_counter++, frame_buffer, w, h);
    // Due times advance from the last due time, not from now_us, so late calls do not add up to
    // drift. At 60 fps a first frame at 5000 us makes the next due at about 21667; a call at 22000
    // then sets 38333. After a long gap each call writes one frame until the schedule has caught
    // up.
    const double t = next_record_us == 0 ? now_us : next_record_us;
    const double fps = options.record_fps > 0 ? options.record_fps : DEFAULT_RECORD_FPS;
    next_record_us = t + 1000000.0 / fps;
}

int ppm_write(const char* path) {
    int w, h;
    // Rendered afresh, so a screenshot needs neither a window nor an earlier presentation.
    render_picture(&w, &h);
    return capture_shot(path, frame_buffer, w, h) ? 0 : -1;
}

void host_video_shutdown() {
    // The audio was mixed at the rate in force now; the header says so.
    wav_close(audio_frames_rendered,
              host_devices.audio_rate ? uint32_t(host_devices.audio_rate()) : DEFAULT_AUDIO_RATE);
    close_window();
}
