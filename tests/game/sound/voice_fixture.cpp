/*
 * Prepares a guest machine for each sound test and records the far calls made on it. SetUp loads
 * the image, registers routines and installs log_far_call as the interception hook; call then runs
 * a guest routine, and each intercepted call lands in the fixture's log, which calls_to and names
 * read back. The hook is a plain function, so it reaches the fixture through the file-wide
 * current_log.
 */
#include "voice_fixture.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "game/routines.h"
#include "image/builtin_image.h"
#include "runtime/audio/audio.h"
#include "runtime/audio/ctvoice.h"
#include "runtime/clib/clib.h"
#include "runtime/dos/dos.h"
#include "support/e2e.h"

namespace voice_test {

int (*chained_intercept)(CpuState* cpu, int kind, uint16_t rel_seg, uint16_t off) = nullptr;

namespace {

std::vector<FarCallRecord>* current_log = nullptr;

// Runs with the return address already pushed: IP is at SP, CS at SP+2 and the arguments start at
// SP+4. Without a chained hook the result is 0.
int log_far_call(CpuState* cpu, int kind, uint16_t rel_seg, uint16_t off) {
    const FarEntry* e = far_lookup(uint16_t(load_segment + rel_seg), off);
    FarCallRecord r{
        e && e->name ? e->name : "?", {}, 0, 0, cpu->AX, cpu->BX, cpu->CX, cpu->DX, cpu->ES, cpu->DI, cpu->DS};
    r.ret_ip = mem_read16(cpu->SS, cpu->SP);
    r.ret_cs = uint16_t(mem_read16(cpu->SS, uint16_t(cpu->SP + 2)) - load_segment);
    // Six words are copied whatever the routine takes; beyond its real arguments they are just
    // older stack contents.
    for (int i = 0; i < 6; ++i) r.args[i] = mem_read16(cpu->SS, uint16_t(cpu->SP + 4 + 2 * i));
    if (current_log) current_log->push_back(r);
    return chained_intercept ? chained_intercept(cpu, kind, rel_seg, off) : 0;
}

}  // namespace

void SoundTest::SetUp() {
    MachineTest::SetUp();
    std::memcpy(guest_mem + uint32_t(load_segment) * 16, builtin_image(), BUILTIN_IMAGE_BYTES);
    // Doubles must precede the real registrations below, or the real routines would hold those
    // addresses.
    register_doubles();
    register_recompiled();
    clib_register();
    clib_files_reset();
    ctvoice_register();
    ASSERT_EQ(audio_init(44100, false), 0);
    current_log = &log;
    chained_intercept = nullptr;
    call_intercept_hook = log_far_call;
}

void SoundTest::TearDown() {
    current_log = nullptr;
    chained_intercept = nullptr;
    clib_files_reset();
}

void SoundTest::call(uint16_t rel_seg, uint16_t off, std::initializer_list<uint16_t> args) {
    const uint16_t sp = cpu.SP;
    push_args(&cpu, args);
    call_guest(&cpu, rel_seg, off);
    cpu.SP = uint16_t(cpu.SP + 2 * args.size());
    EXPECT_EQ(cpu.SP, sp) << "stack balance";
}

std::vector<FarCallRecord> SoundTest::calls_to(const std::string& name) const {
    std::vector<FarCallRecord> v;
    for (const FarCallRecord& r : log)
        if (r.name == name) v.push_back(r);
    return v;
}

std::vector<std::string> SoundTest::names() const {
    std::vector<std::string> v;
    for (const FarCallRecord& r : log) v.push_back(r.name);
    return v;
}

const std::string& testgame_folder() {
    static TempDir dir;
    static std::string folder;
    static bool tried = false;
    if (!tried) {
        // Set before the attempt, so a failed run is not repeated by later callers.
        tried = true;
        if (e2e::make_folder(dir.path(), 7)) folder = dir.path();
    }
    return folder;
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::vector<uint8_t> guest_bytes(uint16_t seg, uint16_t off, size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = mem_read8(seg, uint16_t(off + i));
    return v;
}

}  // namespace voice_test
