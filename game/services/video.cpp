// The game's mode-Y layer: DAC uploads and fades, single pixels, page
// fills, flips and latched copies, the VGA write-mode and map-mask setters,
// the vertical-retrace wait and the BIOS mode call.
#include <algorithm>

#include "game/guest_calls.h"
#include "game/routines.h"
#include "runtime/dos/dos.h"
#include "runtime/pc/ports.h"

using namespace recomp;
using namespace game;

namespace {
constexpr uint16_t PAGE_BYTES = 16000;  // one plane of a 320 x 200 page

// GR05 = (GR05 & FCh) | mode.
void set_write_mode(uint8_t mode) {
    port_out8(0x3CE, 5);
    uint8_t v = port_in8(0x3CF);
    port_out8(0x3CF, uint8_t((v & 0xFC) | mode));
}

// Bytes that may still be written before the next string poll is due.
uint16_t writes_before_poll() {
    const uint32_t done = guest_write_count - poll_write_mark;
    return uint16_t(done < POLL_WRITE_QUANTUM ? POLL_WRITE_QUANTUM - done : 1);
}

// REP MOVSB: count bytes between two segments in ascending order, through
// the guest memory routing (VGA reads load the latches, writes store
// them). Interrupts can come between two bytes, as on the PC.
void copy_bytes(CpuState* cpu, uint32_t rep_addr, uint16_t src_seg, uint16_t src, uint16_t dst_seg, uint16_t dst,
                uint16_t count) {
    while (count) {
        const uint16_t n = std::min(count, writes_before_poll());
        mem_copy(src_seg, src, dst_seg, dst, n);
        src = uint16_t(src + n);
        dst = uint16_t(dst + n);
        count = uint16_t(count - n);
        string_poll(cpu, rep_addr);
    }
}
// One axis of a rectangle copy: a start before lo moves source and
// destination on and shortens the length; an end beyond hi is cut.
void clip_axis(int16_t* src, int16_t* dst, int16_t* len, int16_t lo, int16_t hi) {
    if (*dst < lo) {
        const int16_t d = int16_t(lo - *dst);
        *src = int16_t(*src + d);
        *dst = int16_t(*dst + d);
        *len = int16_t(*len - d);
    }
    if (int16_t(*dst + *len) > hi) *len = int16_t(hi - *dst);
}
}  // namespace

// (table offset, table segment, first, count): DAC entries first ..
// first + count - 1 from the table, between two retrace waits.
void f_04A4_0B74(CpuState* cpu) {
    uint16_t toff = arg(cpu, 0), tseg = arg(cpu, 1);
    int16_t first = int16_t(arg(cpu, 2)), count = int16_t(arg(cpu, 3));
    call_native(cpu, native::outp, VIDEO_SEG, 0x0B85, {0x3C8, uint16_t(first)});
    call_with(cpu, f_04A4_11A1, VIDEO_SEG, 0x11A1, VIDEO_SEG, 0x0B8A, {});
    for (int16_t i = first; i < int16_t(first + count); ++i) {
        uint16_t at = uint16_t(toff + 3 * i);
        for (int c = 0; c < 3; ++c) port_out8(0x3C9, mem_read8(tseg, uint16_t(at + c)));
        if (int16_t(i + 1) < int16_t(first + count)) back_edge(cpu, image_address(VIDEO_SEG, 0x0C12));
    }
    call_with(cpu, f_04A4_11A1, VIDEO_SEG, 0x11A1, VIDEO_SEG, 0x0C19, {});
    retf(cpu);
}

// (ax): BIOS video service with AX = the argument.
void f_04A4_0C1F(CpuState* cpu) {
    cpu->AX = arg(cpu, 0);
    dos_int(cpu, 0x10);
    retf(cpu);
}

// (dir): 16-step fade of the whole palette, out when dir is nonzero. The
// work table lives on the guest stack.
void f_04A4_0CCA(CpuState* cpu) {
    enter_frame(cpu);
    cpu->SP = uint16_t(cpu->SP - gd::PALETTE_BYTES);
    const uint16_t table = cpu->SP;
    const bool out = frame_arg(cpu, 0) != 0;
    FarPtr pal = read_far(far_seg(), gd::fd::palette_ptr);
    if (out)
        call_native(cpu, native::fmemmove, VIDEO_SEG, 0x0CE9, {table, cpu->SS, pal.off, pal.seg, gd::PALETTE_BYTES});
    else
        call_native(cpu, native::fmemset2, VIDEO_SEG, 0x0CF8, {table, cpu->SS, 0, gd::PALETTE_BYTES});
    for (int k = 0; k <= 60; k += 4) {
        pal = read_far(far_seg(), gd::fd::palette_ptr);
        const int limit = out ? 63 - k : k;
        for (uint16_t i = 0; i < gd::PALETTE_BYTES; ++i) {
            int c = mem_read8(pal.seg, uint16_t(pal.off + i));
            mem_write8(cpu->SS, uint16_t(table + i), uint8_t(c < limit ? c : limit));
            if (i + 1 < gd::PALETTE_BYTES) back_edge(cpu, image_address(VIDEO_SEG, 0x0D5A));
        }
        call_with(cpu, f_04A4_0B74, VIDEO_SEG, 0x0B74, VIDEO_SEG, 0x0D6E, {table, cpu->SS, 0, gd::PALETTE_ENTRIES});
        call_with(cpu, f_04A4_11A1, VIDEO_SEG, 0x11A1, VIDEO_SEG, 0x0D73, {});
        if (k < 60) back_edge(cpu, image_address(VIDEO_SEG, 0x0D7C));
    }
    leave_frame(cpu);
    retf(cpu);
}

