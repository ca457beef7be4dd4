// The fuzz targets' machine boots the DOS program and starts its devices as
// the program's start does: right before the DOS program's main, all of
// guest memory, the CPU record, the DOS and C-library state and the host's
// side (the clock, the scripts, the poll's schedule and log switches, the
// mixer, the BIOS entries, the captures) are the same, and are those of a
// started machine. A step that one start gains and the other lacks, or that
// both lose, shows here.
#include "fuzz/fuzz_machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/services.h"
#include "image/installation.h"
#include "runtime/clib/clib.h"
#include "runtime/dos/dos.h"
#include "runtime/dos/dos_alloc.h"
#include "runtime/host/capture.h"
#include "runtime/host/clock.h"
#include "runtime/host/exit.h"
#include "runtime/host/input.h"
#include "runtime/host/machine.h"
#include "runtime/host/poll.h"
#include "runtime/host/startup.h"
#include "runtime/pc/bios.h"
#include "support/machine.h"

namespace {

// What the device start leaves on the host's side.
struct HostFacts {
    int headless = 0;
    double seconds = 0;
    bool clock_started = false;
    int scripted_events = 0;
    bool idle_log = false, rate_log = false;
    bool window = false;
    bool mixer_driven = false;
    int audio_rate = 0;
    bool poll_hook = false, retrace_probe = false;
    double frame_origin_us = 0, next_frame_us = 0, next_tick_us = 0, present_interval_us = 0;
    bool bios_entries = false;
    bool trace_open = false;
    long long wav_bytes = -1;  // the WAV capture's file, -1 when there is none
    bool capture_failed = false;
};

HostFacts host_facts() {
    HostFacts f;
    f.headless = host_options.headless;
    f.seconds = host_options.seconds;
    f.clock_started = clock_started();
    f.scripted_events = script_length();
    f.idle_log = idle_log_on;
    f.rate_log = rate_log_on;
    f.window = host_window() != nullptr;
    f.mixer_driven = audio_driven();
    f.audio_rate = audio_rate();
    f.poll_hook = poll_hook == host_poll;
    f.retrace_probe = vga_state.retrace_probe == vretrace_probe;
    f.frame_origin_us = frame_origin_us;
    f.next_frame_us = next_frame_us;
    f.next_tick_us = next_tick_us;
    f.present_interval_us = present_interval_us;
    f.bios_entries = far_lookup(BIOS_SEG, BIOS_INT08_OFF) && far_lookup(BIOS_SEG, BIOS_INT09_OFF) &&
                     far_lookup(BIOS_SEG, BIOS_IRET_OFF);
    f.trace_open = trace_hook == trace_call;
    std::error_code ec;
    if (host_options.wav_path && std::filesystem::exists(host_options.wav_path, ec))
        f.wav_bytes = (long long)std::filesystem::file_size(host_options.wav_path, ec);
    f.capture_failed = capture_any_failed();
    return f;
}

std::string describe(const HostFacts& f) {
    std::ostringstream s;
    s << "headless " << f.headless << ", " << f.seconds << " s\n"
      << "clock started " << f.clock_started << "\n"
      << "scripted events " << f.scripted_events << "\n"
      << "idle log " << f.idle_log << ", rate log " << f.rate_log << "\n"
      << "window " << f.window << "\n"
      << "mixer driven " << f.mixer_driven << " at " << f.audio_rate << " Hz\n"
      << "poll hook " << f.poll_hook << ", retrace probe " << f.retrace_probe << "\n"
      << "frames from " << f.frame_origin_us << " us, next frame " << f.next_frame_us << " us, next tick "
      << f.next_tick_us << " us, presented every " << f.present_interval_us << " us\n"
      << "BIOS entries " << f.bios_entries << "\n"
      << "trace open " << f.trace_open << ", WAV bytes " << f.wav_bytes << ", a capture failed " << f.capture_failed
      << "\n";
    return s.str();
}

// The devices as every headless start leaves them, whatever it captures:
// the clock started, the log switches read, the mixer driven by the host
// poll at 44,100 Hz, the BIOS's entries and the poll's schedule in place,
// no window.
void expect_started_headless(const HostFacts& f) {
    EXPECT_EQ(f.headless, 1);
    EXPECT_TRUE(f.clock_started);
    EXPECT_TRUE(f.idle_log && f.rate_log) << "the log switches were not read";
    EXPECT_FALSE(f.window);
    EXPECT_TRUE(f.mixer_driven);
    EXPECT_EQ(f.audio_rate, 44100);
    EXPECT_TRUE(f.poll_hook && f.retrace_probe && f.bios_entries) << "the BIOS was not set up";
    EXPECT_EQ(f.next_frame_us, FRAME_US) << "the poll's schedule did not start";
    EXPECT_GT(f.next_tick_us, 0);
    EXPECT_FALSE(f.capture_failed);
}

// Both log switches on while it lives (they only print while the guest
// polls, which neither start does).
struct LogSwitchesOn {
    LogSwitchesOn() {
        setenv("VAK_IDLE_LOG", "1", 1);
        setenv("VAK_RATE_LOG", "1", 1);
    }
    ~LogSwitchesOn() {
        unsetenv("VAK_IDLE_LOG");
        unsetenv("VAK_RATE_LOG");
    }
};

struct BootState {
    HostFacts host;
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
    s.host = host_facts();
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

// The program's start on a fresh machine with the main replaced by the
// double (which fills at_main); the process status.
int start_program_at_main(const RunRequest& request) {
    MachineParts parts = game_machine_parts();
    parts.register_program = [] {
        register_double(0, 0x0175, main_double, "f_0000_0175");
        game_machine_parts().register_program();
    };
    machine_start(parts);
    at_main = BootState{};
    return host_main(request, default_start_services().host);
}

TEST(FuzzMachine, BootsTheProgramAsTheStartDoes) {
    const std::string game = fuzz_game_dir();
    const LogSwitchesOn logs;

    // The program's start: a headless run of the built-in image with the
    // AdLib tail, every device connected.
    RunRequest request;
    request.options.headless = 1;
    request.game_dir = game.c_str();
    request.argv0 = DOS_ARGV0;
    request.tail = TAIL_ADLIB;
    ASSERT_EQ(start_program_at_main(request), 0);
    BootState program = at_main;
    ASSERT_FALSE(program.memory.empty()) << "the main did not run";

    BootState fuzz = take(*fuzz_machine_start(0));
    machine_reset();

    EXPECT_EQ(describe(fuzz.host), describe(program.host));
    expect_started_headless(program.host);
    EXPECT_EQ(program.host.scripted_events, 0);
    EXPECT_FALSE(program.host.trace_open);
    EXPECT_EQ(program.host.wav_bytes, -1);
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

// The captures and the script that the fuzz machine never asks for: the
// start has them ready when the DOS program's main begins.
TEST(FuzzMachine, TheStartOpensTheCapturesAndReadsTheScript) {
    const TempDir dir;
    const std::string wav = dir.file("run.wav"), trace = dir.file("trace.txt");
    const LogSwitchesOn logs;
    RunRequest request;
    request.options.headless = 1;
    request.options.keys_spec = "30:ESC,40:ENTER";
    request.options.wav_path = wav.c_str();
    request.game_dir = fuzz_game_dir().c_str();
    request.argv0 = DOS_ARGV0;
    request.tail = TAIL_ADLIB;
    request.trace_path = trace.c_str();
    ASSERT_EQ(start_program_at_main(request), 0);
    ASSERT_FALSE(at_main.memory.empty()) << "the main did not run";
    const HostFacts started = at_main.host;
    machine_reset();

    expect_started_headless(started);
    EXPECT_EQ(started.scripted_events, 4);  // each key goes down and up
    EXPECT_EQ(started.wav_bytes, 44) << "the WAV capture was not opened with its header";
    EXPECT_TRUE(started.trace_open);
    EXPECT_TRUE(std::filesystem::exists(trace));
}

}  // namespace
