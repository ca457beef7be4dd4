// One pass of the host poll at a time, on the headless virtual clock (and
// on an injected counter for the windowed branch): idle wake-ups, timer
// catch-up and its limits, keyboard delivery, frames, the time limit, the
// logs and headless audio.
#include "runtime/host/poll.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/calls/recomp.h"
#include "runtime/host/clock.h"
#include "runtime/host/exit.h"
#include "runtime/host/input.h"
#include "runtime/host/options.h"
#include "runtime/pc/bios.h"
#include "runtime/pc/ports.h"
#include "support/machine.h"

namespace {

constexpr uint16_t HANDLERS_SEG = 0x0200;  // load-relative
constexpr uint16_t TIMER_OFF = 0x0010;
constexpr uint16_t KEYBOARD_OFF = 0x0020;
constexpr double PERIOD_US = 1e6 / (1193181.667 / 0x4000);  // 13,731.35

struct Irq {
    int irq;
    uint8_t scancode;
    bool operator==(const Irq&) const = default;
};
std::vector<Irq> irqs;

void timer_handler(CpuState* cpu) {
    irqs.push_back({0, 0});
    mem_write8(cpu->DS, 0x0100, uint8_t(mem_read8(cpu->DS, 0x0100) + 1));
    recomp::iret(cpu);
}
void keyboard_handler(CpuState* cpu) {
    irqs.push_back({1, port_in8(0x60)});
    recomp::iret(cpu);
}

void program_timer(uint16_t reload) {
    port_out8(0x43, 0x36);
    port_out8(0x40, uint8_t(reload));
    port_out8(0x40, uint8_t(reload >> 8));
}

void install(uint8_t vector, uint16_t off, GuestRoutine routine) {
    register_double(HANDLERS_SEG, off, routine);
    mem_write16(0, uint16_t(vector * 4), off);
    mem_write16(0, uint16_t(vector * 4 + 2), uint16_t(load_segment + HANDLERS_SEG));
}

// Headless machine with the timer at 0x4000 (72.8 Hz) from time 0 and
// recording handlers on vectors 8 and 9.
class Poll : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        irqs.clear();
        host_options = HostOptions{};
        host_options.headless = 1;
        program_timer(0x4000);
        bios_setup();
        install(8, TIMER_OFF, timer_handler);
        install(9, KEYBOARD_OFF, keyboard_handler);
        host_poll(&cpu, 0);  // absorb the set-up's writes: the next poll starts from a clean slate
        virtual_clock_us = 0;
        host_counters = HostStats{};
    }
    void TearDown() override { set_exit_hook(nullptr); }
    void poll() { host_poll(&cpu, 0x1234); }
    // Polls at each clock time; the time of the poll that ended the run
    // with status 0, or UINT64_MAX when the run went on.
    uint64_t poll_until_exit(const std::vector<uint64_t>& times) {
        set_exit_hook(exit_to_main);
        exit_code = 5;
        if (setjmp(main_env) != 0) return exit_code == 0 ? virtual_clock_us : 0xBAD;
        for (uint64_t t : times) {
            virtual_clock_us = t;
            poll();
        }
        return UINT64_MAX;
    }
    // Timer IRQs delivered by each of `n` polls.
    std::vector<int> timer_irqs_per_poll(int n) {
        std::vector<int> out;
        for (int i = 0; i < n; ++i) {
            uint64_t before = host_counters.timer_irqs;
            poll();
            out.push_back(int(host_counters.timer_irqs - before));
        }
        return out;
    }
};