// (x, y, colour): one pixel on the draw page; the map mask stays at its
// plane.
void f_04A4_107D(CpuState* cpu) {
    int16_t x = int16_t(arg(cpu, 0)), y = int16_t(arg(cpu, 1));
    uint16_t offset = uint16_t((x >> 2) + 80 * y);
    port_out16(0x3C4, uint16_t(0x02 | (1 << (x & 3)) << 8));
    mem_write8(draw_page(), offset, lo(arg(cpu, 2)));
    retf(cpu);
}

// (colour): the whole draw page in one colour (all four planes).
void f_04A4_10D2(CpuState* cpu) {
    port_out16(0x3C4, 0x0F02);
    const uint16_t page = draw_page();
    const uint8_t colour = lo(arg(cpu, 0));
    for (uint16_t i = 0; i < PAGE_BYTES; ++i) {
        mem_write8(page, i, colour);
        string_poll(cpu, image_address(VIDEO_SEG, 0x10F6));
    }
    retf(cpu);
}

// Flip: A000h <-> A400h, A800h <-> AC00h.
void f_04A4_1107(CpuState* cpu) {
    set_draw_page(uint16_t(draw_page() ^ 0x0400));
    retf(cpu);
}

// (source page): the whole page onto the draw page, four pixels a byte
// through the latches (write mode 1), then write mode 0 again.
void f_04A4_1121(CpuState* cpu) {
    port_out16(0x3C4, 0x0F02);
    set_write_mode(1);
    copy_bytes(cpu, image_address(VIDEO_SEG, 0x1154), arg(cpu, 0), 0, draw_page(), 0, PAGE_BYTES);
    set_write_mode(0);
    retf(cpu);
}

// (mode): the VGA write mode; the argument is not masked.
void f_04A4_116C(CpuState* cpu) {
    set_write_mode(lo(arg(cpu, 0)));
    retf(cpu);
}

// (mask): the planes that writes reach.
void f_04A4_1189(CpuState* cpu) {
    port_out16(0x3C4, uint16_t(0x02 | lo(arg(cpu, 0)) << 8));
    retf(cpu);
}

// Waits for the start of the next vertical retrace: a retrace in progress
// is let pass first.
void f_04A4_11A1(CpuState* cpu) {
    const uint16_t status = uint16_t(mem_read16(0x0040, 0x0063) + 6);
    while (port_in8(status) & 8) back_edge(cpu, image_address(VIDEO_SEG, 0x11B5));
    while (!(port_in8(status) & 8)) back_edge(cpu, image_address(VIDEO_SEG, 0x11BC));
    retf(cpu);
}

// (source page, sx, sy, dx, dy, w, h): a rectangle of whole 4-pixel
// columns onto the draw page, clipped to the clip window. The caller sets
// write mode 1 and map mask 0Fh.
void f_04A4_12D6(CpuState* cpu) {
    const uint16_t src_page = arg(cpu, 0);
    int16_t sx = int16_t(arg(cpu, 1)), sy = int16_t(arg(cpu, 2));
    int16_t dx = int16_t(arg(cpu, 3)), dy = int16_t(arg(cpu, 4));
    int16_t w = int16_t(arg(cpu, 5)), h = int16_t(arg(cpu, 6));
    const int16_t x0 = clip(gd::bl::clip_x0), x1 = clip(gd::bl::clip_x1);
    const int16_t y0 = clip(gd::bl::clip_y0), y1 = clip(gd::bl::clip_y1);
    if (dx >= x1 || int16_t(dx + w) <= x0 || dy >= y1 || int16_t(dy + h) <= y0) {
        retf(cpu);
        return;
    }
    clip_axis(&sx, &dx, &w, x0, x1);
    clip_axis(&sy, &dy, &h, y0, y1);

    const uint16_t dst_page = draw_page();
    if (w == 320) {
        copy_bytes(cpu, image_address(VIDEO_SEG, 0x1368), src_page, uint16_t(80 * sy), dst_page, uint16_t(80 * dy),
                   uint16_t(80 * h));
        retf(cpu);
        return;
    }
    const uint16_t bytes = uint16_t(w / 4 + (w % 4 != 0 ? 1 : 0));
    uint16_t src = uint16_t((sx >> 2) + 80 * sy), dst = uint16_t((dx >> 2) + 80 * dy);
    for (uint16_t row = 0; row < uint16_t(h); ++row) {
        copy_bytes(cpu, image_address(VIDEO_SEG, 0x139E), src_page, src, dst_page, dst, bytes);
        src = uint16_t(src + 80);
        dst = uint16_t(dst + 80);
        if (uint16_t(row + 1) < uint16_t(h)) back_edge(cpu, image_address(VIDEO_SEG, 0x13B0));
    }
    retf(cpu);
}
