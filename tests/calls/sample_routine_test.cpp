// A hand-written routine in the style of the recompiled ones, exercising the
// conventions: stack arguments, a frame, a loop with its back-edge poll,
// a switch, a far call to another routine, and RETF.
#include <gtest/gtest.h>

#include "runtime/calls/recomp.h"
#include "support/machine.h"

using namespace recomp;

namespace {

constexpr uint16_t SAMPLE_SEG = 0x0123;
int polls_seen = 0;
uint32_t last_poll_addr = 0;

void count_polls(CpuState*, uint32_t addr) {
    ++polls_seen;
    last_poll_addr = addr;
}

// Adds its two word arguments into AX, far-calls the doubler, loops
// count times and switches on the result's low two bits.
void f_0123_0010(CpuState* cpu);
void f_0123_0080(CpuState* cpu) {  // doubler: AX *= 2
    cpu->AX = adc16(cpu_flags(cpu), cpu->AX, cpu->AX, 0);
    retf(cpu);
}
void f_0123_0010(CpuState* cpu) {
    enter_frame(cpu);
    cpu->AX = adc16(cpu_flags(cpu), frame_arg(cpu, 0), frame_arg(cpu, 1), 0);
    call(cpu, f_0123_0080, SAMPLE_SEG, 0x0080, SAMPLE_SEG, 0x001E);
    cpu->CX = frame_arg(cpu, 2);
    cpu->DX = 0;
    while (true) {
        ++cpu->DX;
        --cpu->CX;
        if (cpu->CX == 0) break;
        back_edge(cpu, image_address(SAMPLE_SEG, 0x0030));
    }
    switch ((cpu->AX >> 1) & 3) {
        case 0: cpu->BX = 10; break;
        case 2: cpu->BX = 12; break;
        default: switch_fault(cpu, image_address(SAMPLE_SEG, 0x0040));
    }
    leave_frame(cpu);
    retf(cpu);
}

}  // namespace

class SampleRoutine : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        polls_seen = 0;
        register_double(SAMPLE_SEG, 0x0010, f_0123_0010, "f_0123_0010");
        register_double(SAMPLE_SEG, 0x0080, f_0123_0080, "f_0123_0080");
        poll_hook = count_polls;
    }
};

TEST_F(SampleRoutine, ArgumentsCallsLoopAndReturn) {
    push_args(&cpu, {5, 7, 3000});
    uint16_t sp_before = cpu.SP;
    call_guest(&cpu, SAMPLE_SEG, 0x0010);
    EXPECT_EQ(cpu.AX, 24);
    EXPECT_EQ(cpu.BX, 10);
    EXPECT_EQ(cpu.DX, 3000);
    EXPECT_EQ(cpu.SP, sp_before);  // the caller removes its arguments
    // 2,999 back-edges from a budget of 1,024: polls after the 1,024th and 2,048th.
    EXPECT_EQ(polls_seen, 2);
    EXPECT_EQ(last_poll_addr, 0x01260u);
}

TEST_F(SampleRoutine, SwitchOutsideItsCasesFaults) {
    push_args(&cpu, {1, 0, 1});
    EXPECT_DEATH(call_guest(&cpu, SAMPLE_SEG, 0x0010), "^recomp fault 4 \\(switch\\) at image 01270\n$");
}
