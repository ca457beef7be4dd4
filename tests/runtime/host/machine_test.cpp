// A machine made after another starts from nothing that the other left:
// each piece of state is left as a run could leave it, a second machine is
// made, and the piece is as a new process has it. Then the order in which a
// machine registers its routines and calls the game's slots.
#include "runtime/host/machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/audio/arranged.h"
#include "runtime/audio/audio.h"
#include "runtime/audio/ctvoice.h"
#include "runtime/calls/calls.h"
#include "runtime/calls/native_entries.h"
#include "runtime/clib/clib.h"
#include "runtime/dos/dos.h"
#include "runtime/dos/dos_alloc.h"
#include "runtime/host/capture.h"
#include "runtime/host/clock.h"
#include "runtime/host/exit.h"
#include "runtime/host/options.h"
#include "runtime/host/poll.h"
#include "runtime/host/quit.h"
#include "runtime/memory/memory.h"
#include "runtime/pc/bios.h"
#include "runtime/pc/ports.h"
#include "runtime/video/vga.h"
#include "support/machine.h"

namespace {

void some_routine(CpuState*) {}
int some_intercept(CpuState*, int, uint16_t, uint16_t) { return 0; }
void some_trace(CpuState*, uint16_t, uint16_t, const char*) {}
void some_poll(CpuState*, uint32_t) {}
void some_probe(VgaState*) {}
bool some_present(double*) { return true; }
void some_quit(CpuState*) {}
bool some_ready() { return true; }
void some_exit(int) {}

// Calls a CT-VOICE function as the game does (BX the function, ES:DI its
// pointer).
void ctvoice(uint16_t function, uint16_t es = 0, uint16_t di = 0) {
    CpuState cpu{};
    cpu.SS = 0x9000;
    cpu.SP = 0x0100;
    cpu.BX = function;
    cpu.ES = es;
    cpu.DI = di;
    push16(&cpu, 0);
    push16(&cpu, 0);
    ctvoice_entry(&cpu);
}
constexpr uint16_t CTV_STATUS_SEG = 0x3000, CTV_STATUS_OFF = 0x0020;

// A short 8-bit mono WAV file: an arranged track.
std::string write_track(const std::string& path) {
    const uint32_t samples = 800, rate = 8000;
    std::string bytes = "RIFF";
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes += char(v >> (8 * i));
    };
    auto put16 = [&](uint16_t v) {
        bytes += char(v);
        bytes += char(v >> 8);
    };
    put32(36 + samples);
    bytes += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate);
    put16(1);
    put16(8);
    bytes += "data";
    put32(samples);
    for (uint32_t i = 0; i < samples; ++i) bytes += char(i % 40 < 20 ? 0x40 : 0xC0);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

// The game's own state, as the game's reset slot sees it.
bool game_state_dirty = false;

// A piece of machine state: how a run leaves it, and whether it is as a new
// process has it.
struct Piece {
    const char* name;
    std::function<void()> leave;
    std::function<bool()> fresh;
};

