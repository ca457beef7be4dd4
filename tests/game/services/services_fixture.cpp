/*
 * Builds the guest machine the service tests run on: the image goes into guest memory, doubles and
 * recompiled routines are registered, and helpers then write data files, call guest routines and
 * read back bytes or pixels. The two keyboard doubles share state through the interrupt 9 vector
 * and its saved copy in far data. Some tests call SetUp again for each case, so it has to work
 * repeatedly within one test.
 */
#include "services_fixture.h"

#include <cstring>

#include "game/routines.h"
#include "image/builtin_image.h"
#include "runtime/clib/clib.h"
#include "runtime/host/options.h"
#include "runtime/pc/bios.h"
#include "runtime/video/blit.h"
#include "runtime/video/vga.h"

namespace {

// Routines of other modules answer at once; the call log has their names.
void other_routine(CpuState* cpu) { cpu->SP = uint16_t(cpu->SP + 4); }

// The keyboard module's install and removal, as far as the vector goes.
void keyboard_in(CpuState* cpu) {
    const uint16_t fs = uint16_t(load_segment + gd::FAR_DATA_REL);
    // Interrupt 9 has its vector at 9 * 4 = 0x24. It is saved before the writes below replace it,
    // because keyboard_out restores from this copy.
    mem_write32(fs, gd::fd::old_int9_vector, mem_read32(0, 0x24));
    mem_write16(0, 0x24, 0x0139);
    mem_write16(0, 0x26, uint16_t(load_segment + 0x0C6A));
    other_routine(cpu);
}
void keyboard_out(CpuState* cpu) {
    mem_write32(0, 0x24, mem_read32(uint16_t(load_segment + gd::FAR_DATA_REL), gd::fd::old_int9_vector));
    other_routine(cpu);
}
}  // namespace

void ServicesTest::SetUp() {
    MachineTest::SetUp();
    std::memcpy(guest_mem + uint32_t(load_segment) * 16, builtin_image(), BUILTIN_IMAGE_BYTES);
    install_clib(dir.path());
    // The music system and the opening stand aside here: its doubles come first, so they
    // win over the recompiled routines.
    register_double(0x113E, 0x0002, other_routine, "f_113E_0002");
    register_double(0x030C, 0x141C, other_routine, "f_030C_141C");
    register_double(0x030C, 0x00D5, other_routine, "f_030C_00D5");
    register_double(0x0FD8, 0x000E, other_routine, "f_0FD8_000E");
    register_recompiled();
    register_double(0x0C6A, 0x0006, keyboard_in, "f_0C6A_0006");
    register_double(0x0C6A, 0x0110, keyboard_out, "f_0C6A_0110");
    register_mode_natives();
    register_blit_natives();
}

void ServicesTest::TearDown() { clib_files_reset(); }

void HeadlessServicesTest::SetUp() {
    ServicesTest::SetUp();
    host_options = HostOptions{};
    host_options.headless = 1;
    bios_setup();
}

void HeadlessServicesTest::TearDown() {
    // Back to the defaults, so that headless mode does not carry over into later tests.
    host_options = HostOptions{};
    ServicesTest::TearDown();
}

void ServicesTest::write_game(uint32_t seed, bool with_score) {
    vak = make_vak_dat(seed);
    sprites = make_sprites(seed);
    write_file(dir.file("VAK.DAT"), encode_vak_dat(vak));
    write_file(dir.file("VSPRITE.PAT"), encode_vsprite_pat(sprites));
    if (with_score) {
        std::vector<uint8_t> score(85);
        // Bytes wrap at 256: with seed 6, entry 84 is 594 - 512 = 82.
        for (size_t i = 0; i < 85; ++i) score[i] = uint8_t(i * 7 + seed);
        write_file(dir.file("SCORE.DAT"), score);
    }
}

void ServicesTest::call(uint16_t rel_seg, uint16_t off, std::initializer_list<uint16_t> args) {
    push_args(&cpu, args);
    EXPECT_EQ(run_until_exit(&cpu, rel_seg, off), -1) << "the program ended";
    // The routine leaves its word arguments on the stack, two bytes each: five arguments take 10.
    cpu.SP = uint16_t(cpu.SP + 2 * args.size());
}

std::vector<uint8_t> guest_bytes(uint16_t seg, uint16_t off, size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = mem_read8(seg, uint16_t(off + i));
    return v;
}

uint8_t page_pixel(uint16_t page, int x, int y) {
    // Four neighbouring pixels share an offset, one per plane: page 0xA400, x 10, y 20 is plane 2,
    // offset 16384 + 1600 + 2 = 17986.
    return vga_state.planes[x & 3][uint16_t((page - 0xA000) * 16 + 80 * y + x / 4)];
}