TEST_F(Poll, IdlePollWakesJustAfterTheNextEvent) {
    struct Case {
        const char* what;
        uint64_t now;
        const char* keys;
        uint8_t mask;
        bool write;
        uint64_t after;
        double tick = 0;  // moves the timer deadline when set
    };
    const Case cases[] = {
        {"in retrace: its end", 0, nullptr, 0, false, 1431},
        {"timer before frame", 2000, nullptr, 0, false, uint64_t(PERIOD_US) + 1},
        {"frame before timer", 14000, nullptr, 0, false, 14269, 20000},
        {"script event first", 2000, "0.005:A", 0, false, 5001},
        {"masked overdue timer: 10 us", 13800, nullptr, 1, false, 13811},
        {"guest wrote: busy", 2000, nullptr, 0, true, 2002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        host_options.keys_spec = c.keys;
        script_parse();
        pic_mask = c.mask;
        if (c.tick) next_tick_us = c.tick;
        virtual_clock_us = c.now;
        if (c.write) mem_write8(cpu.DS, 0x0200, 1);
        poll();
        EXPECT_EQ(virtual_clock_us, c.after);
        EXPECT_EQ(host_counters.idle_waits, c.write ? 0u : 1u);
        EXPECT_TRUE(irqs.empty());
    }
}

TEST_F(Poll, BusyPollChargesTheBytesWrittenSinceThePreviousPoll) {
    // Memory bytes cost 60 ns, video memory bytes 250 ns, a busy poll at
    // least 2 us; fractions of a microsecond are carried to the next poll.
    // Port bytes cost 500 ns where nothing else was written and nothing
    // beside memory writes.
    struct Case {
        const char* what;
        int ram, vga, polls;
        uint64_t after;
        int ports = 0;
    };
    const Case cases[] = {
        {"one byte: the least a busy poll costs", 1, 0, 1, 2002},
        {"1,000 bytes of memory", 1000, 0, 1, 2060},
        {"1,000 bytes of video memory", 0, 1000, 1, 2250},
        {"a page copy's 16,000 video bytes and 500 on the stack", 500, 16000, 1, 2000 + 30 + 4000},
        {"25 video bytes four times: 6.25 us each, carried", 0, 25, 4, 2025},
        {"768 port bytes alone, a palette's worth", 0, 0, 1, 2384, 768},
        {"a sprite's 1,000 pixels with a map-mask byte each", 0, 1000, 1, 2250, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        pic_mask = 0x03;
        virtual_clock_us = 2000;
        for (int n = 0; n < c.polls; ++n) {
            for (int i = 0; i < c.ram; ++i) mem_write8(cpu.DS, uint16_t(0x0200 + i), 1);
            for (int i = 0; i < c.vga; ++i) mem_write8(0xA000, uint16_t(i), 1);
            for (int i = 0; i < c.ports; ++i) port_out8(0x3C5, 1);
            poll();
        }
        EXPECT_EQ(virtual_clock_us, c.after);
        EXPECT_EQ(host_counters.idle_waits, 0u);
    }
}

// Loops that write only ports: the DAC load between two retrace waits,
// OPL register loads, map-mask words. They are work, not waits: a poll
// that lands in one, with budget left over from before the loop, moves
// the clock by what the OUTs take on the PC (half a microsecond each), so
// the timer interrupt due 1 ms into the loop comes no earlier than the PC
// would take it. A loop that only reads is a wait: its first poll jumps the
// clock to the interrupt, and the next, a few back-edges later, delivers it.
TEST_F(Poll, PortOnlyLoopsAreWorkAndSeeNoEventBeforeThePCWould) {
    struct Case {
        const char* what;
        void (*pass)();
        uint64_t bytes;  // written to ports in a pass
    };
    const Case cases[] = {
        {"DAC entries, three bytes to 3C9h",
         [] {
             for (int c = 0; c < 3; ++c) port_out8(0x3C9, 0x20);
         },
         3},
        {"OPL registers, index and data with the status reads between",
         [] {
             port_out8(0x388, 0x40);
             for (int i = 0; i < 6; ++i) port_in8(0x388);
             port_out8(0x389, 0x3F);
             for (int i = 0; i < 35; ++i) port_in8(0x388);
         },
         2},
        {"map-mask words to 3C4h", [] { port_out16(0x3C4, 0x0F02); }, 2},
        {"status reads only", [] { port_in8(0x3DA); }, 0},
    };
    constexpr uint64_t START = 2000, TICK_DUE = 3000;  // past the retrace
    constexpr int LEFT_OVER = 300;                     // budget when the loop starts
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        virtual_clock_us = START;
        next_tick_us = TICK_DUE;
        poll_budget = LEFT_OVER;
        uint64_t bytes = 0;
        int passes = 0;
        while (irqs.empty() && passes < 5000) {
            c.pass();
            bytes += c.bytes;
            ++passes;
            recomp::back_edge(&cpu, 0x05BD2);
            if (c.bytes) {
                ASSERT_LE(virtual_clock_us - START, bytes / 2) << "ahead of the PC after pass " << passes;
            }
        }
        ASSERT_EQ(irqs.size(), 1u);
        if (c.bytes) {
            EXPECT_GE(bytes / 2, TICK_DUE - START) << "the interrupt came before the PC would take it";
            EXPECT_LE(passes, LEFT_OVER + 2 * POLL_BUDGET_RELOAD) << "the poll after the one that charged the work";
            EXPECT_EQ(host_counters.idle_waits, 0u);
        } else {
            EXPECT_EQ(passes, LEFT_OVER + POLL_SPIN_EDGES);
            EXPECT_EQ(host_counters.idle_waits, 1u);
        }
    }
}

// The first poll runs in the given context with one scancode queued; the
// following polls run normally.
TEST_F(Poll, OverdueTimerCatchesUpEightPerPollWithinAQuarterSecond) {
    enum Context { PLAIN, IF_CLEAR, MASKED, IN_ONE_HANDLER, IN_TWO_HANDLERS };
    struct Case {
        int due;  // deadlines at or before the first poll
        Context context;
        std::vector<int> per_poll;
    };
    const Case cases[] = {
        {5, PLAIN, {5, 0}},
        {10, PLAIN, {8, 2, 0}},
        {19, PLAIN, {8, 8, 3, 0}},  // 18 periods (247 ms) behind: all made up
        {20, PLAIN, {1, 0}},        // 19 periods (261 ms) behind: only the current one
        {10, IF_CLEAR, {0, 8, 2, 0}},
        {10, MASKED, {0, 8, 2, 0}},
        {20, MASKED, {0, 1, 0}},
        {10, IN_ONE_HANDLER, {8, 2, 0}},  // a handler's own wait still gets interrupts
        {10, IN_TWO_HANDLERS, {0, 8, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.due << " due, context " << c.context);
        SetUp();
        virtual_clock_us = uint64_t(c.due * PERIOD_US) + 1;
        key_queue_push(0x1E);
        if (c.context == IF_CLEAR) cpu.IF = 0;
        if (c.context == MASKED) pic_mask = 0x03;
        if (c.context == IN_ONE_HANDLER) {
            run_interrupt_handler(&cpu, [](CpuState* c1) { host_poll(c1, 0x1234); });
        } else if (c.context == IN_TWO_HANDLERS) {
            run_interrupt_handler(
                &cpu, [](CpuState* c1) { run_interrupt_handler(c1, [](CpuState* c2) { host_poll(c2, 0x1234); }); });
        } else {
            poll();
        }
        const bool blocked = c.per_poll[0] == 0;
        EXPECT_EQ(host_counters.timer_irqs, uint64_t(c.per_poll[0]));
        EXPECT_EQ(host_counters.keyboard_irqs, blocked ? 0u : 1u);
        cpu.IF = 1;
        pic_mask = 0;
        std::vector<int> rest = timer_irqs_per_poll(int(c.per_poll.size()) - 1);
        EXPECT_EQ(rest, std::vector<int>(c.per_poll.begin() + 1, c.per_poll.end()));
        EXPECT_EQ(host_counters.keyboard_irqs, 1u) << "the scancode waited for an allowed poll";
    }
}

TEST_F(Poll, NextTimerDeadlineUsesTheRateFromBeforeTheHandler) {
    install(8, 0x0030, [](CpuState* c) {
        program_timer(0x2000);  // the handler doubles the rate
        recomp::iret(c);
    });
    virtual_clock_us = uint64_t(PERIOD_US) + 1;
    poll();
    EXPECT_EQ(host_counters.timer_irqs, 1u);
    EXPECT_NEAR(next_tick_us, 2 * PERIOD_US, 1e-6);
    virtual_clock_us = uint64_t(2 * PERIOD_US) + 1;
    poll();
    EXPECT_NEAR(next_tick_us, 2.5 * PERIOD_US, 1e-6);
}

TEST_F(Poll, OneKeyboardIrqPerPollAfterTheTimer) {
    key_queue_push(0x1E);
    key_queue_push(0x9E);
    virtual_clock_us = uint64_t(PERIOD_US) + 1;
    poll();
    EXPECT_EQ(irqs, (std::vector<Irq>{{0, 0}, {1, 0x1E}}));
    poll();
    EXPECT_EQ(irqs.back(), (Irq{1, 0x9E}));
    EXPECT_EQ(host_counters.keyboard_irqs, 2u);

    irqs.clear();
    key_queue_push(0x30);
    pic_mask = 0x03;
    for (int i = 0; i < 3; ++i) poll();
    EXPECT_TRUE(irqs.empty());
    EXPECT_EQ(port_in8(0x60), 0x9E) << "the latch holds the last delivered byte";
    pic_mask = 0x01;
    poll();
    EXPECT_EQ(irqs, (std::vector<Irq>{{1, 0x30}}));
}

std::vector<double> recorded_frames;
void record_frame(double now) { recorded_frames.push_back(now); }

TEST_F(Poll, FrameBoundariesAreCountedNotMadeUp) {
    recorded_frames.clear();
    host_devices.record_frame = record_frame;
    pic_mask = 0x01;
    virtual_clock_us = 14269;
    poll();
    EXPECT_EQ(host_counters.frames, 1u);
    EXPECT_DOUBLE_EQ(next_frame_us, 2 * FRAME_US);
    virtual_clock_us = uint64_t(10.5 * FRAME_US);
    poll();
    EXPECT_EQ(host_counters.frames, 2u);
    EXPECT_DOUBLE_EQ(next_frame_us, double(uint64_t(10.5 * FRAME_US)) + FRAME_US);
    EXPECT_EQ(recorded_frames, (std::vector<double>{14269, double(uint64_t(10.5 * FRAME_US))}));
}

TEST_F(Poll, RetraceIsTheFirst1430UsOfEveryFrame) {
    struct Case {
        double t;
        uint8_t in_retrace;
    };
    const double f = FRAME_US;
    const Case cases[] = {{0, 1},     {1429, 1},       {1430, 0},           {f - 1, 0},
                          {f + 1, 1}, {f + 1429.5, 1}, {100 * f + 1431, 0}, {100000 * f + 700, 1}};
    for (Case c : cases) {
        virtual_clock_us = uint64_t(std::ceil(c.t));
        vga_state.in_retrace = 7;
        vretrace_probe(&vga_state);
        EXPECT_EQ(vga_state.in_retrace, c.in_retrace) << c.t;
    }
}

TEST_F(Poll, RetraceProbeAnswersOnceAtOneClockTime) {
    // Thousands of reads of the status port between two polls see one
    // clock time; the answer is kept for it and renewed when time moves
    // (also backwards, as tests move it).
    const uint64_t times[] = {100, 100, 1500, 1500, 100, uint64_t(FRAME_US) + 3};
    const uint8_t want[] = {1, 1, 0, 0, 1, 1};
    for (size_t i = 0; i < std::size(times); ++i) {
        virtual_clock_us = times[i];
        vretrace_probe(&vga_state);
        EXPECT_EQ(vga_state.in_retrace, want[i]) << i;
    }
    // A new frame origin is seen at once.
    virtual_clock_us = 100;
    host_schedule_start(50.0);
    vretrace_probe(&vga_state);
    EXPECT_EQ(vga_state.in_retrace, 1);
    host_schedule_start(-2000.0);
    vretrace_probe(&vga_state);
    EXPECT_EQ(vga_state.in_retrace, 0);
}

TEST_F(Poll, TimeLimitEndsTheRunWithStatusZero) {
    constexpr uint64_t NEVER = UINT64_MAX;
    struct Case {
        double seconds;
        std::vector<uint64_t> polls;  // clock at each poll
        uint64_t ends_at;
    };
    const Case cases[] = {
        {2, {0, 1999999, 2000000, 2000001}, 2000000},
        {2.5, {2499999, 2500007}, 2500007},
        {1e-7, {0}, 0},  // under a microsecond: the first poll
        {0, {0, 5000000}, NEVER},
        {-1, {0, 5000000}, NEVER},
        {std::nan(""), {0, 5000000}, NEVER},
        {1e300, {0, 5000000}, NEVER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        SetUp();
        host_options.seconds = c.seconds;
        EXPECT_EQ(poll_until_exit(c.polls), c.ends_at);
        TearDown();
    }
}

TEST_F(Poll, RateAndIdleLogs) {
    // Any value switches a log on, an empty one too.
    setenv("VAK_RATE_LOG", "", 1);
    setenv("VAK_IDLE_LOG", "0", 1);
    poll_logs_from_env();
    unsetenv("VAK_RATE_LOG");
    unsetenv("VAK_IDLE_LOG");
    ASSERT_TRUE(rate_log_on && idle_log_on);
    testing::internal::CaptureStderr();
    // Idle polls from 0 s: the idle log shows the first 59 waits, the rate
    // log one line per second that has ended.
    while (virtual_clock_us < 2100000) poll();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("idle at 01234: 0.0000 -> 0.0014 (tick 0.0137 frame 0.0143) ifl=1 imr=00\n"), 0u) << err;
    size_t idle_lines = 0;
    for (size_t p = err.find("idle at"); p != std::string::npos; p = err.find("idle at", p + 1)) ++idle_lines;
    EXPECT_EQ(idle_lines, 59u);
    EXPECT_NE(err.find("[  0s] PIT 72.8 Hz, IRQ0 delivered 72/s, ifl=1 depth=0 lag "), std::string::npos) << err;
    EXPECT_NE(err.find("[  1s] PIT 72.8 Hz, IRQ0 delivered 73/s, ifl=1 depth=0 lag "), std::string::npos) << err;
    EXPECT_EQ(err.find("[  2s]"), std::string::npos);
}

std::vector<std::string> shots_taken;
int fake_screenshot(const char* path) {
    shots_taken.push_back(path);
    return std::string(path) == "bad.ppm" ? -1 : 0;
}

TEST_F(Poll, DueScriptEventsArePlayedTogetherWithTheVerboseLines) {
    shots_taken.clear();
    host_devices.screenshot = fake_screenshot;
    host_options.verbose = 1;
    host_options.keys_spec = "0.01:A";
    host_options.shots_spec = "0.011:ok.ppm,0.012:bad.ppm,0.5:late.ppm";
    script_parse();
    pic_mask = 0x03;                // the scancode stays queued where the test can see it
    host_counters.polls = 0xFFFFF;  // this poll is the 2^20th
    virtual_clock_us = 12000;
    testing::internal::CaptureStderr();
    poll();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[poll 1048576] t=0.012s at=01234 ifl=1 isr=0 irq0=0 irq1=0 frames=0 idle=0 PIT 72.8 Hz\n"
              "[0.01s] screenshot ok.ppm\n");
    EXPECT_EQ(shots_taken, (std::vector<std::string>{"ok.ppm", "bad.ppm"}));
    EXPECT_EQ(key_queue_count(), 1);
    EXPECT_EQ(key_queue_pop(0), 0x1E);
    // The release follows 0.12 s after the press.
    virtual_clock_us = 129999;
    poll();
    EXPECT_TRUE(key_queue_empty());
    virtual_clock_us = 130000;
    poll();
    EXPECT_EQ(key_queue_count(), 1);
    EXPECT_EQ(key_queue_pop(0), 0x9E);
    EXPECT_EQ(shots_taken.size(), 2u);
}

// The poll that ends the run at its time limit still takes the
// screenshots due by then, and plays nothing else; later ones are left for
// the run's end to report.
TEST_F(Poll, ScreenshotsDueByTheTimeLimitAreTakenAsTheRunEnds) {
    shots_taken.clear();
    host_devices.screenshot = fake_screenshot;
    host_options.seconds = 2.5;
    host_options.keys_spec = "2.45:A";
    host_options.shots_spec = "1:a.ppm,2.5:end.ppm,2.500008:late.ppm";
    script_parse();
    EXPECT_EQ(poll_until_exit({999999, 1000000, 2400000, 2500007}), 2500007u);
    EXPECT_EQ(shots_taken, (std::vector<std::string>{"a.ppm", "end.ppm"}));
    EXPECT_TRUE(key_queue_empty());
    ASSERT_NE(script_next(), nullptr);
    EXPECT_STREQ(script_next()->path, "late.ppm");
}

std::vector<int> mix_sizes;
std::vector<int> wav_sizes;
uint64_t mixed_total = 0;
void fake_mix(int16_t* out, int frames) {
    mix_sizes.push_back(frames);
    for (int i = 0; i < frames * 2; ++i) out[i] = int16_t(mixed_total + uint64_t(i / 2));
    mixed_total += uint64_t(frames);
}
void fake_wav(const int16_t* frames, uint32_t count) {
    wav_sizes.push_back(int(count));
    EXPECT_EQ(uint64_t(uint16_t(frames[2 * count - 1])), uint16_t(mixed_total - 1));
}

TEST_F(Poll, HeadlessAudioFollowsTheClockInChunks) {
    mix_sizes.clear();
    wav_sizes.clear();
    mixed_total = 0;
    host_devices.audio_rate = [] { return 44100; };
    host_devices.audio_mix = fake_mix;
    host_devices.wav_append = fake_wav;
    pic_mask = 0x01;
    virtual_clock_us = 250000;  // 11,025 frames
    poll();
    EXPECT_EQ(mix_sizes, (std::vector<int>{4096, 4096, 2833}));
    EXPECT_EQ(wav_sizes, mix_sizes);
    // Far into a run: rate * now / 1e6, truncated, without overflow.
    virtual_clock_us = 400000000000000;  // 12.7 years
    audio_frames_rendered = 17640000000000 - 5;
    mix_sizes.clear();
    poll();
    EXPECT_EQ(audio_frames_rendered, 17640000000000u);
    virtual_clock_us += 23;  // 1.0143 frames more
    poll();
    EXPECT_EQ(audio_frames_rendered, 17640000000001u);
    EXPECT_EQ(mix_sizes, (std::vector<int>{5, 1}));
}

// The windowed branch on a counter that the test moves: 1 tick = 1 us.
uint64_t ticks = 0;
std::vector<uint32_t> sleeps;
int presents = 0;
uint64_t test_counter() { return ticks; }
uint64_t test_frequency() { return 1000000; }
void test_sleep(uint32_t us) {
    sleeps.push_back(us);
    ticks += us + 37;  // a sleep overshoots a little
}
uint64_t present_cost_us = 0;
bool timed_present(double* ms) {
    ++presents;
    ticks += present_cost_us;
    *ms = 9.5;
    return true;
}

class WindowedPoll : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        host_options = HostOptions{};
        ticks = 1000;
        sleeps.clear();
        presents = 0;
        clock_counter = test_counter;
        clock_frequency = test_frequency;
        clock_sleep_us = test_sleep;
        clock_start();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        program_timer(0x4000);
        bios_setup();
        host_poll(&cpu, 0);  // the set-up's writes
    }
    void TearDown() override { SDL_Quit(); }
};

