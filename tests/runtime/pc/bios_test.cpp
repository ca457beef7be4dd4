// The BIOS vector table and entries, and how an IRQ reaches a handler: the
// frame it pushes, what the IRET restores, the tick count and its wrap.
#include "runtime/pc/bios.h"

#include <gtest/gtest.h>

#include "runtime/calls/recomp.h"
#include "runtime/host/options.h"
#include "runtime/host/poll.h"
#include "support/machine.h"

namespace {

// register_double() takes this segment as it stands, but a vector needs an absolute one, so the
// test adds load_segment before calling point_vector().
constexpr uint16_t HANDLER_SEG = 0x0100;  // load-relative
constexpr uint16_t HANDLER_OFF = 0x0040;

// What the handler saw while the interrupt was in progress. It has to be recorded there, because
// the IRET undoes the frame and the flag changes before deliver_irq() returns.
struct Seen {
    uint16_t sp, cs, ip_word, cs_word, flags_word;
    uint8_t if_flag;
    int calls;
} seen;

void recording_handler(CpuState* cpu) {
    ++seen.calls;
    seen.sp = cpu->SP;
    seen.cs = cpu->CS;
    // The frame lies upwards from SP as IP, CS, flags. The casts on the next two offsets keep the
    // reads inside the stack segment if SP is near 0xFFFF.
    seen.ip_word = mem_read16(cpu->SS, cpu->SP);
    seen.cs_word = mem_read16(cpu->SS, uint16_t(cpu->SP + 2));
    seen.flags_word = mem_read16(cpu->SS, uint16_t(cpu->SP + 4));
    seen.if_flag = cpu->IF;
    // Pops the three frame words. Without it SP would stay 6 bytes low and the caller's CS, IF and
    // DF would not come back.
    recomp::iret(cpu);
}

// A vector is four bytes at linear address vector * 4, offset word first: vector 9 has its offset
// at 0x24 and its segment at 0x26.
void point_vector(uint8_t vector, uint16_t seg, uint16_t off) {
    mem_write16(0, uint16_t(vector * 4), off);
    mem_write16(0, uint16_t(vector * 4 + 2), seg);
}

class Bios : public MachineTest {
protected:
    // seen and host_options are globals that outlive a test, so both start again from their
    // defaults here, before a test calls bios_setup().
    void SetUp() override {
        MachineTest::SetUp();
        seen = Seen{};
        host_options = HostOptions{};
        host_options.headless = 1;
    }
};

TEST_F(Bios, SetupFillsTheVectorTableAndInstallsThePoll) {
    uint32_t writes_before = guest_write_count;
    bios_setup();
    // Writes are counted in bytes: 256 vectors of 4 bytes make 1024, and the set-up stores 4 bytes
    // more.
    EXPECT_EQ(guest_write_count - writes_before, 1024u + 4u);
    for (int v = 0; v < 256; ++v) {
        // IRQ0 arrives through vector 8 and IRQ1 through vector 9. The other 254 vectors share one
        // entry that just returns.
        uint16_t want = v == 8 ? BIOS_INT08_OFF : v == 9 ? BIOS_INT09_OFF : BIOS_IRET_OFF;
        EXPECT_EQ(mem_read16(0, uint16_t(v * 4)), want) << "vector " << v;
        EXPECT_EQ(mem_read16(0, uint16_t(v * 4 + 2)), 0xF000) << "vector " << v;
    }
    for (uint16_t off : {BIOS_IRET_OFF, BIOS_INT08_OFF, BIOS_INT09_OFF}) {
        const FarEntry* e = far_lookup(BIOS_SEG, off);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->flags, 0u);
    }
    EXPECT_STREQ(far_lookup(BIOS_SEG, BIOS_INT08_OFF)->name, "bios_int08");
    EXPECT_EQ(poll_hook, host_poll);
    EXPECT_EQ(vga_state.retrace_probe, vretrace_probe);
    // Clock at 0, timer still at its power-on 18.2065 Hz.
    EXPECT_DOUBLE_EQ(frame_origin_us, 0.0);
    // One frame at about 70.09 Hz. The first tick below is one full timer period, 65536 /
    // 1193181.667 s, or about 54,925.4 us.
    EXPECT_DOUBLE_EQ(next_frame_us, 14268.184801529549);
    EXPECT_NEAR(next_tick_us, 54925.4, 0.1);
}

