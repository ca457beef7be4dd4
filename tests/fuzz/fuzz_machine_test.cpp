// The fuzz targets' machine boots the DOS program as the program's start
// does: right before the DOS program's main, all of guest memory, the CPU
// record and the DOS and C-library state are the same. A step that the
// start's boot gains and the fuzz machine's lacks shows here.
#include "fuzz/fuzz_machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/services.h"
#include "image/installation.h"
#include "runtime/clib/clib.h"
#include "runtime/dos/dos.h"
#include "runtime/dos/dos_alloc.h"
#include "runtime/host/exit.h"
#include "runtime/host/machine.h"
#include "runtime/host/startup.h"
#include "support/machine.h"

namespace {

struct BootState {
    std::vector<uint8_t> memory;
    CpuState cpu{};
    std::vector<std::string> arena;
    uint16_t file_block = 0;
    std::string game_dir;
    void (*dos_exit)(int) = nullptr;
    void (*host_exit)(int) = nullptr;
    uint16_t load = 0;
};

BootState take(const CpuState& cpu) {
    BootState s;
    s.memory.assign(guest_mem, guest_mem + GUEST_MEM_SIZE);
    s.cpu = cpu;
    for (int i = 0; i < dos_block_count(); ++i) {
        const DosBlock& b = dos_block(i);
        char line[64];
        std::snprintf(line, sizeof line, "%04X +%u paragraphs, %u bytes asked, %s", b.segment, b.paragraphs,
                      unsigned(b.requested_bytes), b.in_use ? "used" : "free");
        s.arena.push_back(line);
    }
    s.file_block = clib_file_block();
    s.game_dir = dos_game_dir();
    s.dos_exit = dos_exit_hook;
    s.host_exit = host_exit_hook;
    s.load = load_segment;
    return s;
}

std::string registers(const CpuState& c) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "AX %04X BX %04X CX %04X DX %04X SI %04X DI %04X BP %04X SP %04X DS %04X ES %04X SS %04X "
                  "flags %u%u%u%u%u%u DF %u IF %u",
                  c.AX, c.BX, c.CX, c.DX, c.SI, c.DI, c.BP, c.SP, c.DS, c.ES, c.SS, c.CF, c.ZF, c.SF, c.OF, c.PF, c.AF,
                  c.DF, c.IF);
    return line;
}

BootState at_main;
uint32_t return_address_at = 0;  // the 4 bytes the call of main pushed

// Stands for the DOS program's main: takes the machine as the start hands
// it over, without the far call's return address.
void main_double(CpuState* cpu) {
    return_address_at = linear(cpu->SS, cpu->SP);
    CpuState handed = *cpu;
    handed.SP = uint16_t(handed.SP + 4);
    at_main = take(handed);
    cpu->AX = 0;
}

TEST(FuzzMachine, BootsTheProgramAsTheStartDoes) {
    const std::string game = fuzz_game_dir();

    // The program's start: a headless run of the built-in image with the
    // AdLib tail, every device connected, the main replaced by the double.
    MachineParts parts = game_machine_parts();
    parts.register_program = [] {
        register_double(0, 0x0175, main_double, "f_0000_0175");
        game_machine_parts().register_program();
    };
    machine_start(parts);
    RunRequest request;
    request.options.headless = 1;
    request.game_dir = game.c_str();
    request.argv0 = DOS_ARGV0;
    request.tail = TAIL_ADLIB;
    ASSERT_EQ(host_main(request, default_start_services().host), 0);
    BootState program = at_main;
    ASSERT_FALSE(program.memory.empty()) << "the main did not run";

    BootState fuzz = take(*fuzz_machine_start(0));
    machine_reset();

    EXPECT_EQ(registers(fuzz.cpu), registers(program.cpu));
    EXPECT_EQ(fuzz.cpu.CS, 0);
    EXPECT_EQ(fuzz.arena, program.arena);
    EXPECT_EQ(fuzz.file_block, program.file_block);
    EXPECT_EQ(fuzz.game_dir, program.game_dir);
    EXPECT_EQ(fuzz.dos_exit, program.dos_exit);
    EXPECT_EQ(fuzz.host_exit, program.host_exit);
    EXPECT_EQ(fuzz.load, program.load);
    // Below the stack: where the call of main put its return address.
    for (uint32_t a = return_address_at; a < return_address_at + 4; ++a) fuzz.memory[a] = program.memory[a] = 0;
    size_t differ = 0;
    uint32_t first = 0;
    for (uint32_t a = 0; a < GUEST_MEM_SIZE; ++a)
        if (fuzz.memory[a] != program.memory[a] && differ++ == 0) first = a;
    EXPECT_EQ(differ, 0u) << "first at " << std::hex << first << ": fuzz " << int(fuzz.memory[first]) << ", program "
                          << int(program.memory[first]);
}

}  // namespace