TEST_F(WindowedPoll, SleepsUntilJustBeforeTheNextEvent) {
    ticks = 1000 + 1300;  // in retrace: its end is 130 us away, too close to sleep
    host_poll(&cpu, 0);
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(host_counters.idle_waits, 1u);
    ticks = 1000 + 1000;  // the retrace ends 430 us later: sleep until 60 us before
    host_poll(&cpu, 0);
    ticks = 1000 + 2000;  // next tick at 13,731: sleep 11,731 - 60 us
    host_poll(&cpu, 0);
    EXPECT_EQ(sleeps, (std::vector<uint32_t>{370, 11671}));
    EXPECT_DOUBLE_EQ(idle_sleep_ms_total, 0.407 + 11.708);
    // The totals are shown with the counters under "--verbose".
    host_options.verbose = 1;
    testing::internal::CaptureStderr();
    HostStats s = host_stats();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "host time: present 0 ms, idle sleep 12 ms\n");
    EXPECT_EQ(s.idle_waits, 3u);
    host_options.headless = 1;
    testing::internal::CaptureStderr();
    host_stats();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "headless runs neither present nor sleep";
}

TEST_F(WindowedPoll, PresentationsKeepUpWithTheDisplayRate) {
    // 70 frame boundaries (one second) with quick presentations: a 60 Hz
    // display gets 60 of them, one of 70 Hz or more gets every frame.
    const struct {
        double interval;
        int presents;
    } cases[] = {{1e6 / 60, 60}, {1e6 / 70, 70}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        TearDown();
        SetUp();
        present_interval_us = c.interval;
        present_cost_us = 1000;
        host_devices.present = timed_present;
        pic_mask = 0x01;
        for (int k = 1; k <= 70; ++k) {
            ticks = 1000 + uint64_t(std::ceil(k * FRAME_US));
            host_poll(&cpu, 0);
        }
        EXPECT_EQ(presents, c.presents);
    }
    present_interval_us = 1e6 / 60;
}

