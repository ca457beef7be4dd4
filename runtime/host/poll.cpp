#include "runtime/host/poll.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/calls/calls.h"
#include "runtime/host/clock.h"
#include "runtime/host/exit.h"
#include "runtime/host/input.h"
#include "runtime/host/options.h"
#include "runtime/host/quit.h"
#include "runtime/memory/memory.h"
#include "runtime/pc/bios.h"
#include "runtime/pc/ports.h"

HostStats host_counters{};

double frame_origin_us = 0;
double next_frame_us = 0;
double next_tick_us = 0;
double next_present_us = 0;

double present_ms_total = 0;
double idle_sleep_ms_total = 0;

bool idle_log_on = false;
bool rate_log_on = false;

HostDevices host_devices{};

namespace {

// The last retrace probe: its clock time, the frame it fell in and whether
// the beam was in that frame's retrace.
uint64_t probe_time_us = 0;
bool probe_valid = false;
bool probe_in_retrace = false;
int64_t probe_frame = 0;
// The last frame whose retrace the status port has reported, and the last
// frame whose retrace began or ended while the host held the main thread
// (presenting the picture, or sleeping longer than asked). On a PC the
// program would have been polling the port all that time; the next read in
// that same frame still reports the retrace (once), so a slow presentation
// or a late wake-up cannot make a retrace wait miss its retrace, and the
// game's pace does not depend on them.
int64_t reported_retrace_frame = -1;
int64_t covered_frame = -1;

int64_t frame_index(double t, double phase) { return std::llround((t - frame_origin_us - phase) / FRAME_US); }

// The host held the main thread from `before` to `after` (microseconds).
void note_host_pause(double before, double after) {
    const double phase = std::fmod(after - frame_origin_us, FRAME_US);
    const double frame_start = after - phase;
    if (phase >= RETRACE_US && before < frame_start + RETRACE_US) covered_frame = frame_index(after, phase);
}

constexpr int IDLE_LOG_LINES = 60;
constexpr uint64_t VERBOSE_POLL_MASK = 0xFFFFF;
// A windowed idle wait sleeps when the wake-up is more than SLEEP_MIN_US
// away, until SLEEP_EARLY_US before it (a sleep may end a little late).
constexpr double SLEEP_MIN_US = 150.0;
constexpr double SLEEP_EARLY_US = 60.0;

uint32_t last_write_count = 0;
uint32_t last_vga_write_count = 0;
uint32_t last_port_write_count = 0;
uint64_t work_ns_carry = 0;  // charged work below a microsecond, carried on
uint64_t last_event_pump_us = 0;
uint64_t last_rate_second = 0;
uint64_t rate_irq0_mark = 0;

int16_t audio_buffer[AUDIO_CHUNK_FRAMES * 2];

using ull = unsigned long long;

// What the guest's work between two polls costs on the headless clock:
// the time a 486-class PC with a local-bus VGA card needs to write that
// many bytes to memory and to video memory. Waits that only read (retrace,
// latch, key) are idle and jump the clock instead, so loops that redraw
// without waiting (the options screen, the name entry) run at about the
// PC's pace while waiting loops keep the exact timer and frame times.
// Port writes are work too: a stretch that wrote only ports (the DAC load
// between two retrace waits) costs what its OUTs take, sixteen clocks of a
// 33 MHz 486 a byte (a whole palette, 768 bytes, fits in one retrace).
// Beside memory writes they add nothing: the memory rates are the pace of
// the loops that write, a blitter's map-mask OUT per pixel included.
constexpr uint64_t RAM_WRITE_NS = 60;
constexpr uint64_t VGA_WRITE_NS = 250;
constexpr uint64_t PORT_WRITE_NS = 500;
constexpr uint64_t BUSY_POLL_MIN_NS = 2000;  // a poll that did next to nothing

// Whether the guest wrote memory or ports since the previous poll.
bool guest_wrote() { return guest_write_count != last_write_count || port_write_count != last_port_write_count; }

void charge_work() {
    const uint32_t writes = guest_write_count - last_write_count;
    const uint32_t vga = vga_write_count - last_vga_write_count;
    const uint32_t ram = writes > vga ? writes - vga : 0;
    const uint32_t ports = port_write_count - last_port_write_count;
    uint64_t ns =
        writes ? uint64_t(ram) * RAM_WRITE_NS + uint64_t(vga) * VGA_WRITE_NS : uint64_t(ports) * PORT_WRITE_NS;
    if (ns < BUSY_POLL_MIN_NS) ns = BUSY_POLL_MIN_NS;
    work_ns_carry += ns;
    virtual_clock_us += work_ns_carry / 1000;
    work_ns_carry %= 1000;
}

void mark_writes() {
    last_write_count = guest_write_count;
    last_vga_write_count = vga_write_count;
    last_port_write_count = port_write_count;
}

bool interrupts_allowed(const CpuState* cpu) { return cpu->IF == 1 && interrupt_depth() < 2; }

// The "--seconds" limit in microseconds; UINT64_MAX (never reached) for
// none. A limit under a microsecond is 0: the first poll ends the run.
uint64_t time_limit_us() {
    double s = host_options.seconds;
    if (!(s > 0)) return UINT64_MAX;
    double us = s * 1000000.0;
    return us < 1.8e19 ? uint64_t(us) : UINT64_MAX;
}

// Plays the events due by `now`; without `keys` only the screenshots.
void play_script(uint64_t now, bool keys = true) {
    for (const ScriptEvent* e = script_next(); e && e->time_us <= now; e = script_next()) {
        script_advance();
        if (e->kind == SCRIPT_SCREENSHOT) {
            if (host_devices.screenshot && host_devices.screenshot(e->path) == 0 && host_options.verbose)
                std::fprintf(stderr, "[%.2fs] screenshot %s\n", double(now) / 1000000.0, e->path);
        } else if (keys) {
            key_event(e->scancode, e->kind == SCRIPT_KEY_PRESS);
        }
    }
}

void frame_boundary(double now_d) {
    next_frame_us += FRAME_US;
    if (next_frame_us < now_d) next_frame_us = now_d + FRAME_US;
    if (host_devices.record_frame) host_devices.record_frame(now_d);
    if (host_options.headless) {
        ++host_counters.frames;
    } else if (now_d >= next_present_us) {
        double start = double(host_time_us());
        double ms = 0;
        if (host_devices.present && host_devices.present(&ms)) {
            ++host_counters.frames;
            present_ms_total += ms;
        }
        const double end = double(host_time_us());
        note_host_pause(start, end);
        double d = end - start;
        // The next presentation is due one display interval after this one
        // was due, not after it ran: frame boundaries (70.086 Hz) rarely
        // fall exactly on the deadline, and counting from "now" would skip
        // every second frame on a 60 Hz display. A deadline that has fallen
        // behind restarts from now; a slow presentation still pushes the
        // next one back by twice its time.
        double due = next_present_us + present_interval_us;
        if (due < now_d) due = now_d;
        next_present_us = due + (d > present_interval_us / 2 ? 2 * d : 0);
    }
}

// Headless audio follows the virtual clock exactly: rate * now / 1e6
// frames by now (split so that the product cannot overflow). Without a
// WAV capture nobody hears it: the mixer then only advances what the
// program can observe (voice clips ending), without synthesising FM.
void render_headless_audio(uint64_t now) {
    if (!host_devices.audio_mix || !host_devices.audio_rate) return;
    const bool heard = host_options.wav_path || !host_devices.audio_advance;
    uint64_t rate = uint64_t(host_devices.audio_rate());
    uint64_t target = now / 1000000 * rate + now % 1000000 * rate / 1000000;
    while (audio_frames_rendered < target) {
        uint64_t left = target - audio_frames_rendered;
        int n = left < uint64_t(AUDIO_CHUNK_FRAMES) ? int(left) : AUDIO_CHUNK_FRAMES;
        if (heard) {
            host_devices.audio_mix(audio_buffer, n);
            if (host_devices.wav_append) host_devices.wav_append(audio_buffer, uint32_t(n));
        } else {
            host_devices.audio_advance(n);
        }
        audio_frames_rendered += uint64_t(n);
    }
}

// The earliest event that can end a wait: the next timer interrupt, the
// next frame (the retrace begins), the end of the current retrace, the
// next scripted event.
double wake_time(double now_d) {
    double phase = std::fmod(now_d - frame_origin_us, FRAME_US);
    double frame_start = now_d - phase;
    double wake = std::fmin(next_tick_us, frame_start + FRAME_US);
    if (phase < RETRACE_US) wake = std::fmin(wake, frame_start + RETRACE_US);
    if (const ScriptEvent* e = script_next()) wake = std::fmin(wake, double(e->time_us));
    return wake;
}

void idle_wait(const CpuState* cpu, uint32_t image_addr, double now_d, double wake) {
    ++host_counters.idle_waits;
    if (idle_log_on && host_counters.idle_waits < IDLE_LOG_LINES)
        std::fprintf(stderr, "idle at %05X: %.4f -> %.4f (tick %.4f frame %.4f) ifl=%d imr=%02X\n", image_addr,
                     now_d / 1000000.0, wake / 1000000.0, next_tick_us / 1000000.0, next_frame_us / 1000000.0, cpu->IF,
                     pic_mask);
    if (host_options.headless) {
        virtual_clock_us = uint64_t(wake) + 1;
    } else if (wake - now_d > SLEEP_MIN_US) {
        const double before = double(host_time_us());
        clock_sleep_us(uint32_t(wake - now_d - SLEEP_EARLY_US));
        const double after = double(host_time_us());
        note_host_pause(before, after);
        idle_sleep_ms_total += (after - before) / 1000.0;
    }
}

// Scripted events, timer and keyboard interrupts, the frame boundary,
// window events, voice clips and headless audio due at `now`, at a poll of
// the loop that jumps at `image_addr`; whether an interrupt was delivered.
bool run_due_events(CpuState* cpu, uint32_t image_addr, uint64_t now) {
    const double now_d = double(now);
    play_script(now);

    bool can = interrupts_allowed(cpu);
    bool delivered = false;
    if (now_d > next_tick_us + TIMER_CATCH_UP_US) next_tick_us = now_d;
    for (int n = 0; n < MAX_TIMER_IRQS_PER_POLL && can && !(pic_mask & 1) && next_tick_us <= now_d; ++n) {
        next_tick_us += 1000000.0 / pit_rate_hz();
        deliver_irq(cpu, 0);
        delivered = true;
        can = interrupts_allowed(cpu);
    }
    key_watch_frames(image_addr);
    if (key_queue_ready(image_addr) && can && !(pic_mask & 2)) {
        port60_latch = key_queue_pop(image_addr);
        deliver_irq(cpu, 1);
        delivered = true;
    }

    if (next_frame_us <= now_d) frame_boundary(now_d);

    if (!host_options.headless && now - last_event_pump_us >= EVENT_PUMP_US) {
        last_event_pump_us = now;
        sdl_event_pump();
    }

    if (host_devices.ctvoice_poll) host_devices.ctvoice_poll();
    if (host_options.headless) render_headless_audio(now);
    return delivered;
}

}  // namespace

