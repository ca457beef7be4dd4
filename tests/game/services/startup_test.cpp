// Start-up and quit of the program on a headless machine: the order of the
// services, the palette after the fades, and what the quit leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "runtime/host/clock.h"
#include "runtime/host/options.h"
#include "runtime/host/poll.h"
#include "runtime/pc/bios.h"
#include "runtime/pc/ports.h"
#include "runtime/video/vga.h"
#include "services_fixture.h"

namespace {

using namespace gd;

using StartQuit = HeadlessServicesTest;

TEST_F(StartQuit, StartUpBringsTheServicesUpInOrder) {
    write_game(5, false);
    const uint64_t t0 = virtual_clock_us;
    ASSERT_EQ(run_until_exit(&cpu, 0x04A4, 0x000E), -1);

    std::vector<std::string> want = {"f_116B_0004", "f_0E0C_0008", "f_0C6A_0006", "f_113E_0002",
                                     "f_030C_141C", "set_mode_y",  "f_04A4_0B74", "f_04A4_0CCA"};
    // One fade makes sixteen of these calls, so its 48 retrace starts come to three per call.
    want.insert(want.end(), 16, "f_04A4_0B74");
    want.push_back("f_0FD8_000E");
    want.push_back("f_04A4_0CCA");
    want.insert(want.end(), 16, "f_04A4_0B74");
    // The sorted, duplicate-free names serve as the filter for the call log: unlisted routines
    // such as f_04A4_11A1 drop out, while an extra or misplaced call of a listed one fails the
    // comparison.
    std::vector<std::string> names = want;
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    EXPECT_EQ(call_names(names), want);

    // Two fades of 48 retrace starts after an upload with two: 98 frames.
    EXPECT_EQ(count_calls("f_04A4_11A1"), 98);
    EXPECT_NEAR(double(virtual_clock_us - t0), 98 * FRAME_US, FRAME_US);

    // Every DAC component ends at min(c, 3) of the palette.
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(vga_state.palette[i / 3][i % 3], std::min<int>(vak.palette[size_t(i)], 3)) << i;
    // The timer chip counts a reload of 0 as 65536, so 0x4000 ticks four times as fast as the 0
    // expected after the quit.
    EXPECT_EQ(pit_reload[0], 0x4000);
    EXPECT_EQ(mem_read16(0, 0x20), 0x016A);
    // This offset comes from the keyboard_in double, so it shows that the start-up reached the
    // keyboard install.
    EXPECT_EQ(mem_read16(0, 0x24), 0x0139);
    EXPECT_EQ(draw_page(), 0xA400);
}

TEST_F(StartQuit, QuitRestoresTheMachineWritesScoresAndExitsZero) {
    write_game(6, false);
    // Longer than the 85-byte table and filled with another value, so the final comparison also
    // fails if old bytes remain past the new end.
    write_file(dir.file("SCORE.DAT"), std::vector<uint8_t>(200, 0x11));
    ASSERT_EQ(run_until_exit(&cpu, 0x116B, 0x0004), -1);
    // Both installs must run before the quit, which puts back the vectors they saved.
    call(0x0E0C, 0x0008);
    call(0x0C6A, 0x0006);
    std::vector<uint8_t> table(85);
    for (size_t i = 0; i < 85; ++i) table[i] = uint8_t(0x30 + i);
    for (size_t i = 0; i < 85; ++i) mem_write8(fs(), uint16_t(fd::hiscore_table + i), table[i]);
    // Calls made while setting up must not count towards the quit's sequence below.
    clib.calls.clear();

    EXPECT_EQ(run_until_exit(&cpu, 0x04A4, 0x0C33), 0);
    EXPECT_EQ(
        call_names({"f_04A4_0C1F", "f_030C_00D5", "f_0C6A_0110", "f_0E0C_0053", "fopen", "fwrite", "fclose", "exit"}),
        (std::vector<std::string>{"f_04A4_0C1F", "f_030C_00D5", "f_0C6A_0110", "f_0E0C_0053", "fopen", "fwrite",
                                  "fclose", "exit"}));
    // Vectors 8 and 9 point into the BIOS segment again, F000:FEA5 and F000:E987.
    EXPECT_EQ(mem_read32(0, 0x20), 0xF000FEA5u);
    EXPECT_EQ(mem_read32(0, 0x24), 0xF000E987u);
    EXPECT_EQ(pit_reload[0], 0);
    EXPECT_EQ(port61_value, 0x4C);
    EXPECT_EQ(read_bytes(find_file(dir.path(), "SCORE.DAT")), table);
}

TEST_F(StartQuit, QuitExitsZeroWhenScoresCannotBeWritten) {
    write_game(6, false);
    ASSERT_EQ(run_until_exit(&cpu, 0x116B, 0x0004), -1);
    // A directory of that name makes opening the score file for writing fail. It is created after
    // the data load, so only the quit meets it.
    std::filesystem::create_directory(dir.file("SCORE.DAT"));
    EXPECT_EQ(run_until_exit(&cpu, 0x04A4, 0x0C33), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("SCORE.DAT")));
}

}  // namespace
