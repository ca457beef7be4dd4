/*
 * Stands in for the machine's services and its DOS program, so that a test of the host's start can
 * see which calls were made, in what order, and what the program was handed. The service doubles
 * add a line to host_seen.calls or return fixed numbers, while host_script supplies the results
 * and the behaviour of the DOS main. The fixture runs each test in its own folder with a fresh
 * machine, and writes the game files that the start looks for.
 */
#include "support/host_doubles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "image/game_data.h"
#include "runtime/clib/clib.h"
#include "runtime/dos/dos.h"
#include "runtime/host/exit.h"
#include "runtime/host/machine.h"

namespace fs = std::filesystem;

HostSeen host_seen;
HostScript host_script;

namespace {

constexpr uint16_t DGROUP = 0x22DF;

void dos_main_double(CpuState* cpu) {
    host_seen.dos_main_ran = true;
    // Registers and memory are copied before the script runs, since the script gets the same cpu
    // and may change both.
    host_seen.cpu_at_entry = *cpu;
    for (int i = 0; i < 7; ++i) host_seen.stack[i] = mem_read16(cpu->SS, uint16_t(cpu->SP + 2 * i));
    // The arguments start at the third word, SP+4: the count, then the offset and the segment of
    // the argv table.
    const uint16_t argc = host_seen.stack[2], argv_off = host_seen.stack[3], block = host_seen.stack[4];
    for (uint16_t i = 0; i < 0x200; ++i) host_seen.block[i] = mem_read8(block, i);
    // Goes one past the last argument, so the entry that ends the table is kept too: with argc 2,
    // entries 0, 1 and 2.
    for (uint16_t i = 0; i <= argc && i < 16; ++i) {
        host_seen.argv_ptrs[i][0] = mem_read16(block, uint16_t(argv_off + 4 * i));
        host_seen.argv_ptrs[i][1] = mem_read16(block, uint16_t(argv_off + 4 * i + 2));
    }
    host_seen.argv.clear();
    for (uint16_t i = 0; i < argc; ++i) {
        std::string s;
        for (uint16_t o = host_seen.argv_ptrs[i][0]; mem_read8(host_seen.argv_ptrs[i][1], o); ++o)
            s += char(mem_read8(host_seen.argv_ptrs[i][1], o));
        host_seen.argv.push_back(s);
    }
    // The PSP lies 0x10 paragraphs (256 bytes) below the program; its byte 0x80 holds the length
    // of the command tail that starts at 0x81.
    const uint16_t psp = uint16_t(load_segment - 0x10);
    host_seen.psp_tail.assign(reinterpret_cast<const char*>(guest_mem + linear(psp, 0x81)), mem_read8(psp, 0x80));
    host_seen.dgroup_bytes.clear();
    for (uint16_t o = 0x2170; o < 0x24C4; ++o) host_seen.dgroup_bytes.push_back(mem_read8(DGROUP, o));
    // Logged before the script runs, so whatever the script logs comes after it.
    log_call("dos main");
    host_script.dos_main(cpu);
}

}  // namespace

void log_call(const std::string& s) { host_seen.calls.push_back(s); }

HostServices host_doubles() {
    HostServices s{};
    s.arranged_set_folders = [](const char* const* folders, int count) {
        std::string line = "music folders";
        for (int i = 0; i < count; ++i) line += std::string(" ") + folders[i];
        log_call(line);
    };
    s.arranged_enable = [](int on) { log_call("arranged " + std::to_string(on)); };
    s.set_master_volume = [](int v) { log_call("master " + std::to_string(v)); };
    s.set_music_volume = [](int v) { log_call("music " + std::to_string(v)); };
    s.set_sfx_volume = [](int v) { log_call("sfx " + std::to_string(v)); };
    s.set_voice_volume = [](int v) { log_call("voice " + std::to_string(v)); };
    s.video_init = [](const HostOptions& o) {
        log_call("video " + std::to_string(o.headless));
        return host_script.video_result;
    };
    s.audio_init = [](int rate, bool open) {
        log_call("audio " + std::to_string(rate) + " " + std::to_string(open));
        return host_script.audio_result;
    };
    s.bios_setup = [] { log_call("bios"); };
    // The nine numbers of the two stats doubles all differ, so a swapped field shows.
    s.host_stats = [] { return HostStats{1, 2, 3, 4, 5}; };
    s.audio_stats = [] { return AudioStats{6, 7, 8, 9}; };
    s.video_shutdown = [] { log_call("video shutdown"); };
    s.audio_close = [] { log_call("audio close"); };
    s.arranged_shutdown = [] { log_call("music shutdown"); };
    return s;
}

void HostStartTest::SetUp() {
    host_script = HostScript{};
    fresh_run();
    old_cwd = fs::current_path();
    fs::current_path(dir.path());
    unsetenv("APPDATA");
    unsetenv("VAK_DEFAULT_GAME");
}

void HostStartTest::TearDown() {
    fs::current_path(old_cwd);
    machine_reset();  // no files left open, no exit hooks set
}

void HostStartTest::fresh_machine() {
    // The natives, and the double as the DOS program.
    MachineParts parts{};
    parts.natives = true;
    parts.register_program = [] { register_double(0, 0x0175, dos_main_double, "f_0000_0175"); };
    machine_start(parts);
}

// The record is cleared last, which drops anything logged while the machine started; host_script
// stays as the test set it.
void HostStartTest::fresh_run() {
    fresh_machine();
    host_seen = HostSeen{};
}

void HostStartTest::write(const std::string& path, const std::string& bytes) {
    // A bare file name has no parent, and create_directories would fail on an empty path.
    if (fs::path(path).has_parent_path()) fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void HostStartTest::put_program_texts(std::string& exe, size_t module_at) {
    for (const gd::DgroupTexts& a : gd::executable_anchors) {
        std::memcpy(exe.data() + module_at + gd::DGROUP_IMAGE + a.off, a.texts.data(), a.texts.size());
        exe[module_at + gd::DGROUP_IMAGE + a.off + a.texts.size()] = 0;
    }
}

std::string HostStartTest::write_exe(const std::string& path) {
    constexpr unsigned size = 120000, module = size - 32;
    std::string exe(size, '\0');
    // An MZ header with no relocations and 2 paragraphs (32 bytes) of header: 120000 bytes make
    // 235 pages, 192 bytes in the last.
    const uint16_t header[] = {0x5A4D, uint16_t(size % 512), uint16_t((size + 511) / 512), 0, 2};
    std::memcpy(exe.data(), header, sizeof header);
    put_program_texts(exe, 32);
    write(path, exe);
    char line[128];
    // The loader's line for this file: 119968 bytes fill 7498 paragraphs (1D4A), so the heap
    // starts at 254A.
    std::snprintf(line, sizeof line, "loaded %s at 0800: %u bytes, 0 relocs; heap %04X-9FFF\n", path.c_str(), module,
                  (module + 15) / 16 + 0x0800);
    return line;
}

// Matches whole lines, so "music 5" is not found in "music 50".
bool HostStartTest::called(const std::string& what) const {
    return std::find(host_seen.calls.begin(), host_seen.calls.end(), what) != host_seen.calls.end();
}
