/*
 * Sets the emulated machine to a known start for a test and offers helpers for guest memory, the
 * guest stack, text and temporary folders. MachineTest runs the reset and then takes a fresh CPU
 * before each test, and arguments are pushed on that CPU's stack.
 */
#include "support/machine.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/services.h"
#include "image/game_data.h"
#include "runtime/dos/dos_alloc.h"
#include "runtime/host/machine.h"

void machine_reset() {
    MachineParts parts{};
    parts.reset_game = game_state_reset;
    machine_start(parts);
    dos_heap_init(0x38CD, 0xA000);  // the arena of the built-in image
}

CpuState fresh_cpu() {
    CpuState c{};
    c.SS = c.DS = c.ES = TEST_DGROUP;
    c.SP = TEST_STACK_TOP;
    c.CS = 0xF000;
    c.IF = 1;
    return c;
}

void set_clip_window(int16_t x0, int16_t x1, int16_t y0, int16_t y1) {
    const uint16_t bs = uint16_t(load_segment + gd::BLITTER_REL);
    mem_write16(bs, gd::bl::clip_x0, uint16_t(x0));
    mem_write16(bs, gd::bl::clip_x1, uint16_t(x1));
    mem_write16(bs, gd::bl::clip_y0, uint16_t(y0));
    mem_write16(bs, gd::bl::clip_y1, uint16_t(y1));
}

void push_args(CpuState* cpu, std::initializer_list<uint16_t> args) {
    std::vector<uint16_t> v(args);
    for (auto it = v.rbegin(); it != v.rend(); ++it) push16(cpu, *it);
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character after each hit, so "aa" is found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vaktest-XXXXXX").string();
    // mkdtemp writes the folder's final name over the X's, so it needs a writable buffer with its
    // own terminating zero.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    path_ = mkdtemp(buf.data());
}

TempDir::~TempDir() {
    if (std::getenv("VAK_KEEP_TEMP")) {  // for looking at what a test left behind
        std::fprintf(stderr, "kept %s\n", path_.c_str());
        return;
    }
    // With an error code, a failed removal is ignored rather than thrown out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}