TEST_F(WindowedPoll, SlowPresentationsPushTheNextOneBack) {
    // A presentation that takes more than half the 60 Hz interval adds
    // twice its time before the next one.
    for (uint64_t cost : {8333ull, 8334ull, 10000ull}) {
        SCOPED_TRACE(cost);
        TearDown();
        SetUp();
        present_cost_us = cost;
        host_devices.present = timed_present;
        pic_mask = 0x01;
        ticks = 1000 + 14300;
        host_poll(&cpu, 0);
        EXPECT_EQ(presents, 1);
        // Due one interval after the first deadline (0), pushed back by a
        // slow presentation.
        EXPECT_DOUBLE_EQ(next_present_us, 1e6 / 60 + (cost > 8333 ? 2.0 * double(cost) : 0));
        ticks = 1000 + 28600;  // the next frame boundary: due unless pushed back
        host_poll(&cpu, 0);
        EXPECT_EQ(presents, cost > 8333 ? 1 : 2);
        EXPECT_EQ(host_counters.frames, uint64_t(presents)) << "windowed, only shown frames count";
        EXPECT_DOUBLE_EQ(present_ms_total, 9.5 * presents);
    }
}

// The retrace wait of the game: let a retrace in progress pass, then wait
// for the next one to begin.
void retrace_wait(CpuState* cpu) {
    while (port_in8(0x3DA) & 8) recomp::back_edge(cpu, 0x11B5);
    while (!(port_in8(0x3DA) & 8)) recomp::back_edge(cpu, 0x11BC);
}

