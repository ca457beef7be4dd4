// The two short animations between stages: after the fourth stage a craft
// leaves the picture and shrinks into the distance; after the fifth two
// craft fly past one after the other while explosions burst over the
// picture. Neither looks at the keys.
#include "game/presentation/present_common.h"

using namespace recomp;
using namespace svc;
using namespace pres;

namespace {
constexpr uint16_t CUT_SEG = 0x05FC;
constexpr uint16_t BACK_PAGE = 0xA800;
constexpr uint16_t EXPLOSION_SPRITE = 96;
constexpr int EXPLOSION_SLOTS = 5;

// Releases the stage's sprites and songs, then loads the given set. The
// explosion's later frames (97 and 98) come with sprite 96 so that its
// animation never reads a released block.
void load_set(CpuState* cpu, std::initializer_list<uint16_t> set, uint16_t ret_release, uint16_t ret_load) {
    call_with(cpu, f_04A4_11C6, 0x04A4, 0x11C6, CUT_SEG, ret_release, {});
    for (uint16_t n : set) mem_write8(far_seg(), uint16_t(gd::fd::sprite_needed + n), 1);
    call_with(cpu, f_116B_05F9, 0x116B, 0x05F9, CUT_SEG, ret_load, {});
}

void picture(CpuState* cpu, uint16_t ret_ip, uint16_t sprite) {
    call_with(cpu, f_0EFF_0C27, 0x0EFF, 0x0C27, CUT_SEG, ret_ip, {160, 100, sprite});
}

// The end of an animation frame: show the draw page, flip, frame wait.
void end_frame(CpuState* cpu, uint16_t ret_show, uint16_t ret_flip, uint16_t wait_jump) {
    show_page(cpu, CUT_SEG, ret_show);
    flip(cpu, CUT_SEG, ret_flip);
    frame_wait(cpu, image_address(CUT_SEG, wait_jump));
}

// rand() mod m, the remainder of a signed division.
int16_t rand_mod(CpuState* cpu, uint16_t ret_ip, int16_t m) {
    call_native(cpu, native::rand, CUT_SEG, ret_ip, {});
    return int16_t(int16_t(cpu->AX) % m);
}
}  // namespace

void f_05FC_15E2(CpuState* cpu) {
    load_set(cpu, {204, 203}, 0x15E7, 0x1600);
    flip(cpu, CUT_SEG, 0x1605);
    picture(cpu, 0x1614, 203);
    for (int16_t n = 4; n <= 79; ++n) {
        copy_page(cpu, CUT_SEG, 0x1626, BACK_PAGE);
        blit_shrunk(cpu, CUT_SEG, 0x1645, 160, int16_t(140 - (n >> 1)), int16_t(n >> 2), 204);
        end_frame(cpu, 0x164A, 0x164F, 0x1655);
        if (n < 79) back_edge(cpu, image_address(CUT_SEG, 0x1680));
    }
    retf(cpu);
}

void f_05FC_1691(CpuState* cpu) {
    load_set(cpu, {207, 206, 205, EXPLOSION_SPRITE, 97, 98}, 0x1696, 0x16BA);
    flip(cpu, CUT_SEG, 0x16BF);
    picture(cpu, 0x16CE, 205);
    const int16_t half_w = int16_t(sprite_width(205) >> 1), half_h = int16_t(sprite_height(205) >> 1);
    const uint16_t fs = far_seg();
    for (int k = 1; k >= 0; --k) {
        const uint16_t flyer = uint16_t(206 + k);
        int16_t n = 8;
        for (;;) {
            copy_page(cpu, CUT_SEG, 0x16E6, BACK_PAGE);
            ++n;
            if (n & 1) {
                const int16_t y = int16_t(100 - half_h + rand_mod(cpu, 0x16FA, int16_t(2 * half_h + 1)));
                const int16_t x = int16_t(160 - half_w + rand_mod(cpu, 0x1716, int16_t(2 * half_w + 1)));
                call_with(cpu, nullptr, 0x05FC, 0x1492, CUT_SEG, 0x1734,
                          {uint16_t(x), uint16_t(y), EXPLOSION_SPRITE});
            }
            call_with(cpu, nullptr, 0x05FC, 0x1360, CUT_SEG, 0x173E, {});
            for (int s = 0; s < EXPLOSION_SLOTS; ++s) {
                const uint16_t rec = uint16_t(gd::fd::explosion_table + gd::shot_rec::size * s);
                if (mem_read16(fs, uint16_t(rec + gd::shot_rec::hp)) != 0) {
                    const uint8_t sp = mem_read8(fs, uint16_t(rec + gd::shot_rec::sprite));
                    blit_sprite(cpu, CUT_SEG, 0x1770, int16_t(mem_read16(fs, uint16_t(rec + gd::shot_rec::x))),
                                int16_t(mem_read16(fs, uint16_t(rec + gd::shot_rec::y))), sp);
                    mem_write8(fs, uint16_t(rec + gd::shot_rec::sprite),
                               mem_read8(fs, uint16_t(gd::sprite_record(sp) + gd::sprite_rec::next)));
                }
                if (s + 1 < EXPLOSION_SLOTS) back_edge(cpu, image_address(CUT_SEG, 0x1790));
            }
            if (n < 80) {
                blit_shrunk(cpu, CUT_SEG, 0x17B4, int16_t(160 - n), 100, int16_t((88 - n) >> 2), flyer);
            } else {
                blit_sprite(cpu, CUT_SEG, 0x17D0, int16_t(160 - n), 100, flyer);
                n = int16_t(n + 2);
            }
            end_frame(cpu, 0x17DA, 0x17DF, 0x17E5);
            if (int16_t(int16_t(sprite_width(flyer) >> 1) + 160 - n) <= 0) break;
            back_edge(cpu, image_address(CUT_SEG, 0x1808));
        }
        if (k > 0) back_edge(cpu, image_address(CUT_SEG, 0x1818));
    }
    retf(cpu);
}
