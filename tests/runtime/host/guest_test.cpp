// A small synthetic DOS program run headless through the real poll loop:
// it programs the timer to 0x4000, installs its own timer and keyboard
// handlers, blocks interrupts for a while (IF clear, then IRQ0 masked) and
// then waits in a frame-latch loop as the game does.
#include <gtest/gtest.h>

#include <csetjmp>
#include <string>
#include <vector>

#include "runtime/calls/recomp.h"
#include "runtime/host/clock.h"
#include "runtime/host/exit.h"
#include "runtime/host/input.h"
#include "runtime/host/options.h"
#include "runtime/host/poll.h"
#include "runtime/pc/bios.h"
#include "runtime/pc/ports.h"
#include "support/machine.h"

using namespace recomp;

namespace {

constexpr uint16_t GUEST_SEG = 0x0100;  // load-relative
constexpr uint16_t MAIN_OFF = 0x0000;
constexpr uint16_t TIMER_OFF = 0x0100;
constexpr uint16_t KEYBOARD_OFF = 0x0200;
// Guest variables in DGROUP.
constexpr uint16_t TICKS = 0x0010;
constexpr uint16_t LATCH = 0x0012;
constexpr uint16_t KEY_SCAN = 0x0014;

constexpr double PERIOD_US = 1e6 / (1193181.667 / 0x4000);
constexpr int CLI_POLLS = 12000;     // about 132 ms of idle polls with IF clear
constexpr int MASKED_POLLS = 30000;  // about 330 ms with IRQ0 masked

struct Log {
    std::vector<uint64_t> ticks;
    std::vector<std::pair<uint64_t, uint8_t>> keys;
    std::vector<uint64_t> polls;
    std::vector<uint64_t> marks;  // IF cleared, IF set, IRQ0 unmasked
    HostStats stats;
    int exit;
    bool operator==(const Log& o) const {
        return ticks == o.ticks && keys == o.keys && polls == o.polls && marks == o.marks &&
               stats.timer_irqs == o.stats.timer_irqs && stats.keyboard_irqs == o.stats.keyboard_irqs &&
               stats.frames == o.stats.frames && stats.idle_waits == o.stats.idle_waits &&
               stats.polls == o.stats.polls && exit == o.exit;
    }
};
Log log_;  // global: the run leaves through longjmp

// Spins on one back-edge, writing nothing, until the host has polled
// `polls` times.
void spin_polls(CpuState* cpu, int polls, uint32_t addr) {
    const size_t until = log_.polls.size() + size_t(polls);
    while (log_.polls.size() < until) back_edge(cpu, addr);
}

void f_timer(CpuState* cpu) {
    log_.ticks.push_back(host_time_us());
    uint16_t ds = seg(0x1ADF);
    mem_write16(ds, TICKS, uint16_t(mem_read16(ds, TICKS) + 1));
    mem_write8(ds, LATCH, 0);
    port_out8(0x20, 0x20);
    iret(cpu);
}

void f_keyboard(CpuState* cpu) {
    uint8_t scan = port_in8(0x60);
    log_.keys.push_back({host_time_us(), scan});
    mem_write8(seg(0x1ADF), KEY_SCAN, scan);
    port_out8(0x20, 0x20);
    iret(cpu);
}

void set_vector(CpuState* cpu, uint8_t v, uint16_t off) {
    cpu->IF = 0;
    mem_write16(0, uint16_t(v * 4), off);
    mem_write16(0, uint16_t(v * 4 + 2), seg(GUEST_SEG));
    cpu->IF = 1;
}

void f_main(CpuState* cpu) {
    port_out8(0x43, 0x36);
    port_out8(0x40, 0x00);
    port_out8(0x40, 0x40);
    set_vector(cpu, 8, TIMER_OFF);
    set_vector(cpu, 9, KEYBOARD_OFF);
    while (mem_read16(cpu->DS, TICKS) < 10) back_edge(cpu, image_address(GUEST_SEG, 0x0030));
    cpu->IF = 0;
    log_.marks.push_back(host_time_us());
    spin_polls(cpu, CLI_POLLS, image_address(GUEST_SEG, 0x0040));
    cpu->IF = 1;
    log_.marks.push_back(host_time_us());
    spin_polls(cpu, 3, image_address(GUEST_SEG, 0x0048));
    port_out8(0x21, 0x01);
    spin_polls(cpu, MASKED_POLLS, image_address(GUEST_SEG, 0x0050));
    port_out8(0x21, 0x00);
    log_.marks.push_back(host_time_us());
    for (;;) {
        while (mem_read8(cpu->DS, LATCH) != 0) back_edge(cpu, image_address(GUEST_SEG, 0x0060));
        mem_write8(cpu->DS, LATCH, 1);
        back_edge(cpu, image_address(GUEST_SEG, 0x0068));
    }
}

void recording_poll(CpuState* cpu, uint32_t addr) {
    log_.polls.push_back(host_time_us());
    host_poll(cpu, addr);
}

// Runs the guest headless until the "--seconds" limit; stderr is returned.
std::string run_guest(double seconds, const char* keys) {
    machine_reset();
    log_ = Log{};
    host_options = HostOptions{};
    host_options.headless = 1;
    host_options.seconds = seconds;
    host_options.keys_spec = keys;
    register_double(GUEST_SEG, MAIN_OFF, f_main, "f_main");
    register_double(GUEST_SEG, TIMER_OFF, f_timer, "f_timer");
    register_double(GUEST_SEG, KEYBOARD_OFF, f_keyboard, "f_keyboard");
    testing::internal::CaptureStderr();
    script_parse();
    bios_setup();
    poll_hook = recording_poll;
    set_exit_hook(exit_to_main);
    exit_code = -1;
    static CpuState cpu;
    cpu = fresh_cpu();
    cpu.DS = cpu.SS = cpu.ES = seg(0x1ADF);
    if (setjmp(main_env) == 0) call_guest(&cpu, GUEST_SEG, MAIN_OFF);
    set_exit_hook(nullptr);
    log_.stats = host_stats();
    log_.exit = exit_code;
    return testing::internal::GetCapturedStderr();
}

int ticks_between(const Log& log, double from, double to) {
    int n = 0;
    for (uint64_t t : log.ticks) n += double(t) > from && double(t) < to;
    return n;
}

TEST(SyntheticGuest, TimerAndFramesArriveAtTheirRatesAndNotWhileBlocked) {
    EXPECT_EQ(run_guest(10, nullptr), "");
    const Log& log = log_;
    EXPECT_EQ(log.exit, 0);
    ASSERT_EQ(log.marks.size(), 3u);
    double cli_at = double(log.marks[0]), sti_at = double(log.marks[1]), unmask_at = double(log.marks[2]);
    EXPECT_GT(sti_at - cli_at, 9 * PERIOD_US);
    EXPECT_GT(unmask_at - sti_at, 250000.0);

    // Before the guest programmed the timer it ran at 18.2 Hz: the first
    // tick comes one power-on period after start.
    EXPECT_NEAR(double(log.ticks[0]), 1e6 / (1193181.667 / 65536), 2.0);
    EXPECT_EQ(ticks_between(log, cli_at, sti_at), 0) << "IF clear";
    // Nine or more periods overdue: eight in the first poll, the rest next.
    int at_sti = 0;
    for (uint64_t t : log.ticks) at_sti += double(t) == sti_at;
    EXPECT_EQ(at_sti, 8);
    EXPECT_EQ(ticks_between(log, sti_at + 100, unmask_at), 0) << "IRQ0 masked";
    // While masked the deadline was pulled up whenever it fell 250 ms
    // behind, so the unmask makes up less than a quarter second, at most
    // eight a poll.
    std::vector<double> after;
    for (uint64_t t : log.ticks)
        if (double(t) >= unmask_at) after.push_back(double(t));
    ASSERT_GT(after.size(), 600u);
    EXPECT_EQ(after[0], unmask_at);
    size_t caught_up = 0;
    while (after[caught_up] < unmask_at + 100) ++caught_up;
    EXPECT_LE(caught_up, size_t(250000 / PERIOD_US) + 1);
    for (size_t first = 0; first < caught_up;) {
        size_t last = first;
        while (last < caught_up && after[last] == after[first]) ++last;
        EXPECT_LE(last - first, 8u);
        first = last;
    }
    // Then the programmed period again.
    for (size_t k = caught_up + 1; k < after.size(); ++k)
        ASSERT_NEAR(after[k] - after[caught_up], double(k - caught_up) * PERIOD_US, 2.0) << "tick " << k;
    for (int s = 1; s < 9; ++s) {
        int n = ticks_between(log, s * 1e6, (s + 1) * 1e6);
        EXPECT_TRUE(n == 72 || n == 73) << "second " << s << ": " << n;
    }
    EXPECT_EQ(log.stats.timer_irqs, log.ticks.size());
    // Frame boundaries at 70.086 Hz whatever the interrupts did: 700 in 10 s.
    EXPECT_EQ(log.stats.frames, uint64_t(10e6 / FRAME_US));
    EXPECT_EQ(log.stats.polls, log.polls.size());
}

TEST(SyntheticGuest, ScriptedKeysReachPort60ThroughTheHandler) {
    std::string err = run_guest(5, "1.5:FIRE,2:BOMB,2.5:Q,3:7,3.5:ENTER,bogus:A,3.5:SPACE,4:bogus");
    EXPECT_EQ(err,
              "bad script time 'bogus': expected seconds from 0 to 1000000000\n"
              "unknown key 'bogus'\n");
    struct Group {
        double t;
        std::vector<uint8_t> bytes;
    };
    const Group groups[] = {
        {1.5, {0x1D, 0x20}}, {1.62, {0xA0, 0x9D}}, {2.0, {0x38, 0x2E}}, {2.12, {0xAE, 0xB8}}, {2.5, {0x10}},
        {2.62, {0x90}},      {3.0, {0x08}},        {3.12, {0x88}},      {3.5, {0x1C, 0x39}},  {3.62, {0x9C, 0xB9}},
    };
    const Log& log = log_;
    size_t i = 0;
    for (const Group& g : groups) {
        SCOPED_TRACE(g.t);
        std::vector<uint8_t> got;
        for (size_t n = 0; n < g.bytes.size(); ++n, ++i) {
            ASSERT_LT(i, log.keys.size());
            EXPECT_GE(double(log.keys[i].first), g.t * 1e6);
            EXPECT_LT(double(log.keys[i].first), g.t * 1e6 + 100);
            got.push_back(log.keys[i].second);
        }
        // Presses at one time stamp (ENTER and SPACE) have no fixed order.
        if (g.t == 3.5 || g.t == 3.62) std::sort(got.begin(), got.end());
        EXPECT_EQ(got, g.bytes);
    }
    EXPECT_EQ(i, log.keys.size());
    EXPECT_EQ(log.stats.keyboard_irqs, log.keys.size());
    EXPECT_EQ(mem_read8(seg(0x1ADF), KEY_SCAN), 0xB9);
}

TEST(SyntheticGuest, HeadlessRunsRepeatExactly) {
    const char* keys = "0.7:UP,0.75:FIRE,1.2:ESC";
    run_guest(2, keys);
    Log first = log_;
    run_guest(2, keys);
    EXPECT_TRUE(first == log_);
    EXPECT_EQ(first.keys.size(), 8u);
}

TEST(SyntheticGuest, SecondsLimitEndsAtTheFirstPollAtOrAfterIt) {
    run_guest(2, nullptr);
    const Log& log = log_;
    EXPECT_EQ(log.exit, 0);
    ASSERT_GE(log.polls.size(), 2u);
    EXPECT_GE(log.polls.back(), 2000000u);
    EXPECT_LT(log.polls[log.polls.size() - 2], 2000000u);
}

}  // namespace