// A nanosecond counter for the waits below: each read of the clock takes
// 5 ns, so a poll comes every few microseconds as in a real run.
uint64_t ns_ticks = 0;
uint64_t ns_present_cost = 0;
uint64_t ns_sleep_late = 0;

TEST_F(WindowedPoll, SlowPresentationsAndLateWakeUpsDoNotMakeRetraceWaitsMissTheirRetrace) {
    // A presentation, or a sleep that ends late, can outlast the 1,430 us
    // retrace; the waits must still see it: 20 waits take 20 frames.
    clock_counter = [] { return ns_ticks += 5; };
    clock_frequency = []() -> uint64_t { return 1000000000; };
    clock_sleep_us = [](uint32_t us) { ns_ticks += uint64_t(us) * 1000 + ns_sleep_late; };
    host_devices.present = [](double* ms) {
        ns_ticks += ns_present_cost;
        *ms = double(ns_present_cost) / 1e6;
        return true;
    };
    present_interval_us = 1e6 / 70;
    const struct { uint64_t present_us, late_us; } cases[] = {{300, 0}, {5000, 0}, {300, 3000}, {5000, 3000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "present " << c.present_us << " us, wake-up " << c.late_us << " us late");
        ns_ticks = 0;
        next_present_us = 0;
        clock_start();
        bios_setup();
        ns_present_cost = c.present_us * 1000;
        ns_sleep_late = c.late_us * 1000;
        const int presented = int(host_counters.frames);
        for (int i = 0; i < 20; ++i) retrace_wait(&cpu);
        const double frames = double(host_time_us()) / FRAME_US;
        EXPECT_GT(frames, 19.0);
        EXPECT_LT(frames, 20.5);
        EXPECT_GE(int(host_counters.frames) - presented, 18) << "nearly every frame was presented";
    }
}

TEST_F(WindowedPoll, APortOnlyLoopDoesNotSleep) {
    // Two polls inside a DAC load, 4.7 ms before the next timer interrupt:
    // a wait would sleep until just before it.
    ticks = 1000 + 9000;
    for (int i = 0; i < 2 * POLL_BUDGET_RELOAD; ++i) {
        for (int c = 0; c < 3; ++c) port_out8(0x3C9, 0x20);
        recomp::back_edge(&cpu, 0x05BD2);
    }
    EXPECT_GE(host_counters.polls, 2u);
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(host_counters.idle_waits, 0u);
}

TEST_F(WindowedPoll, WindowEventsArePumpedEveryFourMilliseconds) {
    const uint64_t last = ticks;  // the idle poll may sleep past it
    host_poll(&cpu, 0);           // pumps at the first poll 4 ms after the clock start
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.scancode = SDL_SCANCODE_A;
    SDL_PushEvent(&ev);
    pic_mask = 0x03;
    ticks = last + 3999;
    host_poll(&cpu, 0);
    EXPECT_TRUE(key_queue_empty());
    ticks = last + 4000 + 0;
    host_poll(&cpu, 0);
    EXPECT_EQ(key_queue_count(), 1);
}

