// The stage background: the first layer of every game frame, built from
// the off-screen pages A800h and AC00h and the backdrop layer records with
// latched copies of whole 4-pixel columns. Per stage it adds wrapping
// ground strips, stars and planets, colour cycling, a ripple between
// scrolling bands, or a bobbing lower half.
#include "game/guest_calls.h"
#include "game/routines.h"
#include "image/sprites.h"

using namespace recomp;
using namespace game;

namespace {
// Band heights of the stage-4 records 0 and 1 (not taken from the sprites).
constexpr int16_t BAND_HEIGHT[2] = {18, 28};

struct Layer {
    uint8_t id;
    int16_t x, y_a, y_b;
};

Layer layer(int i) {
    namespace bd = gd::backdrop_layer;
    return {layer_id(i), int16_t(layer_word(i, bd::x)), int16_t(layer_word(i, bd::y_a)),
            int16_t(layer_word(i, bd::y_b))};
}

// Rectangle copy from a page onto the draw page, clipped by the callee.
void copy(CpuState* cpu, uint16_t ret_ip, uint16_t page, int16_t sx, int16_t sy, int16_t dx, int16_t dy, int16_t w,
          int16_t h) {
    call_with(cpu, f_04A4_12D6, VIDEO_SEG, 0x12D6, VIDEO_SEG, ret_ip,
              {page, uint16_t(sx), uint16_t(sy), uint16_t(dx), uint16_t(dy), uint16_t(w), uint16_t(h)});
}

// A strip of height h whose copy starts at sy in the source, shown on row
// dy with the scroll offset x: the part right of x, then the wrapped part
// from the pre-shifted copy's end.
void wrapped_strip(CpuState* cpu, uint16_t ret_ip, int16_t x, int16_t sy, int16_t dy, int16_t w, int16_t h) {
    copy(cpu, ret_ip, PAGE_A800, x, sy, 0, dy, int16_t(320 - x), h);
    copy(cpu, uint16_t(ret_ip + 0x1C), PAGE_A800, int16_t(w - (x & 3)), sy, int16_t(320 - x), dy, x, h);
}

// Stage indices 0 and 2: the sky from page AC00, four ground strips under it.
void ground_strips(CpuState* cpu) {
    copy(cpu, 0x0197, PAGE_AC00, 0, 0, 0, 0, 320, 150);
    for (int k = 0; k < 4; ++k) {
        const Layer l = layer(k);
        const int16_t h = int16_t(sprite_height(l.id)), w = int16_t(sprite_width(l.id));
        const int16_t sy = int16_t(l.y_a + (l.x & 3) * h);
        wrapped_strip(cpu, 0x0211, l.x, sy, l.y_b, w, h);
        if (k < 3) back_edge(cpu, image_address(VIDEO_SEG, 0x0250));
    }
}

// One star pixel through the single-pixel routine, which addresses the page
// linearly; a position outside the page is skipped.
void star_pixel(CpuState* cpu, int16_t x, int16_t y, uint8_t colour, uint16_t ret_ip) {
    const int32_t pos = 320 * int32_t(y) + x;
    if (pos < 0 || pos > 63999) return;
    put_pixel(cpu, VIDEO_SEG, ret_ip, uint16_t(x), uint16_t(y), colour);
}

// Stage index 1: a black page, plus-shaped stars, then the planets' cells.
void star_field(CpuState* cpu) {
    copy_page(cpu, VIDEO_SEG, 0x0280, PAGE_AC00);
    write_mode(cpu, VIDEO_SEG, 0x028A, 0);
    const uint16_t dg = dgroup_seg();
    for (int i = 2; i < gd::backdrop_layer::count; ++i) {
        const Layer s = layer(i);
        const uint16_t pair = uint16_t(gd::dg::star_colours + 2 * s.id);
        const uint8_t centre = mem_read8(dg, pair), arm = mem_read8(dg, uint16_t(pair + 1));
        star_pixel(cpu, s.x, s.y_a, centre, 0x02C1);
        star_pixel(cpu, s.x, int16_t(s.y_a - 1), arm, 0x02F4);
        star_pixel(cpu, s.x, int16_t(s.y_a + 1), arm, 0x0327);
        star_pixel(cpu, int16_t(s.x - 1), s.y_a, arm, 0x035A);
        star_pixel(cpu, int16_t(s.x + 1), s.y_a, arm, 0x038D);
        if (i + 1 < gd::backdrop_layer::count) back_edge(cpu, image_address(VIDEO_SEG, 0x0399));
    }
    write_mode(cpu, VIDEO_SEG, 0x03A6, 1);
    map_mask(cpu, VIDEO_SEG, 0x03B0, 0x0F);
    for (int k = 0; k < 2; ++k) {
        const Layer p = layer(k);
        const int n = p.id - gd::spr::PLANET;
        copy(cpu, 0x041A, PAGE_A800, int16_t(80 * (n & 3)), int16_t(100 * (n >> 2)), p.x, p.y_a,
             int16_t(sprite_width(p.id)), int16_t(sprite_height(p.id)));
        if (k < 1) back_edge(cpu, image_address(VIDEO_SEG, 0x0426));
    }
}

// Stage index 3: the picture, and colours 9..13 of the palette table
// rotated by one (to the DAC too, except while a stage is being loaded).
void cycling_picture(CpuState* cpu) {
    copy_page(cpu, VIDEO_SEG, 0x0438, PAGE_A800);
    const FarPtr pal = read_far(far_seg(), gd::fd::palette_ptr);
    uint8_t kept[3];
    for (int c = 0; c < 3; ++c) kept[c] = mem_read8(pal.seg, uint16_t(pal.off + 27 + c));
    call_native(cpu, native::fmemmove, VIDEO_SEG, 0x047B,
                {uint16_t(pal.off + 27), pal.seg, uint16_t(pal.off + 30), pal.seg, 15});
    for (int c = 0; c < 3; ++c) mem_write8(pal.seg, uint16_t(pal.off + 39 + c), kept[c]);
    if (play_state() == gd::play::NEXT_STAGE) return;
    call_native(cpu, native::outp, VIDEO_SEG, 0x04C6, {0x3C8, 9});
    for (uint16_t i = 27; i < 42; ++i) {
        call_native(cpu, native::outp, VIDEO_SEG, 0x04E8, {0x3C9, mem_read8(pal.seg, uint16_t(pal.off + i))});
        if (i + 1 < 42) back_edge(cpu, image_address(VIDEO_SEG, 0x04F4));
    }
}

// Stage index 4: the middle rows rippled strip by strip, the bands above
// and below scrolled. Returns false when the boss phase showed the whole
// picture instead (the page copy has already selected write mode 0).
bool ripple_and_bands(CpuState* cpu, uint16_t page) {
    if (mem_read8(far_seg(), gd::fd::boss_phase) != 0) {
        copy_page(cpu, VIDEO_SEG, 0x0525, PAGE_A800);
        return false;
    }
    copy(cpu, 0x0552, PAGE_A800, 0, 46, 0, 46, 320, 108);

    const uint16_t dg = dgroup_seg();
    const uint8_t p = mem_read8(dg, gd::dg::wave_phase);
    bool rising = p <= 19;
    int16_t offset = rising ? int16_t(p) : int16_t(40 - p);
    mem_write8(dg, gd::dg::wave_phase, uint8_t(p + 1 > 39 ? 0 : p + 1));
    for (int16_t row = 46; row <= 150; row = int16_t(row + 4)) {
        call_native(cpu, native::blit_scroll_strip, VIDEO_SEG, 0x05C0, {uint16_t(row), 4, uint16_t(offset), page});
        if (rising) {
            if (++offset == 20) rising = false;
        } else {
            if (--offset == 0) rising = true;
        }
        if (row < 150) back_edge(cpu, image_address(VIDEO_SEG, 0x05F6));
    }

    const int16_t w = int16_t(sprite_width(gd::spr::BAND_TILE));
    for (int k = 0; k < 2; ++k) {
        const Layer b = layer(k);
        wrapped_strip(cpu, 0x0660, b.x, b.y_a, b.y_a, w, BAND_HEIGHT[k]);
        wrapped_strip(cpu, 0x06B8, b.x, b.y_b, b.y_b, w, BAND_HEIGHT[k]);
        if (k < 1) back_edge(cpu, image_address(VIDEO_SEG, 0x06E0));
    }
    return true;
}

// Stage index 5: the upper picture still, the lower part bobbing over the
// rows 110..117 of page AC00 with the frame count.
void bobbing_picture(CpuState* cpu) {
    copy(cpu, 0x0720, PAGE_AC00, 0, 110, 0, 110, 320, 8);
    copy(cpu, 0x0745, PAGE_A800, 0, 0, 0, 0, 320, 110);
    const uint8_t f = mem_read8(far_seg(), uint16_t(gd::fd::player_ship + gd::ship::frame_count));
    const int16_t dy = (f & 8) ? int16_t(110 + (f & 7)) : int16_t(117 - (f & 7));
    copy(cpu, 0x0790, PAGE_A800, 0, 110, 0, dy, 320, 90);
}
}  // namespace

// Draws the current stage's background onto the draw page; leaves write
// mode 0 and map mask 0Fh.
void f_04A4_0104(CpuState* cpu) {
    const uint16_t page = draw_page();
    map_mask(cpu, VIDEO_SEG, 0x0113, 0x0F);
    write_mode(cpu, VIDEO_SEG, 0x011D, 1);

    const uint8_t stage = stage_index();
    // The stage dispatch jumps back to its case.
    if (stage <= 5) back_edge(cpu, image_address(VIDEO_SEG, 0x07C0));
    switch (stage) {
    case 0:
    case 2: ground_strips(cpu); break;
    case 1: star_field(cpu); break;
    case 3: cycling_picture(cpu); break;
    case 4:
        if (!ripple_and_bands(cpu, page)) {
            retf(cpu);
            return;
        }
        break;
    case 5: bobbing_picture(cpu); break;
    default: break;
    }
    write_mode(cpu, VIDEO_SEG, 0x07A8, 0);
    retf(cpu);
}
