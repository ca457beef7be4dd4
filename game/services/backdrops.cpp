// The stage backdrops: at stage start the backdrop sprites are drawn into
// the off-screen pages A800h and AC00h and the 50 backdrop layers are set
// up; every game-loop pass moves the layers; after the stage-4 boss the
// boss picture is wiped out of page A800h again.
//
// Latched copies move whole 4-pixel columns only, so each scrolling strip
// is drawn four times, shifted left by 0..3 pixels: the background
// renderer picks the copy that matches the strip's offset.
#include "game/guest_calls.h"
#include "game/routines.h"
#include "image/sprites.h"

using namespace recomp;
using namespace game;
namespace bd = gd::backdrop_layer;
namespace spr = gd::spr;

namespace {
void fill_layer(int i, uint8_t id, uint16_t x, uint16_t y_a, uint16_t y_b, uint16_t speed) {
    set_layer_id(i, id);
    set_layer_word(i, bd::x, x);
    set_layer_word(i, bd::y_a, y_a);
    set_layer_word(i, bd::y_b, y_b);
    set_layer_word(i, bd::speed, speed);
}

// The four strips of a ground: tiles per row, tile pitch, and the centre
// row of copy 0 with its step from copy to copy.
struct Strip {
    int tiles, pitch, y, y_step;
};
constexpr Strip STRIPS[spr::GROUND_STRIPS] = {{4, 80, 10, 20}, {5, 64, 87, 14}, {8, 40, 141, 10}, {16, 20, 179, 6}};
constexpr int16_t STRIP_SPEEDS[spr::GROUND_STRIPS] = {16, 5, 3, 2};

// Page A800h gets copy j (shifted left by j pixels) of each strip of the
// sprites base..base+3; layers 0..3 describe the strips, named after the
// day ground's strips in either ground, stacked from the bottom of the
// clip window up.
void draw_ground(CpuState* cpu, uint16_t base) {
    for (int j = 0; j < 4; ++j) {
        for (int k = 0; k < spr::GROUND_STRIPS; ++k) {
            const Strip& s = STRIPS[k];
            for (int i = 0; i < s.tiles; ++i) {
                blit(cpu, native::blit_sprite, BACKDROP_SEG, 0x0120, int16_t(s.pitch * i + s.pitch / 2 - j),
                     int16_t(s.y_step * j + s.y), uint16_t(base + k));
                if (i + 1 < s.tiles) back_edge(cpu, image_address(BACKDROP_SEG, 0x0130));
            }
            if (k + 1 < spr::GROUND_STRIPS) back_edge(cpu, image_address(BACKDROP_SEG, 0x0138));
        }
        if (j < 3) back_edge(cpu, image_address(BACKDROP_SEG, 0x0140));
    }
    fill_layer(0, spr::DAY_GROUND, 0, 0, uint16_t(clip(gd::bl::clip_y1) - sprite_height(spr::DAY_GROUND)),
               uint16_t(STRIP_SPEEDS[0]));
    for (int k = 1; k < spr::GROUND_STRIPS; ++k) {
        const uint16_t strip = uint16_t(spr::DAY_GROUND + k);
        fill_layer(k, uint8_t(strip), 0, uint16_t(layer_word(k - 1, bd::y_a) + 4 * sprite_height(uint16_t(strip - 1))),
                   uint16_t(layer_word(k - 1, bd::y_b) - sprite_height(strip)), uint16_t(STRIP_SPEEDS[k]));
        back_edge(cpu, image_address(BACKDROP_SEG, 0x01C0));
    }
}

// Layers first..49 stay free.
void free_layers(CpuState* cpu, int first, uint16_t jump_off) {
    for (int i = first; i < bd::count; ++i) {
        set_layer_id(i, bd::FREE);
        if (i + 1 < bd::count) back_edge(cpu, image_address(BACKDROP_SEG, jump_off));
    }
}

// Layers 2..49 as points that drift left from a random place in the clip
// window, each starting again on its own row: stars of kind 0..2 (stage
// index 1) or points 16..100 (stage index 3). Three draws each: the kind,
// the column, the row.
void scatter_points(CpuState* cpu, bool stars, uint16_t ret_ip, uint16_t jump_off) {
    for (int i = 2; i < bd::count; ++i) {
        const uint16_t kind =
            stars ? rand_mod(cpu, BACKDROP_SEG, ret_ip, 3) : uint16_t(16 + rand_mod(cpu, BACKDROP_SEG, ret_ip, 85));
        const int16_t x0 = clip(gd::bl::clip_x0), x1 = clip(gd::bl::clip_x1);
        const uint16_t x = uint16_t(x0 + rand_mod(cpu, BACKDROP_SEG, uint16_t(ret_ip + 0x10), int16_t(x1 - x0 + 1)));
        const int16_t y0 = clip(gd::bl::clip_y0), y1 = clip(gd::bl::clip_y1);
        const uint16_t y = uint16_t(y0 + rand_mod(cpu, BACKDROP_SEG, uint16_t(ret_ip + 0x20), int16_t(y1 - y0 + 1)));
        const uint16_t speed = stars ? uint16_t(-1 - 2 * kind) : uint16_t(-(kind / 2));
        fill_layer(i, uint8_t(kind), x, y, y, speed);
        if (i + 1 < bd::count) back_edge(cpu, image_address(BACKDROP_SEG, jump_off));
    }
}

// One of the planets, drawn by rand().
uint8_t random_planet(CpuState* cpu, uint16_t ret_ip) {
    return uint8_t(spr::PLANET + rand_mod(cpu, BACKDROP_SEG, ret_ip, spr::PLANETS));
}
}  // namespace