// ---- keys and the program's frames ------------------------------------------------
// A DOS program that looks at the keys once a frame, as the game's screens
// do: its timer handler opens a frame latch every fourth tick (not while it
// is paused), its keyboard handler keeps the keys that are down, and its
// loop waits for the latch in its frame wait (polling there), shuts it as
// a frame begins, then draws for a few polls. It looks at the keys as the
// frame begins (as play reads the arrows), once it has drawn (as the title
// menu does), or after its first poll of drawing. The frame gate reads the
// latch; the frame wait is the loop that polls at WAIT_LOOP.
constexpr uint16_t LATCH = 0x0110, PAUSED = 0x0112, TICKS = 0x0114, WORK = 0x0120, DOWN = 0x0180;
constexpr uint32_t WAIT_LOOP = 0x0B00, DRAWING_LOOP = 0x0C00, KEY_LOOP = 0x0D00;
constexpr int DRAWING_POLLS = 3;

struct KeyByte {
    uint8_t code;
    uint16_t tick;  // the program's tick count when it came
};
std::vector<KeyByte> key_bytes;

void paced_timer(CpuState* cpu) {
    const uint16_t t = uint16_t(mem_read16(cpu->DS, TICKS) + 1);
    mem_write16(cpu->DS, TICKS, t);
    if (t % 4 == 0 && !mem_read8(cpu->DS, PAUSED)) mem_write8(cpu->DS, LATCH, 0);
    recomp::iret(cpu);
}
// Keeps one byte per make code: 1 while that key is down.
void keeping_keyboard(CpuState* cpu) {
    const uint8_t code = port_in8(0x60);
    mem_write8(cpu->DS, uint16_t(DOWN + (code & 0x7F)), code < 0x80 ? 1 : 0);
    key_bytes.push_back({code, mem_read16(cpu->DS, TICKS)});
    recomp::iret(cpu);
}

class FramePacedKeys : public WindowedPoll {
protected:
    void SetUp() override {
        WindowedPoll::SetUp();
        install(8, TIMER_OFF, paced_timer);
        install(9, KEYBOARD_OFF, keeping_keyboard);
        host_devices.frame_gate = [] { return mem_read8(TEST_DGROUP, LATCH) != 0 ? 1 : 0; };
        host_devices.frame_wait = [](uint32_t image_addr) { return image_addr == WAIT_LOOP; };
        mem_write8(TEST_DGROUP, LATCH, 1);
        key_bytes.clear();
        reading = AS_FRAME_BEGINS;
        looks.clear();
        last_frame_tick = 0;
        polls = 0;
        drawing = 0;
    }

    enum Reading { AS_FRAME_BEGINS, WHILE_DRAWING, AFTER_DRAWING, AS_THEY_COME };
    Reading reading = AS_FRAME_BEGINS;
    // At each look, the make codes of the keys down.
    std::vector<std::vector<uint8_t>> looks;
    uint16_t last_frame_tick = 0;
    int polls = 0;
    int drawing = 0;  // polls of drawing left in this frame

    uint16_t program_ticks() const { return mem_read16(TEST_DGROUP, TICKS); }
    void look() {
        std::vector<uint8_t> down;
        for (int code = 1; code < 0x80; ++code)
            if (mem_read8(TEST_DGROUP, uint16_t(DOWN + code))) down.push_back(uint8_t(code));
        looks.push_back(down);
    }
    void poll_at(uint32_t image_addr) {
        mem_write8(TEST_DGROUP, WORK, uint8_t(polls));
        if (host_options.headless)
            virtual_clock_us += 250;
        else
            ticks += 250;
        host_poll(&cpu, image_addr);
        ++polls;
    }
    // One pass of the program's loop: a poll and a step of its frame: a
    // look at the keys as they come, a poll's drawing, or its frame wait.
    void pass() {
        if (reading == AS_THEY_COME) {
            poll_at(KEY_LOOP);
            return look();
        }
        if (drawing > 0) {
            poll_at(DRAWING_LOOP);
            --drawing;
            if ((reading == WHILE_DRAWING && drawing == DRAWING_POLLS - 1) ||
                (reading == AFTER_DRAWING && drawing == 0))
                look();
            return;
        }
        if (mem_read8(TEST_DGROUP, LATCH) != 0) poll_at(WAIT_LOOP);
        if (mem_read8(TEST_DGROUP, LATCH) != 0) return;
        mem_write8(TEST_DGROUP, LATCH, 1);
        last_frame_tick = program_ticks();
        drawing = DRAWING_POLLS;
        if (reading == AS_FRAME_BEGINS) look();
    }
    // Runs until the program has made `n` more looks, `each` after every
    // pass. It looks once a frame, every two hundred passes or so: one that
    // has not made its looks in a hundred thousand is stuck, which fails
    // the test.
    void run_looks(size_t n, const std::function<void()>& each = {}) {
        const size_t until = looks.size() + n;
        for (int passes = 0; looks.size() < until; ++passes) {
            if (passes == 100000) {
                ADD_FAILURE() << "ran " << passes << " passes of the loop for " << n << " looks at the keys; "
                              << until - looks.size() << " did not come";
                return;
            }
            pass();
            if (each) each();
        }
    }
    // Runs until the window's key events are taken, the queue is empty and
    // the program has looked once more.
    void run_until_delivered() {
        for (int passes = 0; !key_queue_empty() || SDL_HasEvents(SDL_KEYDOWN, SDL_KEYUP); ++passes) {
            if (passes == 1000000) {
                ADD_FAILURE() << "the queue still held " << key_queue_count() << " bytes after " << passes << " passes";
                return;
            }
            pass();
        }
        run_looks(1);
    }
    static void push_window_key(uint32_t type, SDL_Scancode sdl) {
        SDL_Event ev{};
        ev.type = type;
        ev.key.keysym.scancode = sdl;
        ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&ev);
    }
    // The looks since `from` at which `code` was down.
    long looks_with(size_t from, uint8_t code) const {
        return std::count_if(looks.begin() + long(from), looks.end(), [code](const std::vector<uint8_t>& down) {
            return std::find(down.begin(), down.end(), code) != down.end();
        });
    }
    std::vector<uint8_t> codes() const {
        std::vector<uint8_t> out;
        for (const KeyByte& b : key_bytes) out.push_back(b.code);
        return out;
    }
};

