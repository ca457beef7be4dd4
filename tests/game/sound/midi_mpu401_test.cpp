// The MPU-401 port routines: the exact port traffic of each, on the host's
// ports (nothing behind 330h/331h, every read 0xFF) and on a scripted
// interface that answers; every wait but the byte reader's is bounded.
#include <gtest/gtest.h>

#include "game/routines.h"
#include "midi_port_log.h"

namespace {

constexpr uint16_t DATA = 0x330, STATUS = 0x331;

class Mpu401 : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        install_port_doubles();
        register_recompiled();
    }
};

// What a command costs when nothing answers: 256 status reads waiting to
// write, the write, 256 status reads waiting for data, one data read.
std::vector<PortAccess> silent_command(uint8_t command) {
    std::vector<PortAccess> v;
    append(v, 256, rd(STATUS, 0xFF));
    v.push_back(wr(STATUS, command));
    append(v, 256, rd(STATUS, 0xFF));
    v.push_back(rd(DATA, 0xFF));
    return v;
}

TEST_F(Mpu401, EveryWaitGivesUpOnTheHostsSilentPorts) {
    struct Case {
        const char* what;
        uint16_t off;
        std::initializer_list<uint16_t> args;
        std::vector<PortAccess> expected;
    };
    std::vector<PortAccess> byte_out;
    append(byte_out, 256, rd(STATUS, 0xFF));
    byte_out.push_back(wr(DATA, 0x90));
    std::vector<PortAccess> reset{rd(DATA, 0xFF)};
    for (const PortAccess& a : silent_command(0xFF)) reset.push_back(a);

    const Case cases[] = {
        {"byte (high byte of the word ignored)", 0x00CF, {0x1290}, byte_out},
        {"UART-mode command", 0x0037, {0x3F}, silent_command(0x3F)},
        {"reset", 0x0000, {}, reset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        port_log.clear();
        call_routine(&cpu, 0x1129, c.off, c.args);
        EXPECT_EQ(port_log, c.expected);
    }
    EXPECT_EQ(cpu.AX, 1) << "the reset reports the interface present";
}

TEST_F(Mpu401, ByteWaitsOnlyWhileTheInterfaceIsBusy) {
    mpu.status = {0x40, 0xFF, 0xBF};  // busy, busy, ready (other bits ignored)
    call_routine(&cpu, 0x1129, 0x00CF, {0xF8});
    EXPECT_EQ(port_log,
              (std::vector<PortAccess>{rd(STATUS, 0x40), rd(STATUS, 0xFF), rd(STATUS, 0xBF), wr(DATA, 0xF8)}));
}

TEST_F(Mpu401, CommandWaitsForTheAcknowledgeAndDropsOtherBytes) {
    // Ready at once; then no data twice, a stray byte, more data that ends
    // with the acknowledge.
    mpu.status = {0x00, 0x80, 0x80, 0x00, 0x00};
    mpu.data = {0xF8, 0xFE, 0x77};
    call_routine(&cpu, 0x1129, 0x0037, {0x3F});
    EXPECT_EQ(port_log, (std::vector<PortAccess>{rd(STATUS, 0x00), wr(STATUS, 0x3F), rd(STATUS, 0x80), rd(STATUS, 0x80),
                                                 rd(STATUS, 0x00), rd(DATA, 0xF8), rd(STATUS, 0x00), rd(DATA, 0xFE)}));
    EXPECT_EQ(mpu.data.size(), 1u) << "nothing read past the acknowledge";
}

TEST_F(Mpu401, DroppedBytesNeitherAdvanceNorResetTheAcknowledgeCount) {
    // 254 reads without data, a stray byte, then silence: the count goes on
    // from 254, so the wait ends after two more status reads.
    mpu.status.push_back(0x00);
    mpu.status.insert(mpu.status.end(), 254, 0x80);
    mpu.status.push_back(0x00);
    mpu.data = {0x12};
    call_routine(&cpu, 0x1129, 0x0037, {0xFF});
    std::vector<PortAccess> expected{rd(STATUS, 0x00), wr(STATUS, 0xFF)};
    append(expected, 254, rd(STATUS, 0x80));
    expected.push_back(rd(STATUS, 0x00));
    expected.push_back(rd(DATA, 0x12));
    append(expected, 2, rd(STATUS, 0xFF));
    expected.push_back(rd(DATA, 0xFF));
    EXPECT_EQ(port_log, expected);
}

TEST_F(Mpu401, ResetReportsOneWhateverTheInterfaceAnswers) {
    struct Case {
        const char* what;
        std::deque<uint8_t> status, data;
    };
    const Case cases[] = {
        {"acknowledged", {0x00, 0x00}, {0x55, 0xFE}},
        {"answers something else", {0x00, 0x00}, {0x55, 0x01}},
        {"silent", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mpu.status = c.status;
        mpu.data = c.data;
        port_log.clear();
        cpu.AX = 0xBEEF;
        call_routine(&cpu, 0x1129, 0x0000);
        EXPECT_EQ(cpu.AX, 1);
        ASSERT_FALSE(port_log.empty());
        EXPECT_EQ(port_log[0], rd(DATA, c.data.empty() ? 0xFF : c.data[0])) << "one byte dropped first";
        std::vector<PortAccess> writes;
        for (const PortAccess& a : port_log)
            if (a.write) writes.push_back(a);
        EXPECT_EQ(writes, std::vector<PortAccess>{wr(STATUS, 0xFF)});
    }
}

TEST_F(Mpu401, ByteReaderWaitsForDataAndReturnsIt) {
    mpu.status = {0x80, 0xC0, 0x80, 0x40};
    mpu.data = {0xF0};
    cpu.AX = 0xFFFF;
    call_routine(&cpu, 0x1129, 0x0116);
    EXPECT_EQ(cpu.AX, 0x00F0);
    EXPECT_EQ(count_reads(STATUS), 4);
    EXPECT_EQ(count_reads(DATA), 1);
}

std::vector<uint32_t> polled_at;
void note_poll(CpuState*, uint32_t addr) { polled_at.push_back(addr); }

TEST_F(Mpu401, WaitsPollInsideTheirRoutine) {
    // Every back-edge polls when the budget is 1 (the poll reloads it, so
    // keep it low from the hook).
    polled_at.clear();
    poll_hook = [](CpuState* c, uint32_t a) {
        note_poll(c, a);
        poll_budget = 1;
    };
    struct Case {
        uint16_t off, end;
        std::initializer_list<uint16_t> args;
        int min_polls;
    };
    const Case cases[] = {{0x00CF, 0x0116, {0x90}, 255}, {0x0037, 0x00CF, {0x3F}, 2 * 255}};
    for (const Case& c : cases) {
        polled_at.clear();
        poll_budget = 1;
        call_routine(&cpu, 0x1129, c.off, c.args);
        EXPECT_GE(int(polled_at.size()), c.min_polls) << std::hex << c.off;
        for (uint32_t a : polled_at) {
            EXPECT_GE(a, image_address(0x1129, c.off));
            EXPECT_LT(a, image_address(0x1129, c.end));
        }
    }
    // The byte reader's wait is unbounded but polls too.
    polled_at.clear();
    poll_budget = 1;
    mpu.status = {0x80, 0x80, 0x00};
    call_routine(&cpu, 0x1129, 0x0116);
    EXPECT_EQ(polled_at.size(), 2u);
}

}  // namespace