// Stage backdrop set-up for stage_index: loads the backdrop sprites,
// pre-renders pages A800h and AC00h and fills the backdrop layers.
void f_0E39_000C(CpuState* cpu) {
    const uint16_t saved_page = draw_page();
    release_all(cpu, BACKDROP_SEG, 0x0019);

    // The backdrop sprites of each stage index, first to last.
    static constexpr uint8_t FIRST[6] = {spr::DAY_GROUND, spr::PLANET,    spr::NIGHT_GROUND,
                                         spr::CAVERN,     spr::BAND_TILE, spr::CITY};
    static constexpr uint8_t LAST[6] = {spr::DAY_GROUND + spr::GROUND_STRIPS - 1,
                                        spr::PLANET + spr::PLANETS - 1,
                                        spr::NIGHT_GROUND + spr::GROUND_STRIPS - 1,
                                        spr::CAVERN,
                                        spr::BAND_TILE,
                                        spr::CITY};
    const uint16_t s = stage_index();
    if (s <= 5) {
        for (int n = FIRST[s]; n <= LAST[s]; ++n) {
            need_sprite(uint16_t(n));
            if (n < LAST[s]) back_edge(cpu, image_address(BACKDROP_SEG, 0x0060));
        }
    }
    load_sprites(cpu, BACKDROP_SEG, 0x00A5);
    set_draw_page(PAGE_A800);

    // The stage dispatch jumps back to its case.
    if (s <= 5) back_edge(cpu, image_address(BACKDROP_SEG, 0x08F0));
    switch (s) {
    case 0:
    case 2:
        fill_page(cpu, BACKDROP_SEG, 0x00C0, s == 0 ? 0xAF : 0);
        draw_ground(cpu, s == 0 ? spr::DAY_GROUND : spr::NIGHT_GROUND);
        free_layers(cpu, 4, 0x01E0);
        set_draw_page(PAGE_AC00);
        map_mask(cpu, BACKDROP_SEG, 0x0200, 0x0F);
        if (s == 0) {
            // Sky: fifteen bands of ten rows, 0xBF at the top down to 0xB1;
            // each byte sets four pixels.
            for (int i = 0; i < 15; ++i) {
                for (uint16_t b = 0; b < 800; ++b) {
                    mem_write8(0xAC00, uint16_t(800 * i + b), uint8_t(0xBF - i));
                    if (b + 1 < 800) back_edge(cpu, image_address(BACKDROP_SEG, 0x0230));
                }
                if (i < 14) back_edge(cpu, image_address(BACKDROP_SEG, 0x0238));
            }
        } else {
            fill_page(cpu, BACKDROP_SEG, 0x0250, 0);
        }
        break;
    case 1:
        fill_page(cpu, BACKDROP_SEG, 0x0300, 0);
        for (int n = 0; n < spr::PLANETS; ++n) {
            blit(cpu, native::blit_sprite_opaque, BACKDROP_SEG, 0x0320, int16_t(80 * (n & 3)), int16_t(100 * (n >> 2)),
                 uint16_t(spr::PLANET + n));
            if (n + 1 < spr::PLANETS) back_edge(cpu, image_address(BACKDROP_SEG, 0x0330));
        }
        for (int k = 0; k < 2; ++k) {
            const uint8_t id = random_planet(cpu, 0x0350);
            const uint16_t x = uint16_t(40 + rand_mod(cpu, BACKDROP_SEG, 0x0370, 241));
            fill_layer(k, id, x, uint16_t(30 + 100 * k), sprite_width(id), uint16_t(-4 * (k + 2)));
            if (k < 1) back_edge(cpu, image_address(BACKDROP_SEG, 0x03A0));
        }
        scatter_points(cpu, true, 0x0400, 0x0480);
        set_draw_page(PAGE_AC00);
        fill_page(cpu, BACKDROP_SEG, 0x04A0, 0);
        break;
    case 3:
        blit(cpu, native::blit_sprite_opaque, BACKDROP_SEG, 0x0500, 0, 0, spr::CAVERN);
        scatter_points(cpu, false, 0x0600, 0x0680);
        break;
    case 4:
        fill_page(cpu, BACKDROP_SEG, 0x0700, 0);
        for (int i = 0; i < 5; ++i) {
            blit(cpu, native::blit_sprite, BACKDROP_SEG, 0x0720, int16_t(32 + 64 * i), 100, spr::BAND_TILE);
            if (i < 4) back_edge(cpu, image_address(BACKDROP_SEG, 0x0730));
        }
        fill_layer(0, spr::BAND_TILE, 0, 28, 154, 4);
        fill_layer(1, spr::BAND_TILE, 0, 0, 172, 8);
        free_layers(cpu, 2, 0x0780);
        break;
    case 5:
        blit(cpu, native::blit_sprite_opaque, BACKDROP_SEG, 0x0800, 0, 0, spr::CITY);
        free_layers(cpu, 0, 0x0880);
        break;
    default: break;  // nothing to pre-render
    }
    set_draw_page(saved_page);
    retf(cpu);
}