TEST_F(FramePacedKeys, ATapInOneBatchOfWindowEventsIsSeenAtExactlyOneLookWhereverItComesAndTheProgramLooks) {
    const struct Tap {
        SDL_Scancode sdl;
        uint8_t code;  // the make code the program keeps
    } taps[] = {{SDL_SCANCODE_UP, 0x48}, {SDL_SCANCODE_D, 0x1D}, {SDL_SCANCODE_C, 0x38}};
    for (Reading r : {AS_FRAME_BEGINS, WHILE_DRAWING, AFTER_DRAWING})
        for (const Tap& tap : taps)
            // The batch comes at each poll of a frame's loop in turn: while
            // the program waits, as it draws, as its frame opens.
            for (int at = 0; at < 24; ++at) {
                SCOPED_TRACE(testing::Message() << "reading " << r << ", " << SDL_GetScancodeName(tap.sdl)
                                                << ", the batch after " << at << " passes");
                TearDown();
                SetUp();
                reading = r;
                run_looks(3);  // the program paces its frames
                for (int i = 0; i < at; ++i) pass();
                const size_t before = looks.size();
                push_window_key(SDL_KEYDOWN, tap.sdl);
                push_window_key(SDL_KEYUP, tap.sdl);
                run_until_delivered();
                EXPECT_EQ(looks_with(before, tap.code), 1);
                EXPECT_EQ(looks.back(), std::vector<uint8_t>{}) << "and it came up";
            }
}

TEST_F(FramePacedKeys, TapsOfOneKeyAreEachSeenOnceInTurnAndAKeyHeldAtEveryLookWhileItIsDown) {
    run_looks(3);
    size_t before = looks.size();
    for (int i = 0; i < 10; ++i) {
        key_event(SDL_SCANCODE_LEFT, 1);
        key_event(SDL_SCANCODE_LEFT, 0);
    }
    run_until_delivered();
    EXPECT_EQ(looks_with(before, 0x4B), 10) << "ten taps in one batch: ten looks";

    // Held for six frames of the program (its timer's ticks): seen at the
    // looks in between, give or take the one at which it went down or up.
    before = looks.size();
    key_event(SDL_SCANCODE_RIGHT, 1);
    const uint16_t pressed = program_ticks();
    while (program_ticks() < pressed + 24) pass();
    key_event(SDL_SCANCODE_RIGHT, 0);
    run_until_delivered();
    EXPECT_NEAR(double(looks_with(before, 0x4D)), 6.0, 1.0);
}

TEST_F(FramePacedKeys, AHeldReleaseHoldsBackOnlyTheKeysThatShareWhatItActsOn) {
    const struct Case {
        SDL_Scancode tapped, pressed;
        bool waits;  // the second key's press waits for the tap's release
    } cases[] = {
        {SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, false}, {SDL_SCANCODE_LEFT, SDL_SCANCODE_F1, false},
        {SDL_SCANCODE_LEFT, SDL_SCANCODE_KP_4, true},  // the same scancode
        {SDL_SCANCODE_HOME, SDL_SCANCODE_LEFT, true},  // Home's release clears left too
        {SDL_SCANCODE_D, SDL_SCANCODE_LCTRL, true},    // D comes as Ctrl and D
        {SDL_SCANCODE_D, SDL_SCANCODE_C, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << SDL_GetScancodeName(c.tapped) << " tapped, then "
                                        << SDL_GetScancodeName(c.pressed));
        TearDown();
        SetUp();
        uint8_t tapped_make = 0, tapped_prefix = 0, pressed_make = 0, pressed_prefix = 0;
        ASSERT_TRUE(scancode_make(c.tapped, &tapped_make, &tapped_prefix));
        ASSERT_TRUE(scancode_make(c.pressed, &pressed_make, &pressed_prefix));
        run_looks(3);
        key_event(c.tapped, 1);
        key_event(c.tapped, 0);
        // Its press goes in while the program waits for its frame; its
        // release may go only after that frame.
        const size_t press_bytes = tapped_prefix ? 2 : 1;
        while (key_bytes.size() < press_bytes && polls < 10000) pass();
        ASSERT_EQ(mem_read8(TEST_DGROUP, LATCH), 1) << "still in the frame wait";
        key_event(c.pressed, 1);
        key_event(c.pressed, 0);
        run_until_delivered();
        const std::vector<uint8_t> got = codes();
        // Where a byte came after the tapped key's press.
        const auto at = [&](uint8_t b) {
            return std::find(got.begin() + long(press_bytes), got.end(), b) - got.begin();
        };
        const uint8_t first_press = pressed_prefix ? pressed_prefix : pressed_make;
        EXPECT_EQ(at(first_press) > at(uint8_t(tapped_make | 0x80)), c.waits);
        EXPECT_EQ(looks.back(), std::vector<uint8_t>{}) << "no key stays down";
    }
}

