// The CT-VOICE call library: which driver function each routine asks for
// with which registers, what it hands back, what it keeps; and, against
// the host's driver, the status word that output raises and stop clears.
#include <gtest/gtest.h>

#include "runtime/audio/ctvoice.h"
#include "voice_fixture.h"

namespace {

using namespace voice_test;

constexpr uint16_t LIB = 0x159E;

// The driver's entry replaced by a double that answers with a value of
// its own per call and spoils CX and DX.
uint16_t driver_answer = 0;
void driver_double(CpuState* cpu) {
    cpu->AX = uint16_t(0x5A00 + cpu->BX + driver_answer++);
    cpu->CX = 0xDEAD;
    cpu->DX = 0xBEEF;
    cpu->CF = 0;
    cpu->SP = uint16_t(cpu->SP + 4);
}

class CtVoiceCalls : public SoundTest {
protected:
    void register_doubles() override { far_register_native(0x15E5, 0x0000, driver_double, "driver"); }
    void SetUp() override {
        SoundTest::SetUp();
        driver_answer = 0;
        cpu.SI = 0x1111;
        cpu.DI = 0x2222;
        cpu.BP = 0x3333;
        cpu.ES = 0x4444;
        cpu.DS = 0x5555;
    }
    void expect_kept() {
        EXPECT_EQ(cpu.SI, 0x1111);
        EXPECT_EQ(cpu.DI, 0x2222);
        EXPECT_EQ(cpu.BP, 0x3333);
        EXPECT_EQ(cpu.ES, 0x4444);
        EXPECT_EQ(cpu.DS, 0x5555);
    }
};

TEST_F(CtVoiceCalls, EachRoutineLoadsItsFunctionAndRegisters) {
    struct Case {
        uint16_t off;
        std::vector<uint16_t> args;
        uint16_t function;
        // Registers the driver must see; -1 where it does not matter.
        int ax, cx, dx, es, di;
    };
    const Case cases[] = {
        {0x03DF, {1}, 4, 1, -1, -1, -1, -1},
        {0x03DF, {0}, 4, 0, -1, -1, -1, -1},
        {0x03EF, {0x10EE, 0x22DF}, 5, -1, -1, -1, 0x22DF, 0x10EE},
        {0x0403, {}, 8, -1, -1, -1, -1, -1},
        {0x040C, {}, 9, -1, -1, -1, -1, -1},
        {0x0415, {0x0010, 0x6000, 0x8000, 0x0001, 11025}, 7, 11025, 0x8000, 0x0001, 0x6000, 0x0010},
        {0x0432, {0x0014, 0x7000}, 6, -1, -1, -1, 0x7000, 0x0014},
        {0x0446, {}, 10, -1, -1, -1, -1, -1},
        {0x044F, {}, 11, -1, -1, -1, -1, -1},
        {0x0458, {2}, 12, 2, -1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "159E:" << std::hex << c.off);
        log.clear();
        const uint16_t sp = cpu.SP;
        for (auto it = c.args.rbegin(); it != c.args.rend(); ++it) push16(&cpu, *it);
        call_guest(&cpu, LIB, c.off);
        cpu.SP = uint16_t(cpu.SP + 2 * c.args.size());
        EXPECT_EQ(cpu.SP, sp);
        ASSERT_EQ(log.size(), 1u);
        const FarCallRecord& d = log[0];
        EXPECT_EQ(d.name, "driver");
        EXPECT_EQ(d.bx, c.function);
        EXPECT_EQ(d.ret_cs, LIB);
        EXPECT_GT(d.ret_ip, c.off);
        if (c.ax >= 0) {
            EXPECT_EQ(d.ax, c.ax);
        }
        if (c.cx >= 0) {
            EXPECT_EQ(d.cx, c.cx);
        }
        if (c.dx >= 0) {
            EXPECT_EQ(d.dx, c.dx);
        }
        if (c.es >= 0) {
            EXPECT_EQ(d.es, c.es);
        }
        if (c.di >= 0) {
            EXPECT_EQ(d.di, c.di);
        }
        EXPECT_EQ(cpu.AX, uint16_t(0x5A00 + c.function + driver_answer - 1)) << "the driver's AX";
        expect_kept();
    }
}

TEST_F(CtVoiceCalls, InitialisationFromAnyDataSegment) {
    mem_write16(dg(), gd::dg::sb_base_port, 0x240);
    mem_write16(dg(), gd::dg::sb_irq, 5);
    call(LIB, 0x03A5);
    ASSERT_EQ(log.size(), 4u);
    const uint16_t functions[4] = {1, 2, 3, 5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(log[i].bx, functions[i]);
        EXPECT_EQ(log[i].ds, dg()) << "DGROUP while the driver runs";
    }
    EXPECT_EQ(log[0].ax, 0x240);
    EXPECT_EQ(log[1].ax, 5);
    EXPECT_EQ(log[3].es, dg());
    EXPECT_EQ(log[3].di, gd::dg::ctv_status);
    EXPECT_EQ(cpu.AX, 0x5A00 + 5 + 3) << "the AX of the status-word call";
    expect_kept();
}

// Against the host's driver.
class CtVoiceDriver : public SoundTest {};

TEST_F(CtVoiceDriver, OutputRaisesTheStatusWordAndStopClearsIt) {
    mem_write16(dg(), gd::dg::sb_base_port, 0x220);
    mem_write16(dg(), gd::dg::ctv_status, 0x1234);
    call(LIB, 0x03A5);
    EXPECT_EQ(mem_read16(dg(), gd::dg::ctv_status), 0) << "the driver took the word's address";

    // One sound block of 2,000 samples at 8 kHz (time constant 131), then
    // the terminator.
    constexpr uint16_t CLIP_SEG = 0x6000;
    const uint32_t n = 2002;
    const uint8_t head[6] = {1, uint8_t(n), uint8_t(n >> 8), 0, 131, 0};
    for (int i = 0; i < 6; ++i) mem_write8(CLIP_SEG, uint16_t(i), head[i]);
    for (uint16_t i = 0; i < 2000; ++i) mem_write8(CLIP_SEG, uint16_t(6 + i), uint8_t(i * 7));
    mem_write8(CLIP_SEG, 6 + 2000, 0);

    call(LIB, 0x0432, {0, CLIP_SEG});
    EXPECT_EQ(mem_read16(dg(), gd::dg::ctv_status), 0xFFFF);
    EXPECT_EQ(cpu.AX, 0);
    call(LIB, 0x0403);
    EXPECT_EQ(mem_read16(dg(), gd::dg::ctv_status), 0);

    // Input is not available: 1, and nothing is written.
    call(LIB, 0x0415, {0, CLIP_SEG, 100, 0, 8000});
    EXPECT_EQ(cpu.AX, 1);
    EXPECT_EQ(mem_read8(CLIP_SEG, 0), 1);
    EXPECT_EQ(mem_read16(dg(), gd::dg::ctv_status), 0);
}

}  // namespace
