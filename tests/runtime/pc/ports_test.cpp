// The port space: interrupt mask, timer reloads through the byte flip-flop,
// keyboard and speaker ports, OPL index/data/status, and what is not there.
#include "runtime/pc/ports.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "runtime/audio/opl.h"
#include "runtime/host/clock.h"
#include "runtime/host/options.h"
#include "runtime/pc/bios.h"
#include "support/machine.h"

namespace {

using PortWrite = std::pair<uint16_t, uint8_t>;

void run(const std::vector<PortWrite>& writes) {
    for (auto [port, value] : writes) port_out8(port, value);
}

class Ports : public MachineTest {};

TEST_F(Ports, PowerOnStateRunsTheTimerAtEighteenHertzUnmasked) {
    EXPECT_EQ(port_in8(0x21), 0);
    EXPECT_NEAR(pit_rate_hz(), 18.2065, 1e-4);
    port_out8(0x21, 0xFD);
    EXPECT_EQ(port_in8(0x21), 0xFD);
    EXPECT_EQ(pic_mask, 0xFD);
}

TEST_F(Ports, TimerBytesPairThroughTheFlipFlop) {
    struct Case {
        const char* what;
        std::vector<PortWrite> writes;
        uint16_t reload[3];
        uint8_t flipflop[3];
    };
    const Case cases[] = {
        {"control then low, high", {{0x43, 0x36}, {0x40, 0x00}, {0x40, 0x40}}, {0x4000, 0, 0}, {0, 0, 0}},
        // A lone low byte leaves the flip-flop at "high": the next pair is
        // taken high-then-low without a control byte to realign it.
        {"no control byte", {{0x40, 0x12}, {0x40, 0x00}, {0x40, 0x40}}, {0x0040, 0, 0}, {1, 0, 0}},
        {"channel 2 low byte alone",
         {{0x42, 0x00}, {0x42, 0x11}, {0x43, 0xB6}, {0x42, 0x34}},
         {0, 0, 0x1134},
         {0, 0, 1}},
        {"control resets to low", {{0x43, 0xB6}, {0x42, 0x34}, {0x43, 0xB6}, {0x42, 0x56}}, {0, 0, 0x0056}, {0, 0, 1}},
        {"latch command also resets", {{0x41, 0x01}, {0x43, 0x40}, {0x41, 0x02}}, {0, 0x0002, 0}, {0, 1, 0}},
        {"read-back command is ignored", {{0x40, 0x01}, {0x43, 0xC2}, {0x40, 0x02}}, {0x0201, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine_reset();
        run(c.writes);
        for (int n = 0; n < 3; ++n) {
            EXPECT_EQ(pit_reload[n], c.reload[n]) << "channel " << n;
            EXPECT_EQ(pit_flipflop[n], c.flipflop[n]) << "channel " << n;
        }
    }
}

TEST_F(Ports, TimerRateFollowsEveryByteAtOnce) {
    run({{0x43, 0x36}, {0x40, 0x00}, {0x40, 0x40}});
    EXPECT_NEAR(pit_rate_hz(), 72.826, 1e-3);
    EXPECT_NEAR(1e6 / pit_rate_hz(), 13731.35, 0.01);
    port_out8(0x43, 0x36);
    port_out8(0x40, 0x01);  // low byte only: 0x4001 already
    EXPECT_DOUBLE_EQ(pit_rate_hz(), 1193181.667 / 0x4001);
}

TEST_F(Ports, WordOutSplitsOutsideTheVgaRange) {
    pit_flipflop[0] = 1;
    // Low byte to 42h (channel 2 data), high byte to 43h: control 0x34
    // selects channel 0 and resets its flip-flop.
    port_out16(0x42, 0x3412);
    EXPECT_EQ(pit_reload[2], 0x0012);
    EXPECT_EQ(pit_flipflop[2], 1);
    EXPECT_EQ(pit_flipflop[0], 0);
}

std::vector<std::pair<uint8_t, uint16_t>> speaker_states;
void record_speaker(uint8_t port61, uint16_t reload) { speaker_states.push_back({port61, reload}); }

TEST_F(Ports, SpeakerStateIsHandedOnWhenItChanges) {
    speaker_states.clear();
    speaker_hook = record_speaker;
    run({{0x43, 0xB6}, {0x42, 0x34}, {0x42, 0x12}, {0x61, 0x03}, {0x40, 0x99}, {0x61, 0x00}});
    using S = std::pair<uint8_t, uint16_t>;
    EXPECT_EQ(speaker_states, (std::vector<S>{{0, 0x0034}, {0, 0x1234}, {3, 0x1234}, {0, 0x1234}}));
}

TEST_F(Ports, VgaRangeGoesToTheVgaModel) {
    port_out16(0x3C4, 0x0F02);  // one word: index 2, map mask 0Fh
    EXPECT_EQ(vga_state.seq_index, 2);
    EXPECT_EQ(vga_state.seq[2], 0x0F);
    port_out8(0x3C4, 0x02);
    EXPECT_EQ(port_in8(0x3C5), 0x0F);
    // Input status 1 asks the host clock through the probe that the BIOS
    // set-up installs: retrace for the first 1,430 us of every frame.
    host_options = HostOptions{};
    host_options.headless = 1;
    bios_setup();
    for (auto [t, status] : {std::pair<uint64_t, uint8_t>{0, 0x09}, {1429, 0x09}, {1430, 0x00}, {14269, 0x09}}) {
        virtual_clock_us = t;
        EXPECT_EQ(port_in8(0x3DA), status) << t;
    }
}

TEST_F(Ports, ReadsOfTheModelledDevices) {
    port_out8(0x61, 0x03);
    EXPECT_EQ(port_in8(0x61), 0x03);
    EXPECT_EQ(port61_value, 0x03);
    EXPECT_EQ(port_in8(0x64), 0x14);
    port60_latch = 0x1E;
    EXPECT_EQ(port_in8(0x60), 0x1E);
    EXPECT_EQ(port_in8(0x60), 0x1E) << "reading does not consume the scancode";
}

TEST_F(Ports, AbsentDevicesReadFFAndIgnoreWrites) {
    for (uint16_t port : {0x20, 0x40, 0x41, 0x42, 0x43, 0x22A, 0x330, 0x331, 0x378, 0x379, 0x201, 0x3E0, 0x3AF})
        EXPECT_EQ(port_in8(port), 0xFF) << std::hex << port;
    port_out8(0x20, 0x20);
    port_out8(0x330, 0x3F);
    port_out8(0x378, 0x55);
    EXPECT_EQ(pic_mask, 0);
    EXPECT_EQ(port61_value, 0);
    EXPECT_EQ(opl_index, 0);
}

TEST_F(Ports, OplIndexBanksAndStatus) {
    opl_status = 0;
    opl_ring_reset();
    port_out8(0x388, 0x04);
    EXPECT_EQ(opl_index, 0x004);
    port_out8(0x389, 0x21);  // start timer 1
    EXPECT_EQ(port_in8(0x388), 0xC0);
    EXPECT_EQ(port_in8(0x228), 0xC0);
    port_out8(0x38A, 0x05);
    EXPECT_EQ(opl_index, 0x105);
    port_out8(0x228, 0x20);
    EXPECT_EQ(opl_index, 0x020);
    port_out8(0x388, 0x04);
    port_out8(0x38B, 0x80);  // the bank-1 data port writes whichever register is selected
    EXPECT_EQ(port_in8(0x388), 0x00);
    port_out8(0x38A, 0x05);
    port_out8(0x38B, 0x01);
    port_out8(0x228, 0xB0);
    port_out8(0x229, 0x31);
    // The register writes, in order, as (register << 8) | value.
    ASSERT_EQ(opl_ring_head.load(), 4u);
    EXPECT_EQ(std::vector<uint32_t>(opl_ring, opl_ring + 4),
              (std::vector<uint32_t>{0x00421, 0x00480, 0x10501, 0x0B031}));
}

}  // namespace