TEST_F(FramePacedKeys, AKeyWhosePressWentInComesUpHoweverFullTheQueueGets) {
    // Every letter and digit tapped twice in one batch, while the program
    // looks once it has drawn: the taps wait for the program's frames and
    // pile up past what the queue holds.
    reading = AFTER_DRAWING;
    run_looks(2);
    std::vector<SDL_Scancode> keys;
    for (int k = SDL_SCANCODE_A; k <= SDL_SCANCODE_0; ++k) keys.push_back(SDL_Scancode(k));
    for (int round = 0; round < 2; ++round)
        for (SDL_Scancode k : keys) {
            key_event(k, 1);
            key_event(k, 0);
        }
    run_until_delivered();
    std::map<uint8_t, int> down;  // per make code: presses less releases
    int presses = 0;
    for (uint8_t b : codes()) {
        down[uint8_t(b & 0x7F)] += b & 0x80 ? -1 : 1;
        presses += b & 0x80 ? 0 : 1;
        EXPECT_GE(down[uint8_t(b & 0x7F)], 0) << "no release without its press";
    }
    EXPECT_LT(presses, int(2 * keys.size())) << "the queue was full: some presses were dropped";
    for (const auto& [code, n] : down) EXPECT_EQ(n, 0) << "key " << int(code) << " stays down";
    EXPECT_EQ(looks.back(), std::vector<uint8_t>{}) << "the program sees no key down at the end";

    // One key tapped without end keeps the other half of the queue free.
    for (int i = 0; i < KEY_QUEUE_SIZE; ++i) {
        key_event(SDL_SCANCODE_UP, 1);
        key_event(SDL_SCANCODE_UP, 0);
    }
    EXPECT_EQ(key_queue_count(), KEY_BACKLOG_BYTES / 2 * 2) << "its taps in one half";
    key_bytes.clear();
    key_event(SDL_SCANCODE_F1, 1);
    key_event(SDL_SCANCODE_F1, 0);
    run_looks(1);
    const std::vector<uint8_t> got = codes();
    ASSERT_GE(got.size(), 2u);
    EXPECT_NE(std::find(got.begin(), got.begin() + 2, 0x3B), got.begin() + 2)
        << "a key pressed then goes in, and at once";
}

TEST_F(FramePacedKeys, WhereTheProgramPacesNoFramesEveryByteGoesAsItComes) {
    const struct Case {
        const char* what;
        bool headless, gate, paused;
        Reading reading;
        int held_ticks;  // after the last frame taken; -1: the release follows at the next poll
    } cases[] = {
        {"a headless run delivers every byte as it comes", true, true, false, AS_FRAME_BEGINS, -1},
        {"a program without a frame gate", false, false, false, AS_FRAME_BEGINS, -1},
        {"a paused program (its latch stays shut)", false, true, true, AS_FRAME_BEGINS, int(KEY_HOLD_MAX_TICKS)},
        {"a program that reads the keys as they come (no frame wait)", false, true, false, AS_THEY_COME,
         int(KEY_HOLD_MAX_TICKS)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        host_options.headless = c.headless;
        if (!c.gate) host_devices.frame_gate = nullptr;
        run_looks(3);
        mem_write8(TEST_DGROUP, PAUSED, c.paused);
        reading = c.reading;
        key_event(SDL_SCANCODE_A, 1);
        key_event(SDL_SCANCODE_A, 0);
        std::vector<int> polls_at;
        while (key_bytes.size() < 2 && polls < 10000) {
            pass();
            if (polls_at.size() < key_bytes.size()) polls_at.push_back(polls);
        }
        ASSERT_EQ(codes(), (std::vector<uint8_t>{0x1E, 0x9E}));
        if (c.held_ticks < 0)
            EXPECT_EQ(polls_at[1], polls_at[0] + 1);
        else
            EXPECT_EQ(key_bytes[1].tick, uint16_t(last_frame_tick + c.held_ticks));
    }
}

TEST_F(FramePacedKeys, RapidFireStaysBehindTheFireKeyAndWaitsWithIt) {
    // Rapid fire adds a Ctrl byte every other poll; while the fire key's
    // bytes wait for the frame wait, they would pile up behind them until
    // the queue is full, and a key that then comes is lost.
    host_options.autofire = 1;
    run_looks(2);
    key_event(SDL_SCANCODE_D, 1);
    int most = 0;
    run_looks(2, [&] { most = std::max(most, key_queue_count()); });
    EXPECT_LE(most, 2);
    ASSERT_GE(key_bytes.size(), 2u);
    EXPECT_EQ(key_bytes[0].code, 0x1D);
    EXPECT_EQ(key_bytes[1].code, 0x20) << "D's press went in whole, before rapid fire's bytes";
    key_event(SDL_SCANCODE_UP, 1);
    key_event(SDL_SCANCODE_UP, 0);
    key_event(SDL_SCANCODE_D, 0);
    run_until_delivered();
    const std::vector<uint8_t> got = codes();
    const auto up = std::find(got.begin(), got.end(), 0xA0);
    ASSERT_LT(up + 1, got.end());
    EXPECT_EQ(up[1], 0x9D) << "D came up whole";
    EXPECT_EQ(std::find(up, got.end(), 0x1D), got.end()) << "and stayed up";
    EXPECT_EQ(looks_with(0, 0x48), 1) << "the tap of Up was seen once";
}

}  // namespace

int advanced_total = 0;
void fake_advance(int frames) {
    mix_sizes.push_back(-frames);
    advanced_total += frames;
}

TEST_F(Poll, HeadlessAudioWithoutAWavOnlyAdvancesTheMixer) {
    struct Case {
        const char* wav;
        std::vector<int> calls;  // mixed chunks positive, advanced ones negative
    };
    const Case cases[] = {{nullptr, {-4096, -4096, -2833}}, {"out.wav", {4096, 4096, 2833}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wav ? c.wav : "no wav");
        SetUp();
        mix_sizes.clear();
        wav_sizes.clear();
        mixed_total = 0;
        host_options.wav_path = c.wav;
        host_devices.audio_rate = [] { return 44100; };
        host_devices.audio_mix = fake_mix;
        host_devices.audio_advance = fake_advance;
        host_devices.wav_append = fake_wav;
        pic_mask = 0x01;
        virtual_clock_us = 250000;
        poll();
        EXPECT_EQ(mix_sizes, c.calls);
        EXPECT_EQ(audio_frames_rendered, 11025u);
    }
}
