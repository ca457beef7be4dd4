// Guest memory: the address routing (RAM, the VGA window, the dropped ROM
// writes), words that wrap inside their segment, the stack and the write
// counter.
#include <gtest/gtest.h>

#include "runtime/video/vga.h"
#include "support/machine.h"

namespace {

class GuestMemory : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // Plane 0 alone, written and read as plain bytes: unchained, the
        // 64 KiB window at A0000, write mode 0 without set/reset or
        // rotation, every bit enabled, read mode 0.
        vga_state.seq[2] = 0x01;
        vga_state.seq[4] = 0x06;
        vga_state.gc[6] = 0x05;
        vga_state.gc[1] = 0;
        vga_state.gc[3] = 0;
        vga_state.gc[4] = 0;
        vga_state.gc[5] = 0;
        vga_state.gc[8] = 0xFF;
    }
    static uint8_t plane0(uint16_t off) { return vga_state.planes[0][off]; }
};

}  // namespace

TEST_F(GuestMemory, BytesGoToRamVgaOrNowhere) {
    struct Case {
        uint16_t seg, off;
        uint32_t ram;  // linear address that must hold the byte, or 0 when none
        int vga;       // window offset that must receive it, or -1
    };
    const Case cases[] = {
        {0x1234, 0x0005, 0x12345, -1},  {0xB000, 0x0000, 0xB0000, -1},  // monochrome area: plain RAM
        {0x9FFF, 0x000F, 0x9FFFF, -1},                                  // last RAM byte below the window
        {0xA000, 0x0000, 0, 0x0000},                                    // the window
        {0xA400, 0x1234, 0, 0x5234},    {0xAFFF, 0x000F, 0, 0xFFFF},    {0xC000, 0x0000, 0, -1},  // ROM: dropped
        {0xF000, 0xFFFF, 0, -1},        {0xFFFF, 0x0010, 0x100000, -1},  // no wrap-around at one MiB
        {0xFFFF, 0xFFFF, 0x10FFEF, -1},
    };
    uint8_t value = 0x40;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.seg << ":" << c.off);
        uint32_t lin = uint32_t(c.seg) * 16 + c.off;
        uint32_t count = guest_write_count;
        mem_write8(c.seg, c.off, ++value);
        EXPECT_EQ(guest_write_count, count + 1);  // every write counts, wherever it goes
        if (c.ram) {
            EXPECT_EQ(guest_mem[c.ram], value);
            EXPECT_EQ(mem_read8(c.seg, c.off), value);
        } else {
            EXPECT_EQ(guest_mem[lin], 0);  // nothing stored in guest_mem
        }
        if (c.vga >= 0) {
            EXPECT_EQ(plane0(uint16_t(c.vga)), value);
            vga_state.planes[0][c.vga] = uint8_t(value ^ 0xFF);
            EXPECT_EQ(mem_read8(c.seg, c.off), uint8_t(value ^ 0xFF));  // reads come from the VGA too
        }
        if (!c.ram && c.vga < 0) {
            EXPECT_EQ(mem_read8(c.seg, c.off), 0);
        }
    }
    // 0xFFFF:0x0010 did not land on linear 0.
    EXPECT_EQ(guest_mem[0], 0);
}

TEST_F(GuestMemory, WordsKeepTheirSecondByteInTheSameSegment) {
    mem_write16(0x1000, 0xFFFF, 0x1234);
    EXPECT_EQ(guest_mem[0x1FFFF], 0x34);
    EXPECT_EQ(guest_mem[0x10000], 0x12);
    EXPECT_EQ(guest_mem[0x20000], 0x00);
    EXPECT_EQ(mem_read16(0x1000, 0xFFFF), 0x1234);

    // Split between RAM and the window, and between the two ends of the window.
    uint32_t count = guest_write_count;
    mem_write16(0x9FFF, 0x000F, 0xABCD);
    EXPECT_EQ(guest_mem[0x9FFFF], 0xCD);
    EXPECT_EQ(plane0(0x0000), 0xAB);
    EXPECT_EQ(guest_mem[0xA0000], 0x00);
    EXPECT_EQ(mem_read16(0x9FFF, 0x000F), 0xABCD);
    mem_write16(0xA000, 0xFFFF, 0x5678);
    EXPECT_EQ(plane0(0xFFFF), 0x78);
    EXPECT_EQ(plane0(0x0000), 0x56);
    EXPECT_EQ(guest_write_count, count + 4);

    mem_write32(0x2000, 0xFFFE, 0x89ABCDEF);
    EXPECT_EQ(guest_mem[0x2FFFE], 0xEF);
    EXPECT_EQ(guest_mem[0x2FFFF], 0xCD);
    EXPECT_EQ(guest_mem[0x20000], 0xAB);
    EXPECT_EQ(guest_mem[0x20001], 0x89);
    EXPECT_EQ(mem_read32(0x2000, 0xFFFE), 0x89ABCDEFu);
}

TEST_F(GuestMemory, StackWrapsInsideItsSegment) {
    cpu.SS = 0x3000;
    cpu.SP = 0x0000;
    push16(&cpu, 0xBEEF);
    EXPECT_EQ(cpu.SP, 0xFFFE);
    EXPECT_EQ(guest_mem[0x3FFFE], 0xEF);
    EXPECT_EQ(guest_mem[0x3FFFF], 0xBE);
    push16(&cpu, 0x1234);
    EXPECT_EQ(cpu.SP, 0xFFFC);
    EXPECT_EQ(pop16(&cpu), 0x1234);
    EXPECT_EQ(pop16(&cpu), 0xBEEF);
    EXPECT_EQ(cpu.SP, 0x0000);
}

TEST_F(GuestMemory, ClearLeavesOnlyTheCrtcPortWordAndDoesNotCount) {
    for (uint32_t a = 0; a < GUEST_MEM_SIZE; a += 4099) guest_mem[a] = 0x5A;
    guest_write_count = 77;
    guest_mem_clear();
    EXPECT_EQ(guest_write_count, 77u);
    EXPECT_EQ(mem_read16(0x0040, 0x0063), 0x03D4);
    uint32_t nonzero = 0;
    for (uint32_t a = 0; a < GUEST_MEM_SIZE; ++a)
        if (guest_mem[a] && a != 0x463 && a != 0x464) ++nonzero;
    EXPECT_EQ(nonzero, 0u);
}
