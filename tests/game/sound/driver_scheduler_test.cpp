// The music tick scheduler on the headless poll loop, stacked above the
// real game timer: the PIT rate it programs, how often the game timer
// still runs, end-of-interrupt, the countdown to the music tick and its
// catch-up, install and removal of the int 8 vector.
#include <gtest/gtest.h>

#include <cmath>

#include "driver_machine.h"
#include "runtime/host/clock.h"
#include "runtime/host/poll.h"
#include "runtime/pc/bios.h"
#include "runtime/pc/ports.h"

namespace {

using namespace gd;
namespace s = gd::sched;

constexpr double PIT_HZ = 1193181.667;
constexpr uint16_t TIMER_SEG = 0x0E0C, TIMER_HANDLER = 0x016A;

class Scheduler : public DriverMachine {
protected:
    // The game timer first, then the scheduler above it, as start-up does.
    void install_both() {
        call(TIMER_SEG, 0x0008);
        call(SCHED_REL, 0x0064);
    }
    void set_rate(uint16_t rate) { call(SCHED_REL, 0x0040, {rate}); }
    void arm(uint16_t count) { call(SCHED_REL, 0x00C4, {count}); }
    uint32_t game_timer_calls() const { return mem_read32(dg(), dg::tick_count); }
    uint32_t bios_ticks() const { return mem_read32(BIOS_DATA_SEG, BIOS_TICKS_OFF); }
};

TEST_F(Scheduler, InstallKeepsTheGameTimerAndRemovalPutsItBack) {
    call(TIMER_SEG, 0x0008);
    const uint16_t game_timer_seg = uint16_t(load_segment + TIMER_SEG);
    mem_write16(sc(), s::accum, 0x1234);
    mem_write8(sc(), s::busy, 3);
    cpu.AX = 0x1111;
    cpu.DX = 0x2222;
    cpu.ES = 0x3333;
    call(SCHED_REL, 0x0064);
    EXPECT_EQ(cpu.AX, 0x1111);
    EXPECT_EQ(cpu.DX, 0x2222);
    EXPECT_EQ(cpu.ES, 0x3333);
    EXPECT_EQ(cpu.DS, TEST_DGROUP);
    EXPECT_EQ(mem_read16(0, 0x20), 0x00D3);
    EXPECT_EQ(mem_read16(0, 0x22), sc());
    EXPECT_EQ(sched16(s::prev_vector), TIMER_HANDLER);
    EXPECT_EQ(sched16(s::prev_vector + 2), game_timer_seg);
    EXPECT_EQ(sched16(s::ds), TEST_DGROUP);
    EXPECT_EQ(sched16(s::rate), 0);
    EXPECT_EQ(sched16(s::rate_zero), 1);
    EXPECT_EQ(sched16(s::accum), 0);
    EXPECT_EQ(mem_read8(sc(), s::busy), 0);
    EXPECT_EQ(pit_reload[0], 0);  // 65536 counts

    set_rate(0x1000);
    EXPECT_EQ(pit_reload[0], 0x1000);
    EXPECT_EQ(sched16(s::rate_zero), 0);
    call(SCHED_REL, 0x00AC);
    EXPECT_EQ(mem_read16(0, 0x20), TIMER_HANDLER);
    EXPECT_EQ(mem_read16(0, 0x22), game_timer_seg);
    EXPECT_EQ(pit_reload[0], 0x4000);
    EXPECT_EQ(cpu.DS, TEST_DGROUP);
    // The game timer removes itself afterwards and the BIOS has int 8 again.
    call(TIMER_SEG, 0x0053);
    EXPECT_EQ(mem_read16(0, 0x20), BIOS_INT08_OFF);
    EXPECT_EQ(mem_read16(0, 0x22), BIOS_SEG);
}

// The setters write with interrupts off and give the caller its own
// interrupt flag back; the flag routine sets it.
TEST_F(Scheduler, SettersRestoreTheCallersInterruptFlag) {
    for (uint8_t flag : {0, 1}) {
        cpu.IF = flag;
        set_rate(0x2345);
        EXPECT_EQ(cpu.IF, flag);
        EXPECT_EQ(sched16(s::rate), 0x2345);
        EXPECT_EQ(pit_reload[0], 0x2345);
        arm(77);
        EXPECT_EQ(cpu.IF, flag);
        EXPECT_EQ(sched16(s::countdown), 77);
    }
    call(SCHED_REL, 0x0030, {0});
    EXPECT_EQ(cpu.IF, 0);
    call(SCHED_REL, 0x0030, {0x8000});
    EXPECT_EQ(cpu.IF, 1);
    cpu.AX = 0x0102;
    call(SCHED_REL, 0x0021);
    EXPECT_EQ(pit_reload[0], 0x0102);
    EXPECT_EQ(cpu.AX, 0x0102);
}

// How often the game timer runs at a given music rate, on the real poll
// loop: interrupts come at the PIT's rate and the game timer on every k-th.
TEST_F(Scheduler, GameTimerFollowsTheAddedUpCounts) {
    struct Case {
        uint16_t rate;
        int every;  // game-timer call every n interrupts; 0 never
    } cases[] = {
        {0x4000, 1}, {0x2000, 2}, {0x1000, 4}, {6218, 3},   {5000, 4},
        {0x4001, 1}, {0x7FFF, 1}, {0xC000, 3}, {0x8000, 0}, {0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        SetUp();
        install_both();
        set_rate(c.rate);
        arm(0xFFFF);         // no music tick in the way
        wait_interrupts(2);  // the deadlines settle on the new rate
        mem_write16(sc(), s::accum, 0);
        const uint32_t calls0 = game_timer_calls();
        const uint64_t t0 = host_time_us();
        const int n = 12;
        wait_interrupts(n);
        const double period_us = 1e6 * (c.rate ? c.rate : 65536) / PIT_HZ;
        EXPECT_NEAR(double(host_time_us() - t0), n * period_us, 0.01 * period_us);
        EXPECT_EQ(game_timer_calls() - calls0, c.every ? uint32_t(n / c.every) : 0u);
        EXPECT_EQ(sched16(s::countdown), 0xFFFF - 2 - n);
    }
}

// The idle rate calls the game timer on every interrupt: 72.8 Hz, frames
// paced as without music, every fourth call chained on to the BIOS.
TEST_F(Scheduler, IdleRateRunsTheGameTimerAt72Hz) {
    install_both();
    set_rate(0x4000);
    arm(0xFFFF);
    wait_interrupts(2);
    const uint32_t calls0 = game_timer_calls();
    const uint64_t t0 = host_time_us();
    wait_interrupts(400);
    const double seconds = double(host_time_us() - t0) / 1e6;
    EXPECT_EQ(game_timer_calls() - calls0, 400u);
    EXPECT_NEAR(400 / seconds, PIT_HZ / 0x4000, 0.01);
}

// Each interrupt is ended exactly once: by the scheduler when the game
// timer is not due, by the game timer when it is, or by the BIOS when the
// game timer passes it on (the emulated BIOS tick counts those).
TEST_F(Scheduler, OneEndOfInterruptPerInterrupt) {
    for (uint16_t rate : {0x4000, 0x1000, 0}) {
        SCOPED_TRACE(rate);
        SetUp();
        install_both();
        set_rate(rate);
        arm(0xFFFF);
        mem_write16(dg(), dg::bios_chain_count, 0);
        const uint32_t eoi0 = pic_eoi_count, bios0 = bios_ticks();
        wait_interrupts(9);
        EXPECT_EQ(bios_ticks() - bios0, rate == 0x4000 ? 2u : 0u);
        EXPECT_EQ(pic_eoi_count - eoi0 + (bios_ticks() - bios0), 9u);
    }
}

// When the game timer passes the interrupt on to the BIOS it leaves
// through _chain_intr, which unwinds to the far call that the scheduler
// made; the scheduler's own work goes on after it. Countdown 8 at the
// idle rate falls on the game timer's second chain to the BIOS.
TEST_F(Scheduler, MusicTickStillRunsWhenTheGameTimerChainsToTheBios) {
    install_both();
    set_rate(0x4000);
    mem_write16(dg(), dg::bios_chain_count, 0);
    arm(8);
    tick_script = {{0, 20}};
    cpu.BX = 0xB0B0;
    cpu.SI = 0x5151;
    cpu.DI = 0xD1D1;
    cpu.BP = 0xBEBE;
    const uint16_t sp = cpu.SP;
    const uint32_t bios0 = bios_ticks(), calls0 = game_timer_calls();
    wait_interrupts(8);
    EXPECT_EQ(bios_ticks() - bios0, 2u);
    EXPECT_EQ(game_timer_calls() - calls0, 8u);
    ASSERT_EQ(tick_seen.size(), 1u);
    EXPECT_EQ(sched16(s::countdown), 20);
    wait_interrupts(20);
    EXPECT_EQ(tick_seen.size(), 2u);
    EXPECT_EQ(bios_ticks() - bios0, 7u);
    EXPECT_EQ(cpu.SP, sp);
    EXPECT_EQ(cpu.SS, TEST_DGROUP);
    EXPECT_EQ(cpu.BX, 0xB0B0);
    EXPECT_EQ(cpu.SI, 0x5151);
    EXPECT_EQ(cpu.DI, 0xD1D1);
    EXPECT_EQ(cpu.BP, 0xBEBE);
    EXPECT_EQ(interrupt_depth(), 0);
}

// The music tick runs on its own stack with interrupts enabled and the
// busy flag set; interrupts that come meanwhile only count down, and the
// catch-up loop runs the next tick at once when it is already due.
TEST_F(Scheduler, MusicTickCountdownAndCatchUp) {
    struct Case {
        std::vector<TickStep> script;
        size_t ticks_in_one_interrupt;
        uint16_t countdown_after;
    } cases[] = {
        {{{0, 5}}, 1, 5},          // nothing came in between
        {{{3, 5}}, 1, 2},          // three came: two left
        {{{3, 3}, {0, 4}}, 2, 4},  // exactly due: again at once
        {{{3, 2}, {1, 1}, {0, 6}}, 3, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks_in_one_interrupt);
        SetUp();
        install_both();
        set_rate(0x4000);
        arm(1);
        tick_script = c.script;
        const uint32_t calls0 = game_timer_calls();
        const uint64_t irq0 = host_counters.timer_irqs;
        wait_interrupts(1);
        ASSERT_EQ(tick_seen.size(), c.ticks_in_one_interrupt);
        EXPECT_EQ(sched16(s::countdown), c.countdown_after);
        int nested = 0;
        for (const TickStep& st : c.script) nested += st.interrupts;
        // The nested interrupts still ran the game timer.
        EXPECT_EQ(host_counters.timer_irqs - irq0, uint64_t(1 + nested));
        EXPECT_EQ(game_timer_calls() - calls0, uint32_t(1 + nested));
        for (const TickSeen& t : tick_seen) {
            EXPECT_EQ(t.ss, TEST_DGROUP);
            EXPECT_EQ(t.sp, dg::music_tick_stack_top - 4);
            EXPECT_EQ(t.interrupt_flag, 1);
            EXPECT_EQ(t.busy, 1);
        }
        EXPECT_EQ(mem_read8(sc(), s::busy), 0);
        EXPECT_EQ(cpu.SS, TEST_DGROUP);
        EXPECT_EQ(cpu.SP, TEST_STACK_TOP);
    }
}

// Right after the install the countdown is the image's 0: the first
// interrupt wraps it to 65535 without a music tick, and at rate 0 the game
// timer never runs.
TEST_F(Scheduler, AfterInstallNothingRunsUntilARateIsSet) {
    install_both();
    const uint32_t calls0 = game_timer_calls();
    wait_interrupts(1);
    EXPECT_EQ(sched16(s::countdown), 0xFFFF);
    EXPECT_TRUE(tick_seen.empty());
    wait_interrupts(5);
    EXPECT_EQ(game_timer_calls(), calls0);
    EXPECT_NEAR(pit_rate_hz(), PIT_HZ / 65536, 0.01);
}

}  // namespace