void host_poll(CpuState* cpu, uint32_t image_addr) {
    // Headless, nothing the loop reads changes between polls but in them:
    // a loop that wrote nothing since the previous poll can poll again
    // after a few of its back-edges.
    const bool loop_waits = host_options.headless && !guest_wrote();
    if (quit_requested()) quit_take(cpu);
    if (host_devices.on_poll) host_devices.on_poll();
    key_watch_frames(image_addr);
    autofire_step();
    ++host_counters.polls;
    uint64_t now = host_time_us();
    double now_d = double(now);

    if (host_options.verbose && (host_counters.polls & VERBOSE_POLL_MASK) == 0)
        std::fprintf(stderr,
                     "[poll %llu] t=%.3fs at=%05X ifl=%d isr=%d irq0=%llu irq1=%llu frames=%llu idle=%llu PIT "
                     "%.1f Hz\n",
                     ull(host_counters.polls), now_d / 1000000.0, image_addr, cpu->IF, interrupt_depth(),
                     ull(host_counters.timer_irqs), ull(host_counters.keyboard_irqs), ull(host_counters.frames),
                     ull(host_counters.idle_waits), pit_rate_hz());

    if (now >= time_limit_us() && host_exit_hook) {
        // The screenshots due by the end of the run are still taken.
        play_script(time_limit_us(), false);
        host_exit_hook(0);
    }

    if (rate_log_on && now / 1000000 != last_rate_second) {
        std::fprintf(stderr, "[%3llus] PIT %.1f Hz, IRQ0 delivered %llu/s, ifl=%d depth=%d lag %.1f ms\n",
                     ull(last_rate_second), pit_rate_hz(), ull(host_counters.timer_irqs - rate_irq0_mark), cpu->IF,
                     interrupt_depth(), (now_d - next_tick_us) / 1000.0);
        rate_irq0_mark = host_counters.timer_irqs;
        last_rate_second = now / 1000000;
    }

    bool delivered = run_due_events(cpu, image_addr, now);
    if (delivered || guest_wrote()) {
        if (host_options.headless) charge_work();
    } else {
        double wake = wake_time(now_d);
        if (host_options.headless && !(wake > now_d)) wake = now_d + 10;
        if (wake > now_d) idle_wait(cpu, image_addr, now_d, wake);
    }
    mark_writes();
    if (loop_waits) poll_loop_waits();
}

