#include "support/machine.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/hooks.h"
#include "game/routines.h"
#include "image/game_data.h"
#include "runtime/audio/arranged.h"
#include "runtime/audio/audio.h"
#include "runtime/audio/ctvoice.h"
#include "runtime/dos/dos.h"
#include "runtime/dos/dos_alloc.h"
#include "runtime/host/capture.h"
#include "runtime/host/options.h"
#include "runtime/host/poll.h"
#include "runtime/host/quit.h"
#include "runtime/pc/bios.h"
#include "runtime/pc/ports.h"
#include "runtime/video/vga.h"

void machine_reset() {
    guest_mem_clear();
    guest_write_count = 0;
    vga_write_count = 0;
    calls_reset();
    vga_reset(&vga_state);
    dos_set_game_dir(nullptr);
    dos_heap_init(0x38CD, 0xA000);  // the arena of the built-in image
    vga_state.retrace_probe = nullptr;
    ports_reset();
    bios_reset();
    host_poll_reset();
    host_options = HostOptions{};
    audio_reset();
    ctvoice_reset();
    arranged_reset();
    hooks_reset();
    quit_reset();
    services_reset();
    capture_reset();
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

std::string run_command(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vaktest-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    path_ = mkdtemp(buf.data());
}

TempDir::~TempDir() {
    if (std::getenv("VAK_KEEP_TEMP")) {  // for looking at what a test left behind
        std::fprintf(stderr, "kept %s\n", path_.c_str());
        return;
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}
