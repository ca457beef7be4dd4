// The sprite hit test shared by every collision of a stage: a box test of
// two centred sprites and, on request, five samples of a's box read from
// b's pixels.
#include "game/guest_calls.h"
#include "game/routines.h"

using namespace recomp;
using namespace game;

// (a, b, xa, ya, xb, yb, precise): AX = 1 on a hit, else 0.
void f_0000_2BB0(CpuState* cpu) {
    enter_frame(cpu);
    const uint16_t a = frame_arg(cpu, 0), b = frame_arg(cpu, 1);
    const uint16_t xa = frame_arg(cpu, 2), ya = frame_arg(cpu, 3), xb = frame_arg(cpu, 4), yb = frame_arg(cpu, 5);
    const uint16_t precise = frame_arg(cpu, 6);

    const Half half_a = half_size(a);
    // Halves are rounded down, so a sprite 15 pixels wide reaches 7 to either side of its centre.
    const uint16_t hwa = half_a.w, hha = half_a.h;
    const uint16_t width_b = sprite_width(b), height_b = sprite_height(b);
    const uint16_t hwb = width_b >> 1, hhb = height_b >> 1;

    // a's right and bottom edges are the last pixels inside the box: xa 100 with a half width of 8
    // spans 92 to 107. b's far edges, xb + hwb and yb + hhb below, lie one past the box.
    const uint16_t a_left = uint16_t(xa - hwa), a_right = uint16_t(xa + hwa - 1);
    const uint16_t a_top = uint16_t(ya - hha), a_bottom = uint16_t(ya + hha - 1);
    const uint16_t b_left = uint16_t(xb - hwb), b_top = uint16_t(yb - hhb);

    uint16_t hit = 0;
    // The comparisons are strict, so an a_right equal to b_left is no hit.
    if (int16_t(a_right) > int16_t(b_left) && a_left < uint16_t(xb + hwb) && int16_t(a_bottom) > int16_t(b_top) &&
        a_top < uint16_t(yb + hhb)) {
        hit = 1;
        if (precise != 0) {
            // From here on the box overlap only admits the pair, and one of the samples must find
            // a pixel to set the hit again.
            hit = 0;
            const int32_t size = int16_t(uint16_t(width_b * height_b));
            const uint16_t pix_off = sprite_field(b, gd::sprite_rec::pixels_off);
            const uint16_t pix_seg = sprite_field(b, gd::sprite_rec::pixels_seg);
            const uint16_t points[5][2] = {
                {a_left, a_top}, {a_right, a_top}, {a_left, a_bottom}, {a_right, a_bottom}, {xa, ya}};
            for (int p = 0; p < 5; ++p) {
                // Row and column are relative to b's top left corner and may be negative, since
                // a's corners can lie outside b.
                const int32_t row = int16_t(uint16_t(points[p][1] - b_top));
                const int32_t col = int16_t(uint16_t(points[p][0] - b_left));
                const uint32_t product =
                    call_long_op(cpu, native::aFlmul, MAIN_SEG, uint16_t(0x2CC0 + 0x20 * p), uint32_t(row), width_b);
                const int32_t index = int32_t(product + uint32_t(col));
                // Pixels are stored row by row, one byte each: width 16, row 2 and column 5 give
                // index 37. Row -1 with column 3 gives -13, which the range check rejects before
                // memory is read. A zero byte is a miss.
                if (index >= 0 && index < size && mem_read8(pix_seg, uint16_t(pix_off + uint16_t(index))) != 0) hit = 1;
                if (p + 1 < 5) back_edge(cpu, image_address(MAIN_SEG, 0x2D60));
            }
        }
    }
    cpu->AX = hit;
    leave_frame(cpu);
    retf(cpu);
}
