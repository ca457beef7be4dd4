// The two short animations between stages: after the fourth stage a craft
// leaves the picture and shrinks into the distance; after the fifth two
// craft fly past one after the other while explosions burst over the
// picture. Neither looks at the keys.
#include "game/presentation/present_common.h"
#include "image/sprites.h"

using namespace recomp;
using namespace game;
using namespace pres;
namespace spr = gd::spr;

namespace {
// Releases the stage's sprites and songs, then loads the given set. The
// explosion's later frames come with its first so that its animation
// never reads a released block.
void load_set(CpuState* cpu, std::initializer_list<uint16_t> set, uint16_t ret_release, uint16_t ret_load) {
    release_all(cpu, BOSS_SEG, ret_release);
    for (uint16_t n : set) need_sprite(n);
    load_sprites(cpu, BOSS_SEG, ret_load);
}
}  // namespace

void f_05FC_15E2(CpuState* cpu) {
    load_set(cpu, {spr::LEAVING_CRAFT, spr::LEAVING_PICTURE}, 0x15E7, 0x1600);
    flip(cpu, BOSS_SEG, 0x1605);
    picture(cpu, BOSS_SEG, 0x1614, 160, 100, spr::LEAVING_PICTURE);
    for (int16_t n = 4; n <= 79; ++n) {
        copy_page(cpu, BOSS_SEG, 0x1626, PAGE_A800);
        blit_shrunk(cpu, BOSS_SEG, 0x1645, 160, int16_t(140 - (n >> 1)), int16_t(n >> 2), spr::LEAVING_CRAFT);
        end_frame(cpu, BOSS_SEG, 0x164A, 0x164F, 0x1655);
        if (n < 79) back_edge(cpu, image_address(BOSS_SEG, 0x1680));
    }
    retf(cpu);
}

void f_05FC_1691(CpuState* cpu) {
    load_set(cpu,
             {uint16_t(spr::FLYPAST_CRAFT + 1), spr::FLYPAST_CRAFT, spr::FLYPAST_PICTURE, spr::EXPLOSION,
              uint16_t(spr::EXPLOSION + 1), uint16_t(spr::EXPLOSION + 2)},
             0x1696, 0x16BA);
    flip(cpu, BOSS_SEG, 0x16BF);
    picture(cpu, BOSS_SEG, 0x16CE, 160, 100, spr::FLYPAST_PICTURE);
    const int16_t half_w = int16_t(sprite_width(spr::FLYPAST_PICTURE) >> 1);
    const int16_t half_h = int16_t(sprite_height(spr::FLYPAST_PICTURE) >> 1);
    const uint16_t fs = far_seg();
    for (int k = 1; k >= 0; --k) {
        const uint16_t flyer = uint16_t(spr::FLYPAST_CRAFT + k);
        int16_t n = 8;
        for (;;) {
            copy_page(cpu, BOSS_SEG, 0x16E6, PAGE_A800);
            ++n;
            if (n & 1) {
                const int16_t y = int16_t(100 - half_h + rand_mod(cpu, BOSS_SEG, 0x16FA, int16_t(2 * half_h + 1)));
                const int16_t x = int16_t(160 - half_w + rand_mod(cpu, BOSS_SEG, 0x1716, int16_t(2 * half_w + 1)));
                spawn_explosion(cpu, BOSS_SEG, 0x1734, x, y, spr::EXPLOSION);
            }
            call_routine(cpu, BOSS_SEG, 0x1360, BOSS_SEG, 0x173E);
            for (int s = 0; s < gd::EXPLOSIONS; ++s) {
                const uint16_t rec = uint16_t(gd::fd::explosion_table + gd::shot_rec::size * s);
                if (mem_read16(fs, uint16_t(rec + gd::shot_rec::hp)) != 0) {
                    const uint8_t sp = mem_read8(fs, uint16_t(rec + gd::shot_rec::sprite));
                    blit_sprite(cpu, BOSS_SEG, 0x1770, int16_t(mem_read16(fs, uint16_t(rec + gd::shot_rec::x))),
                                int16_t(mem_read16(fs, uint16_t(rec + gd::shot_rec::y))), sp);
                    mem_write8(fs, uint16_t(rec + gd::shot_rec::sprite), sprite_next(sp));
                }
                if (s + 1 < gd::EXPLOSIONS) back_edge(cpu, image_address(BOSS_SEG, 0x1790));
            }
            if (n < 80) {
                blit_shrunk(cpu, BOSS_SEG, 0x17B4, int16_t(160 - n), 100, int16_t((88 - n) >> 2), flyer);
            } else {
                blit_sprite(cpu, BOSS_SEG, 0x17D0, int16_t(160 - n), 100, flyer);
                n = int16_t(n + 2);
            }
            end_frame(cpu, BOSS_SEG, 0x17DA, 0x17DF, 0x17E5);
            if (int16_t(int16_t(sprite_width(flyer) >> 1) + 160 - n) <= 0) break;
            back_edge(cpu, image_address(BOSS_SEG, 0x1808));
        }
        if (k > 0) back_edge(cpu, image_address(BOSS_SEG, 0x1818));
    }
    retf(cpu);
}
