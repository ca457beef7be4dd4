// Hand-written routines in the style of the recompiled ones, exercising the
// conventions: stack arguments, a frame, a loop with its back-edge poll,
// a switch, a computed jump, a far call to another routine, RETF; and an
// interrupt-style routine with PUSH/POP, string instructions that follow
// DF, and IRET.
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

// Interrupt-style routine, entered with FLAGS, CS and IP on the stack.
// Copies CX bytes backwards from DS:SI to ES:DI (STD; REP MOVSB), then
// measures the NUL-terminated text that starts one byte after the final
// DI (CLD; REPNE SCASB) into AX, and takes the computed jump in BX. It
// keeps SI, DI, CX and ES and returns with IRET.
void f_0123_0100(CpuState* cpu) {
    push(cpu, cpu->SI);
    push(cpu, cpu->DI);
    push(cpu, cpu->CX);
    push(cpu, cpu->ES);
    cpu->IF = 1;  // STI
    cpu->DF = 1;  // STD
    rep<movsb>(cpu);
    cpu->DF = 0;  // CLD
    cpu->DI = uint16_t(cpu->DI + 1);
    set_lo(cpu->AX, 0);
    cpu->CX = 0xFFFF;
    repne<scasb>(cpu);
    cpu->AX = uint16_t(0xFFFE - cpu->CX);
    switch (cpu->BX) {  // JMP BX
    case 0x0120: cpu->AX = uint16_t(cpu->AX + 0x100); break;
    case 0x0130: break;
    default: computed_jump_fault(cpu, image_address(SAMPLE_SEG, 0x0118));
    }
    cpu->ES = pop(cpu);
    cpu->CX = pop(cpu);
    cpu->DI = pop(cpu);
    cpu->SI = pop(cpu);
    iret(cpu);
}

}  // namespace

class SampleRoutine : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        polls_seen = 0;
        register_double(SAMPLE_SEG, 0x0010, f_0123_0010, "f_0123_0010");
        register_double(SAMPLE_SEG, 0x0080, f_0123_0080, "f_0123_0080");
        register_double(SAMPLE_SEG, 0x0100, f_0123_0100, "f_0123_0100", FAR_FLAG_INTERRUPT);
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

namespace {

// Sets up f_0123_0100's inputs: "hello" at DS:0x0100, copied from its last
// byte backwards to ES:0x0205..0x0201, with a NUL after it at 0x0206.
void prepare_copy(CpuState* cpu, uint16_t jump_target) {
    for (int i = 0; i < 5; ++i) mem_write8(cpu->DS, uint16_t(0x0100 + i), uint8_t("hello"[i]));
    cpu->ES = 0x3000;
    mem_write8(cpu->ES, 0x0206, 0);
    cpu->SI = 0x0104;
    cpu->DI = 0x0205;
    cpu->CX = 5;
    cpu->BX = jump_target;
}

}  // namespace

TEST_F(SampleRoutine, InterruptStyleRoutineRestoresFlagsFromItsFrame) {
    prepare_copy(&cpu, 0x0120);
    cpu.CS = 0x1111;
    // A simulated interrupt whose FLAGS word has IF clear, as pushed with
    // only ZF and DF set.
    cpu.IF = 0;
    cpu.ZF = 1;
    cpu.DF = 1;
    pushf(&cpu);
    uint16_t sp_before = uint16_t(cpu.SP + 2);
    EXPECT_EQ(mem_read16(cpu.SS, cpu.SP), 0x0442);
    cpu.DF = 0;
    cpu.ZF = 0;
    call(&cpu, nullptr, SAMPLE_SEG, 0x0100, 0x0011, 0x0044);

    std::string copied;
    for (uint16_t off = 0x0201; off <= 0x0205; ++off) copied += char(mem_read8(0x3000, off));
    EXPECT_EQ(copied, "hello");
    EXPECT_EQ(cpu.AX, 0x0100 + 5);  // 5 characters before the NUL, plus the jump's 0x100
    EXPECT_EQ(cpu.SI, 0x0104);      // saved and restored
    EXPECT_EQ(cpu.DI, 0x0205);
    EXPECT_EQ(cpu.CX, 5);
    EXPECT_EQ(cpu.ES, 0x3000);
    EXPECT_EQ(cpu.SP, sp_before);  // IRET removed FLAGS, CS and IP
    EXPECT_EQ(cpu.CS, 0x1111);
    EXPECT_EQ(cpu.IF, 0);  // from the frame, despite the STI inside
    EXPECT_EQ(cpu.DF, 1);
    EXPECT_EQ(cpu.ZF, 1);
    EXPECT_EQ(cpu.CF, 0);
}

TEST_F(SampleRoutine, ComputedJumpToAnUnknownTargetFaults) {
    prepare_copy(&cpu, 0x0125);
    pushf(&cpu);
    EXPECT_DEATH(call(&cpu, nullptr, SAMPLE_SEG, 0x0100, 0x0011, 0x0044),
                 "^recomp fault 4 \\(computed jmp\\) at image 01348\n$");
}

TEST(FlagsWord, PushfAndPopfUseTheX86BitPositions) {
    // bit of each flag in FLAGS: CF 0, PF 2, AF 4, ZF 6, SF 7, IF 9, DF 10, OF 11.
    struct Bit {
        uint8_t CpuState::*flag;
        int bit;
    };
    const Bit bits[] = {{&CpuState::CF, 0}, {&CpuState::PF, 2}, {&CpuState::AF, 4},  {&CpuState::ZF, 6},
                        {&CpuState::SF, 7}, {&CpuState::IF, 9}, {&CpuState::DF, 10}, {&CpuState::OF, 11}};
    CpuState cpu{};
    cpu.IF = 1;
    cpu.ZF = 1;
    EXPECT_EQ(flags_word(&cpu), 0x0242);
    for (unsigned combo = 0; combo < 256; ++combo) {
        CpuState c{};
        uint16_t want = 0x0002;  // bit 1 is always set
        for (int i = 0; i < 8; ++i) {
            c.*bits[i].flag = (combo >> i) & 1;
            if ((combo >> i) & 1) want = uint16_t(want | 1 << bits[i].bit);
        }
        ASSERT_EQ(flags_word(&c), want);
        // POPF of the word with every other bit set as well gives the flags back.
        CpuState back{};
        set_flags_word(&back, uint16_t(want | 0xF02A));
        for (const Bit& b : bits) ASSERT_EQ(back.*b.flag, c.*b.flag) << combo;
    }
}
