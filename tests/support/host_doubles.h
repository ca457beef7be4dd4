// Doubles of the host's services and of the DOS program's main at
// 0000:0175, for tests of the host's start-up and of the program's start.
// The doubles log what they are asked, in order; the main's double records
// the state the DOS program would start in. Every test runs in a temporary
// folder as its current folder, so the settings file lands there.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/host/startup.h"
#include "support/machine.h"

// What the doubles saw.
struct HostSeen {
    std::vector<std::string> calls;
    bool dos_main_ran = false;
    CpuState cpu_at_entry{};
    uint16_t stack[7]{};
    std::vector<std::string> argv;
    uint16_t argv_ptrs[16][2]{};
    uint8_t block[0x200]{};
    std::string psp_tail;
    std::vector<uint8_t> dgroup_bytes;  // DGROUP 0x2170..0x24C3 at entry
};
extern HostSeen host_seen;

// What the doubles do.
struct HostScript {
    int video_result = 0;
    int audio_result = 0;
    std::function<void(CpuState*)> dos_main = [](CpuState* cpu) { cpu->AX = 0; };
};
extern HostScript host_script;

void log_call(const std::string& s);

// The host's services, each a double that logs its call.
HostServices host_doubles();

class HostStartTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A fresh machine with the main's double, as a process starts.
    static void fresh_machine();
    // A fresh machine, and nothing seen yet.
    void fresh_run();
    void write(const std::string& path, const std::string& bytes);
    // A valid MZ executable of the program: a two-paragraph header, no
    // relocations, zeros but for the program's texts. Its verbose line.
    std::string write_exe(const std::string& path);
    // The texts that tell the program's executable, laid into a module
    // that starts at file offset `module_at`.
    static void put_program_texts(std::string& exe, size_t module_at);
    bool called(const std::string& what) const;

    TempDir dir;
    std::filesystem::path old_cwd;
};