// Per-frame motion of the backdrop layers: strips and bands scroll and
// wrap at their sprite's width; in stage index 1 planets come back from
// the right once they have left the screen, and stars drift with the
// ship's up and down keys and start again when they leave the clip window.
void f_0E39_090F(CpuState* cpu) {
    const uint16_t keys = key_bits();
    const int16_t dir = (keys & kb::UP) ? 1 : (keys & kb::DOWN) ? -1 : 0;
    const uint16_t s = stage_index();
    for (int i = 0; i < bd::count; ++i) {
        const uint8_t id = layer_id(i);
        if (id != bd::FREE) {
            const uint16_t x = uint16_t(layer_word(i, bd::x) + layer_word(i, bd::speed));
            set_layer_word(i, bd::x, x);
            if (s != 1) {
                const uint16_t w = sprite_width(id);
                if (x > w) set_layer_word(i, bd::x, uint16_t(x - w));
            } else if (i < 2) {
                if (int16_t(x + layer_word(i, bd::y_b)) < clip(gd::bl::clip_x0)) {
                    const uint8_t planet = random_planet(cpu, 0x0990);
                    set_layer_id(i, planet);
                    set_layer_word(i, bd::x, uint16_t(400 + rand_mod(cpu, BACKDROP_SEG, 0x09B0, 201)));
                    set_layer_word(i, bd::y_b, sprite_width(planet));
                }
            } else {
                const int16_t y = int16_t(layer_word(i, bd::y_a) + int16_t((id + 2) * dir) / 2);
                set_layer_word(i, bd::y_a, uint16_t(y));
                if (int16_t(x) < clip(gd::bl::clip_x0) || y > clip(gd::bl::clip_y1) || y < clip(gd::bl::clip_y0)) {
                    set_layer_word(i, bd::x, uint16_t(clip(gd::bl::clip_x1) - 1));
                    set_layer_word(i, bd::y_a, layer_word(i, bd::y_b));
                }
            }
        }
        if (i + 1 < bd::count) back_edge(cpu, image_address(BACKDROP_SEG, 0x0BE0));
    }
    retf(cpu);
}

// After the stage-4 boss: columns 192..319 of page A800h get columns
// 0..127 back (the picture repeats every 64 columns), which removes the
// boss drawn there.
void f_0E39_0BF6(CpuState* cpu) {
    const uint16_t saved_page = draw_page();
    set_draw_page(PAGE_A800);
    map_mask(cpu, BACKDROP_SEG, 0x0C0A, 0x0F);
    write_mode(cpu, BACKDROP_SEG, 0x0C14, 1);
    call_with(cpu, f_04A4_12D6, VIDEO_SEG, 0x12D6, BACKDROP_SEG, 0x0C30, {PAGE_A800, 0, 0, 192, 0, 128, 200});
    write_mode(cpu, BACKDROP_SEG, 0x0C3A, 0);
    set_draw_page(saved_page);
    retf(cpu);
}