TEST(Machine, ASecondMachineKeepsNothingOfTheFirst) {
    TempDir dir;
    const std::string track = write_track(dir.file("title.wav"));
    const Piece pieces[] = {
        {"guest memory",
         [] {
             mem_write8(0x1234, 5, 0x77);
             mem_write16(0x0040, 0x0063, 0);
         },
         [] { return mem_read8(0x1234, 5) == 0 && mem_read16(0x0040, 0x0063) == 0x03D4; }},
        {"guest write count", [] { guest_write_count = 9; }, [] { return guest_write_count == 0; }},
        {"VGA write count", [] { vga_write_count = 9; }, [] { return vga_write_count == 0; }},
        {"far-call registry and hooks",
         [] {
             far_register(0x0100, 0x0010, some_routine, "left over", 0);
             call_intercept_hook = some_intercept;
             trace_hook = some_trace;
             poll_hook = some_poll;
             load_segment = 0x1000;
         },
         [] {
             return !far_lookup(0x0900, 0x0010) && !call_intercept_hook && !trace_hook && !poll_hook &&
                    load_segment == 0x0800;
         }},
        {"VGA registers", [] { vga_state.pel_mask = 0x0F; }, [] { return vga_state.pel_mask == 0xFF; }},
        {"retrace probe", [] { vga_state.retrace_probe = some_probe; }, [] { return !vga_state.retrace_probe; }},
        {"PIC and PIT",
         [] {
             pic_mask = 0xFC;
             pit_reload[0] = 0x4000;
             speaker_hook = audio_set_speaker;
         },
         [] { return pic_mask == 0 && pit_reload[0] == 0 && !speaker_hook; }},
        {"BIOS reports", [] { unhandled_irq_reports = 2; }, [] { return unhandled_irq_reports == 0; }},
        {"game folder", [] { dos_set_game_dir("elsewhere"); }, [] { return !std::strcmp(dos_game_dir(), "."); }},
        // No arena: nothing to allocate until a program is loaded.
        {"DOS arena", [] { dos_heap_init(0x2000, 0x3000); }, [] { return dos_alloc(16) == 0; }},
        {"C library files",
         [] {
             dos_heap_init(0x2000, 0x3000);
             clib_files_reset();
         },
         [] { return clib_file_block() == 0; }},
        {"run options",
         [] {
             host_options.headless = 1;
             host_options.seconds = 5;
         },
         [] { return host_options.headless == 0 && host_options.seconds == 0; }},
        {"host poll, clock and devices",
         [] {
             host_counters.polls = 7;
             virtual_clock_us = 1000;
             host_devices.present = some_present;
         },
         [] { return host_stats().polls == 0 && virtual_clock_us == 0 && !host_devices.present; }},
        {"voice clip",
         [] {
             audio_init(44100, false);  // a mixer that the host drives
             const uint8_t samples[800] = {};
             voice_play(samples, sizeof samples, 8000);
         },
         [] { return !voice_busy(); }},
        {"CT-VOICE status word", [] { ctvoice(5, CTV_STATUS_SEG, CTV_STATUS_OFF); },
         [] {
             // A stop writes 0 to the status word only when the game has
             // named one.
             mem_write16(CTV_STATUS_SEG, CTV_STATUS_OFF, 0xFFFF);
             ctvoice(8);
             return mem_read16(CTV_STATUS_SEG, CTV_STATUS_OFF) == 0xFFFF;
         }},
        {"arranged music",
         [&] {
             arranged_enable(1);
             arranged_open(track.c_str());
         },
         [&] { return !arranged_active() && !arranged_open(track.c_str()); }},
        {"end asked for", [] { quit_request(); }, [] { return !quit_requested(); }},
        {"game's quit routine",
         [] {
             game_quit = some_quit;
             game_quit_ready = some_ready;
         },
         [] { return !game_quit && !game_quit_ready; }},
        {"failed captures",
         [] {
             testing::internal::CaptureStderr();
             capture_failed_because("shot.ppm", "no room");
             testing::internal::GetCapturedStderr();
         },
         [] { return !capture_any_failed(); }},
        {"exit hooks",
         [] {
             set_exit_hook(some_exit);
             dos_exit_hook = some_exit;
         },
         [] { return !host_exit_hook && !dos_exit_hook; }},
        {"game's own state", [] { game_state_dirty = true; }, [] { return !game_state_dirty; }},
    };
    MachineParts parts{};
    parts.reset_game = [] { game_state_dirty = false; };
    for (const Piece& p : pieces) {
        SCOPED_TRACE(p.name);
        machine_start(parts);
        p.leave();
        ASSERT_FALSE(p.fresh()) << "the first machine's run left nothing to see";
        machine_start(parts);
        EXPECT_TRUE(p.fresh());
    }
    machine_reset();
}

// What the game's slots saw, in order.
std::vector<std::string> slot_log;
const char* name_at(native::Entry at) {
    const FarEntry* e = far_lookup(uint16_t(0x0800 + at.seg), at.off);
    return e ? e->name : "nothing";
}
// A native of each table: mode Y, the blitters, CT-VOICE, the C library.
const native::Entry NATIVES[] = {native::set_mode_y, native::blit_sprite, native::ctvoice_entry, native::rand};
constexpr native::Entry PROGRAM_MAIN{0x0000, 0x0175};

// The names at the natives' addresses, one line.
std::string native_names() {
    std::string names;
    for (const native::Entry& n : NATIVES) names += std::string(names.empty() ? "" : " ") + name_at(n);
    return names;
}

TEST(Machine, RegistersTheNativesThenTheProgramThenTheHooks) {
    MachineParts parts{};
    parts.natives = true;
    parts.reset_game = [] { slot_log.push_back("game reset"); };
    parts.connect_devices = [] {
        slot_log.push_back("devices");
        host_devices.present = some_present;
    };
    parts.register_program = [] {
        // The program has routines of its own at the natives' addresses.
        slot_log.push_back("program after " + native_names());
        for (const native::Entry& n : NATIVES) far_register(n.seg, n.off, some_routine, "program's", 0);
        far_register(PROGRAM_MAIN.seg, PROGRAM_MAIN.off, some_routine, "program's main", 0);
    };
    parts.install_hooks = [] { slot_log.push_back(std::string("hooks after ") + name_at(PROGRAM_MAIN)); };
    slot_log.clear();
    machine_start(parts);
    EXPECT_EQ(slot_log, (std::vector<std::string>{"game reset", "devices",
                                                  "program after set_mode_y blit_sprite ctvoice_entry rand",
                                                  "hooks after program's main"}));
    EXPECT_EQ(native_names(), "set_mode_y blit_sprite ctvoice_entry rand");  // the first registration holds
    EXPECT_EQ(host_devices.present, some_present);                           // connected after the poll's reset

    // A machine without the natives has none; one without slots, nothing
    // of the game.
    machine_start(MachineParts{});
    EXPECT_EQ(native_names(), "nothing nothing nothing nothing");
    EXPECT_STREQ(name_at(PROGRAM_MAIN), "nothing");
    EXPECT_FALSE(host_devices.present);
    machine_reset();
}

}  // namespace
