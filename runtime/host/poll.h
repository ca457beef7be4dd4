// The host poll: the emulated PC's only scheduler. Recompiled loops reach
// it every 1,024 back-edges; it advances the clock, plays scripted events,
// delivers timer and keyboard interrupts, marks frame boundaries at the
// VGA's 70.086 Hz, pumps window events, renders headless audio and sleeps
// (or, headless, jumps the clock) while the DOS program only waits.
#pragma once
#include <cstdint>

#include "runtime/cpu/cpu.h"
#include "runtime/host/video_out.h"
#include "runtime/video/vga.h"

// Run counters, printed by the start-up under "--verbose".
struct HostStats {
    uint64_t timer_irqs;
    uint64_t keyboard_irqs;
    uint64_t frames;  // presented frames (windowed) or frame boundaries (headless)
    uint64_t idle_waits;
    uint64_t polls;
};

constexpr double FRAME_US = 14268.184801529549;  // one VGA frame, 70.086 Hz
constexpr double RETRACE_US = 1430.0;            // the retrace opens every frame
constexpr double TIMER_CATCH_UP_US = 250000.0;   // later than this: deadline reset
constexpr int MAX_TIMER_IRQS_PER_POLL = 8;
constexpr uint64_t EVENT_PUMP_US = 4000;
constexpr int AUDIO_CHUNK_FRAMES = 4096;

// The live counters (deliver_irq and the presentation count into them).
extern HostStats host_counters;

// Scheduling state, microseconds of host time.
extern double frame_origin_us;
extern double next_frame_us;
extern double next_tick_us;
extern double next_present_us;  // present_interval_us apart (video_out.h)

// Windowed run totals, milliseconds (the presentation adds its own time).
extern double present_ms_total;
extern double idle_sleep_ms_total;

extern bool idle_log_on;
extern bool rate_log_on;

// What the poll drives in other parts of the host, and what it tells the
// program's own additions; the program's entry connects them. Each is
// optional: an empty slot is skipped (the run then lacks that device).
// Headless audio is rendered into audio_frames_rendered's count.
struct HostDevices {
    void (*on_poll)();                       // start of every poll
    void (*on_key_press)(int sdl_scancode);  // every key press, mapped or not
    int (*screenshot)(const char* path);     // "--shots" event; 0 on success
    void (*record_frame)(double now_us);     // every frame boundary
    // The DOS program's frame gate and frame waits, to which a window's
    // keys are given (input.h): the gate is 0 while a frame has begun that
    // the program has not taken up yet, 1 once it has (it runs the frame or
    // waits for the next), -1 when it paces no frames; frame_wait tells
    // whether the loop that polls at an image address is one in which the
    // program waits for its next frame.
    int (*frame_gate)();
    bool (*frame_wait)(uint32_t image_addr);
    // Due frame boundary of a windowed run: true when a frame was shown,
    // with the milliseconds it took.
    bool (*present)(double* present_ms);
    void (*ctvoice_poll)();                                       // every poll
    int (*audio_rate)();                                          // headless audio rate, Hz
    void (*audio_mix)(int16_t* out, int frames);                  // headless audio
    void (*audio_advance)(int frames);                            // headless audio that nobody hears
    void (*wav_append)(const int16_t* samples, uint32_t frames);  // headless "--wav"
};
extern HostDevices host_devices;

// The poll hook: one pass of the scheduler.
void host_poll(CpuState* cpu, uint32_t image_addr);

// The retrace probe of the VGA model: in retrace for the first RETRACE_US
// of every frame since frame_origin_us.
void vretrace_probe(VgaState* vga);

// The counters; under "--verbose" in a windowed run it first prints the
// presentation and sleep totals.
HostStats host_stats();

// The first deadlines: frames from `now`, the timer one period later.
void host_schedule_start(double now);

// Reads VAK_IDLE_LOG and VAK_RATE_LOG (any value switches a log on).
void poll_logs_from_env();

// Resets the poll, its devices, the clock and the keyboard: a fresh
// machine for tests.
void host_poll_reset();