void vretrace_probe(VgaState* vga) {
    // Retrace waits read the port thousands of times between two polls, at
    // one and the same time of the headless clock: the answer is kept for
    // that time.
    const uint64_t now = host_time_us();
    if (now != probe_time_us || !probe_valid) {
        const double phase = std::fmod(double(now) - frame_origin_us, FRAME_US);
        probe_time_us = now;
        probe_valid = true;
        probe_in_retrace = phase < RETRACE_US;
        probe_frame = frame_index(double(now), phase);
    }
    if (probe_in_retrace) {
        reported_retrace_frame = probe_frame;
        vga->in_retrace = 1;
    } else if (covered_frame == probe_frame && covered_frame > reported_retrace_frame) {
        reported_retrace_frame = covered_frame;
        vga->in_retrace = 1;
    } else {
        vga->in_retrace = 0;
    }
}

HostStats host_stats() {
    if (host_options.verbose && !host_options.headless)
        std::fprintf(stderr, "host time: present %.0f ms, idle sleep %.0f ms\n", present_ms_total, idle_sleep_ms_total);
    return host_counters;
}

void host_schedule_start(double now) {
    probe_valid = false;
    reported_retrace_frame = covered_frame = -1;
    frame_origin_us = now;
    next_frame_us = now + FRAME_US;
    next_tick_us = now + 1000000.0 / pit_rate_hz();
}

void poll_logs_from_env() {
    idle_log_on = std::getenv("VAK_IDLE_LOG") != nullptr;
    rate_log_on = std::getenv("VAK_RATE_LOG") != nullptr;
}

void host_poll_reset() {
    host_counters = HostStats{};
    frame_origin_us = next_frame_us = next_tick_us = next_present_us = 0;
    present_interval_us = 1000000.0 / 60.0;
    present_ms_total = idle_sleep_ms_total = 0;
    idle_log_on = rate_log_on = false;
    audio_frames_rendered = 0;
    host_devices = HostDevices{};
    last_write_count = 0;
    last_vga_write_count = 0;
    last_port_write_count = 0;
    work_ns_carry = 0;
    probe_time_us = 0;
    probe_valid = false;
    probe_in_retrace = false;
    probe_frame = 0;
    reported_retrace_frame = -1;
    covered_frame = -1;
    last_event_pump_us = 0;
    last_rate_second = 0;
    rate_irq0_mark = 0;
    clock_reset();
    input_reset();
}
