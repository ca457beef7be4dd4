/*
 * Builds the game folder once per process, boots an emulated machine on it and calls guest
 * routines by segment and offset. The first request for the folder generates the files and keeps a
 * copy of each in memory, from which a file that a target has overwritten can be restored.
 * Starting the machine sets up the one CPU state that the later calls push their arguments on, so
 * a start must come before any call. A call that reports the program's end leaves the machine
 * where it stopped, and the next input needs a new start.
 */
#include "fuzz/fuzz_machine.h"

#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include "app/services.h"
#include "image/game_data.h"
#include "image/installation.h"
#include "runtime/calls/calls.h"
#include "runtime/calls/native_entries.h"
#include "runtime/host/boot.h"
#include "runtime/host/exit.h"
#include "runtime/host/machine.h"
#include "runtime/host/options.h"
#include "runtime/host/startup.h"
#include "runtime/memory/memory.h"
#include "tools/vak-testgame/testgame.h"

namespace {

// Empty until the folder exists, which also marks whether the set-up has been done.
std::string game_dir;
std::map<std::string, testgame::Bytes> generated;
CpuState cpu;

// Runs at process exit; the error code overload keeps a failed removal from throwing there.
void remove_game_dir() {
    std::error_code ec;
    if (!game_dir.empty()) std::filesystem::remove_all(game_dir, ec);
}

}  // namespace

const std::string& fuzz_game_dir() {
    if (!game_dir.empty()) return game_dir;
    // In memory where the system has a tmpfs at /dev/shm (and TMPDIR does
    // not say otherwise): the targets rewrite a game file for every input.
    std::error_code ec;
    const bool shm =
        !std::getenv("TMPDIR") && std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0;
    const std::filesystem::path tmp = shm ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
    std::string tmpl = (tmp / "vakfuzz-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    // Must be set before the files are written: fuzz_game_file calls this function again, and only
    // a non-empty game_dir makes that inner call return at once instead of starting another
    // folder.
    game_dir = buf.data();
    std::atexit(remove_game_dir);
    std::vector<testgame::GameFile> files;
    std::string error;
    if (!testgame::make_game(1, true, files, error)) {
        std::fprintf(stderr, "vak-testgame: %s\n", error.c_str());
        std::abort();
    }
    for (const testgame::GameFile& f : files) {
        generated[f.name] = f.data;
        fuzz_write(fuzz_game_file(f.name), f.data.data(), f.data.size());
    }
    return game_dir;
}

std::string fuzz_game_file(const std::string& name) { return fuzz_game_dir() + "/" + name; }

// Written over the old bytes and then cut to size: a file truncated to
// nothing and written again is flushed to the disk when it is closed
// (ext4), which costs more than the whole run of some targets.
void fuzz_write(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::abort();
    }
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            std::perror(path.c_str());
            std::abort();
        }
        done += size_t(n);
    }
    // Drops what is left of a longer old file: 10 bytes written over 100 would otherwise keep 90
    // old ones.
    if (ftruncate(fd, off_t(size)) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
    close(fd);
}

void fuzz_restore(const std::string& name) {
    // Called for its effect: it fills `generated` on first use, and at() throws for a name that is
    // not there.
    fuzz_game_dir();
    const testgame::Bytes& b = generated.at(name);
    fuzz_write(fuzz_game_file(name), b.data(), b.size());
}

uint16_t fuzz_far_seg() { return uint16_t(load_segment + gd::FAR_DATA_REL); }
uint16_t fuzz_dgroup() { return uint16_t(load_segment + gd::DGROUP_REL); }

CpuState* fuzz_machine_start(double seconds) {
    machine_start(game_machine_parts());
    host_options.headless = 1;
    host_options.seconds = seconds;

    DosBootRequest boot;
    boot.tail = TAIL_ADLIB;
    boot.argv0 = DOS_ARGV0;
    boot.game_dir = fuzz_game_dir().c_str();
    ExeInfo info{};
    if (dos_boot(boot, &info, &cpu) != 0) std::abort();
    if (devices_start(nullptr, default_start_services().host) != 0) std::abort();
    return &cpu;
}

// Arguments are pushed last to first, so the first ends up nearest the top of the stack: {0, 1,
// 12} pushes 12, 1, 0. Restoring the saved SP afterwards removes them whatever their number.
bool fuzz_call(uint16_t rel_seg, uint16_t off, std::initializer_list<uint16_t> args) {
    const uint16_t sp = cpu.SP;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) push16(&cpu, *it);
    // A non-zero return means that something inside the call jumped back here to end the program.
    // The jump point is set anew for each call, since it is valid only while this function is
    // running.
    if (setjmp(main_env) != 0) {
        if (getenv("VAK_FUZZ_DEBUG")) std::fprintf(stderr, "ended in %04X:%04X code %d\n", rel_seg, off, exit_code);
        return false;
    }
    far_call(&cpu, uint16_t(load_segment + rel_seg), off, 0xF000, 0xFFF0);
    cpu.SP = sp;
    return true;
}

bool fuzz_game_up(uint8_t music_device) {
    // What the DOS program's main makes of the tail " a v": the device,
    // and the voice clips switched on.
    mem_write8(fuzz_far_seg(), gd::fd::music_device, music_device);
    mem_write8(fuzz_dgroup(), gd::dg::voice_disabled, 0);
    static const struct {
        uint16_t seg, off;
    } steps[] = {{0x116B, 0x0004}, {0x0E0C, 0x0008}, {0x0C6A, 0x0006}, {0x113E, 0x0002}, {0x030C, 0x141C}};
    // The steps run in table order and stop at the first one in which the program ends.
    for (const auto& s : steps)
        if (!fuzz_call(s.seg, s.off)) return false;
    if (!fuzz_call(native::set_mode_y.seg, native::set_mode_y.off)) return false;
    const uint32_t pal = mem_read32(fuzz_far_seg(), gd::fd::palette_ptr);
    // The far pointer goes in as two words, offset first: 0x12340010 becomes 0x0010, 0x1234.
    return fuzz_call(0x04A4, 0x0B74, {uint16_t(pal), uint16_t(pal >> 16), 0, 256});
}