TEST_F(Bios, DeliveredIrqRunsTheHandlerOnAnInterruptFrame) {
    struct Case {
        uint8_t df;
        uint16_t flags_word;
    };
    // 0x0202 is IF (0x0200) plus bit 1, which is set in any x86 flags word; DF adds 0x0400, giving
    // 0x0602.
    for (Case c : {Case{0, 0x0202}, Case{1, 0x0602}}) {
        SCOPED_TRACE(c.df);
        machine_reset();
        seen = Seen{};
        // This must run before point_vector(), since it fills the whole vector table and would
        // overwrite the test's vector 8.
        bios_setup();
        register_double(HANDLER_SEG, HANDLER_OFF, recording_handler);
        point_vector(8, uint16_t(load_segment + HANDLER_SEG), HANDLER_OFF);
        cpu = fresh_cpu();
        cpu.SP = 0x2000;
        cpu.CS = 0x1234;
        cpu.DF = c.df;
        // Both flags are set although the expected words have neither CF (0x0001) nor ZF (0x0040).
        // This shows that the pushed word leaves them out.
        cpu.CF = cpu.ZF = 1;
        deliver_irq(&cpu, 0);
        ASSERT_EQ(seen.calls, 1);
        // Three words were pushed: 0x2000 - 6 = 0x1FFA.
        EXPECT_EQ(seen.sp, 0x1FFA);
        EXPECT_EQ(seen.ip_word, 0xFFFF);
        EXPECT_EQ(seen.cs_word, 0x1234);
        EXPECT_EQ(seen.flags_word, c.flags_word);
        // IF is off inside the handler, yet the pushed word carries it set, so the IRET turns
        // interrupts on again, as checked below.
        EXPECT_EQ(seen.if_flag, 0);
        EXPECT_EQ(seen.cs, load_segment + HANDLER_SEG);
        EXPECT_EQ(cpu.SP, 0x2000);
        EXPECT_EQ(cpu.CS, 0x1234);
        EXPECT_EQ(cpu.IF, 1);
        EXPECT_EQ(cpu.DF, c.df);
        EXPECT_EQ(cpu.CF, 0) << "the arithmetic flags come back from the pushed word";
        EXPECT_EQ(host_counters.timer_irqs, 1u);
    }
}

TEST_F(Bios, TimerEntryCountsTicksAndWrapsAtMidnight) {
    struct Case {
        uint32_t before, after;
        uint8_t midnight;
    };
    // 0xFFFF checks the carry into the high word. A day has 0x1800B0 (1,573,040) ticks, so
    // 0x1800AF is the last count before the return to 0 that sets the midnight byte.
    const Case cases[] = {{0, 1, 0}, {0xFFFF, 0x10000, 0}, {0x1800AE, 0x1800AF, 0}, {0x1800AF, 0, 1}};
    for (Case c : cases) {
        SCOPED_TRACE(c.before);
        machine_reset();
        bios_setup();
        mem_write32(BIOS_DATA_SEG, BIOS_TICKS_OFF, c.before);
        cpu = fresh_cpu();
        uint16_t sp = cpu.SP;
        deliver_irq(&cpu, 0);  // vector 8 still holds bios_int08
        EXPECT_EQ(mem_read32(BIOS_DATA_SEG, BIOS_TICKS_OFF), c.after);
        EXPECT_EQ(mem_read8(BIOS_DATA_SEG, BIOS_MIDNIGHT_OFF), c.midnight);
        EXPECT_EQ(cpu.SP, sp);
        EXPECT_EQ(cpu.IF, 1);
    }
}

TEST_F(Bios, KeyboardAndReturnEntriesUnwindTheFrame) {
    bios_setup();
    point_vector(9, BIOS_SEG, BIOS_INT09_OFF);
    // DF has to survive both deliveries by way of the pushed flags. The CPU is not reset in
    // between, so the second delivery also relies on the first one leaving SP right.
    cpu.DF = 1;
    deliver_irq(&cpu, 1);
    EXPECT_EQ(cpu.SP, TEST_STACK_TOP);
    EXPECT_EQ(cpu.IF, 1);
    EXPECT_EQ(cpu.DF, 1);
    point_vector(9, BIOS_SEG, BIOS_IRET_OFF);
    deliver_irq(&cpu, 1);
    EXPECT_EQ(cpu.SP, TEST_STACK_TOP);
    EXPECT_EQ(cpu.IF, 1);
    EXPECT_EQ(host_counters.keyboard_irqs, 2u);
}

TEST_F(Bios, UnhandledVectorIsReportedOncePerRun) {
    bios_setup();
    point_vector(8, 0x1234, 0x5678);
    point_vector(9, 0x2345, 0x0010);
    // Taken after the vectors are written, so that a frame pushed by a delivery would show up as a
    // difference.
    uint32_t writes = guest_write_count;
    testing::internal::CaptureStderr();
    deliver_irq(&cpu, 0);
    deliver_irq(&cpu, 1);
    deliver_irq(&cpu, 0);
    // Three deliveries through two different vectors give a single line, for the first. The later
    // two just raise unhandled_irq_reports, and the interrupt counters stay at 0.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "IRQ0: vector 1234:5678 has no handler\n");
    EXPECT_EQ(unhandled_irq_reports, 3u);
    EXPECT_EQ(cpu.SP, TEST_STACK_TOP);
    EXPECT_EQ(guest_write_count, writes);
    EXPECT_EQ(host_counters.timer_irqs + host_counters.keyboard_irqs, 0u);
}

}  // namespace
