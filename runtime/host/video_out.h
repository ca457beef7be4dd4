// The host side of the picture: the window that shows the emulated VGA,
// the presentation of a frame, PPM screenshots and frame sequences; and
// the opening and closing of a headless run's WAV capture (written by
// runtime/host/capture.cpp).
#pragma once
#include <cstdint>

#include "runtime/host/options.h"

struct SDL_Window;

constexpr int FRAME_BUFFER_WIDTH = 320;
constexpr int FRAME_BUFFER_HEIGHT = 480;
constexpr const char* WINDOW_TITLE = "Vak Tolbrin  -  arrows move, D fire, C bomb, Space/Enter select, Esc menu";

// Conversion target of every presentation and screenshot; only the first
// width x height pixels are used, rows packed at width pixels.
extern uint32_t frame_buffer[FRAME_BUFFER_WIDTH * FRAME_BUFFER_HEIGHT];

// Earliest distance between two presentations, in microseconds: 1/60 s
// unless the display reports its refresh rate (then at most 70 Hz).
extern double present_interval_us;

// Stereo frames of audio rendered in a headless run; the host poll counts
// them, and the WAV header written at shutdown carries the count.
extern uint64_t audio_frames_rendered;

// Opens the window (or, headless, the WAV capture). 0, or -1 after a
// one-line message on stderr when SDL, the window or the renderer fails.
int host_video_init(const HostOptions& options);
// Shows the current picture when a renderer exists; returns whether it
// did, and the milliseconds that the conversion and the present took. A
// picture the window already shows is not presented again.
bool host_present(double* present_ms);
// The window's contents were lost (exposed, resized): the next
// presentation draws whatever the picture.
void host_video_invalidate();
// Writes the next frame of "--record-frames" when one is due at now_us.
void host_record_frame(double now_us);
// The current picture as a P6 PPM file; -1 when it cannot be written, or
// when a screenshot to the path failed before (see capture_shot).
int ppm_write(const char* path);
// The WAV capture closed with its final header: the frames rendered, at
// the mixer's rate in force now (44,100 in the header written when it
// opened); texture, renderer and window destroyed.
void host_video_shutdown();

// The picture shown and saved: min(display width, 320) x display height.
void host_picture_size(int* width, int* height);
// The presentation distance for a display refresh rate (0: unknown).
double present_interval_for_refresh(int refresh_hz);
// The window, when one is open (null headless).
SDL_Window* host_window();
