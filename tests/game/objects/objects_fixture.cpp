/*
 * Builds the guest machine the object tests run on and lets them call its routines with word
 * arguments on the guest stack. SetUp loads the image, then registers natives, doubles and
 * recompiled routines. The other helpers write sprites and clip edges straight into guest memory,
 * and the doubles append their calls to the static log, which SetUp empties because it outlives
 * each fixture object.
 */
#include "objects_fixture.h"

#include <cstring>

#include "game/routines.h"
#include "image/builtin_image.h"
#include "runtime/clib/clib.h"

std::vector<LoggedCall> ObjectsTest::log;

namespace {
constexpr uint16_t PIXEL_SEG = 0x9000;

template <const char* Name>
void recording_double(CpuState* cpu) {
    // A far return address takes 4 bytes, so the first argument is at SP + 4. Raising SP by 4 acts
    // as the far return and leaves the argument for the caller to remove.
    ObjectsTest::log.push_back({Name, mem_read16(cpu->SS, uint16_t(cpu->SP + 4))});
    cpu->SP = uint16_t(cpu->SP + 4);
}
constexpr char kDestroy[] = "destroy";
constexpr char kVoice[] = "voice";
}  // namespace

void ObjectsTest::SetUp() {
    MachineTest::SetUp();
    std::memcpy(guest_mem + uint32_t(load_segment) * 16, builtin_image(), BUILTIN_IMAGE_BYTES);
    clib_register();
    log.clear();
    register_double(0x0A90, 0x1CD6, recording_double<kDestroy>, "f_0A90_1CD6");
    register_double(0x113E, 0x007B, recording_double<kVoice>, "f_113E_007B");
    register_recompiled();
    set_clip(0, 320, 0, 200);
}

uint16_t ObjectsTest::call(uint16_t rel_seg, uint16_t off, std::initializer_list<uint16_t> args) {
    push_args(&cpu, args);
    const uint16_t sp = cpu.SP;
    call_guest(&cpu, rel_seg, off);
    EXPECT_EQ(cpu.SP, sp) << "stack balance";
    cpu.SP = uint16_t(cpu.SP + 2 * args.size());
    return cpu.AX;
}

void ObjectsTest::set_sprite(int n, uint16_t width, uint16_t height, const std::vector<uint8_t>& pixels) {
    const uint16_t rec = gd::sprite_record(n);
    mem_write16(fs(), uint16_t(rec + gd::sprite_rec::width), width);
    mem_write16(fs(), uint16_t(rec + gd::sprite_rec::height), height);
    // Sprites lie back to back in one segment: after 8 pixels at offset 0, the next sprite starts
    // at 8.
    mem_write16(fs(), uint16_t(rec + gd::sprite_rec::pixels_off), next_pixels_);
    mem_write16(fs(), uint16_t(rec + gd::sprite_rec::pixels_seg), PIXEL_SEG);
    for (size_t i = 0; i < pixels.size(); ++i) mem_write8(PIXEL_SEG, uint16_t(next_pixels_ + i), pixels[i]);
    next_pixels_ = uint16_t(next_pixels_ + pixels.size());
}

void ObjectsTest::set_clip(int16_t x0, int16_t x1, int16_t y0, int16_t y1) {
    mem_write16(bl(), gd::bl::clip_x0, uint16_t(x0));
    mem_write16(bl(), gd::bl::clip_x1, uint16_t(x1));
    mem_write16(bl(), gd::bl::clip_y0, uint16_t(y0));
    mem_write16(bl(), gd::bl::clip_y1, uint16_t(y1));
}

uint16_t ObjectsTest::next_rand(int ahead) const {
    uint32_t seed = mem_read32(dg(), gd::dg::rand_seed);
    // Repeats the generator step on a copy of the seed; bits 16 to 30 of the result are the value.
    for (int i = 0; i < ahead; ++i) seed = seed * 214013u + 2531011u;
    return uint16_t(seed >> 16 & 0x7FFF);
}
