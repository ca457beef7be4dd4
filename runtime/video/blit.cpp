#include "runtime/video/blit.h"

#include <algorithm>
#include <cstdint>

#include "image/game_data.h"
#include "runtime/calls/native_entries.h"
#include "runtime/calls/recomp.h"
#include "runtime/memory/memory.h"
#include "runtime/pc/bios.h"
#include "runtime/pc/ports.h"
#include "runtime/video/vga.h"

namespace {

constexpr uint16_t SEQ_INDEX = 0x3C4, SEQ_DATA = 0x3C5, GC_INDEX = 0x3CE, GC_DATA = 0x3CF;
constexpr uint16_t MAP_MASK = 0x02;

inline uint16_t module_seg() { return uint16_t(load_segment + gd::BLITTER_REL); }
inline uint16_t module_word(uint16_t off) { return mem_read16(module_seg(), off); }
inline uint16_t far_off(uint32_t p) { return uint16_t(p); }
inline uint16_t far_seg(uint32_t p) { return uint16_t(p >> 16); }

// The fields of a SpriteRecord that the blitters use.
struct Sprite {
    uint16_t w, h, seg, off;
};

Sprite read_sprite(uint32_t rec) {
    const uint16_t s = far_seg(rec), o = far_off(rec);
    const uint32_t pixels = read_far_ptr(s, uint16_t(o + gd::sprite_rec::pixels_off));
    return Sprite{mem_read16(s, uint16_t(o + gd::sprite_rec::width)),
                  mem_read16(s, uint16_t(o + gd::sprite_rec::height)), far_seg(pixels), far_off(pixels)};
}

// The map-mask walk along one row of unchained pixels: the mask starts as
// 11h rotated left by x & 3 and rotates left by one per pixel; the byte
// advances each time the mask wraps back to 11h.
constexpr uint8_t FIRST_MASK[4] = {0x11, 0x22, 0x44, 0x88};

struct PlaneCursor {
    uint16_t dest;
    uint8_t mask;
    PlaneCursor(uint16_t row_start_byte, unsigned x) : dest(row_start_byte), mask(FIRST_MASK[x & 3]) {}
    void step() {
        mask = uint8_t(mask << 1 | mask >> 7);
        if (mask == 0x11) ++dest;
    }
    void select() const { port_out8(SEQ_DATA, mask); }
};

// An opaque sprite's pixels, counted from the start of the page segment:
// 320 to a row, four planes of 64 KiB.
constexpr int64_t OPAQUE_ROW_PIXELS = 320, OPAQUE_PAGE_PIXELS = 4 * 0x10000;

inline uint16_t unchained_byte(int x, int y) { return uint16_t(80 * y + (x >> 2)); }

inline void begin_map_mask() { port_out8(SEQ_INDEX, MAP_MASK); }

// Rows of a 16-row glyph inside the clip rows (compared unsigned); false
// when none is left.
bool clip_glyph_rows(uint16_t y, uint16_t& skip_top, int& rows) {
    const uint16_t y0 = module_word(gd::bl::clip_y0), y1 = module_word(gd::bl::clip_y1);
    skip_top = y <= y0 ? uint16_t(y0 - y) : 0;
    if (skip_top >= 16) return false;
    const uint16_t bottom = uint16_t(y + 16);
    const uint16_t skip_bottom = bottom >= y1 ? uint16_t(bottom - y1) : 0;
    if (skip_bottom >= 16) return false;
    rows = 16 - skip_top - skip_bottom;
    return rows > 0;
}

}  // namespace

uint32_t read_far_ptr(uint16_t seg, uint16_t off) { return mem_read32(seg, off); }

namespace {

// The visible part of a clipped sprite: rows x cols pixels from source
// offset src (rows w apart) to destination offset dest of the page, whose
// first column sx lies in plane sx & 3.
struct SpriteWindow {
    uint16_t page, seg, src, dest;
    int w, rows, cols, sx;
};

enum class Colour { own, flash, white, masked };

template <Colour mode>
inline uint8_t colour_of(uint8_t p, [[maybe_unused]] uint8_t flash) {
    if constexpr (mode == Colour::own) return p;
    if constexpr (mode == Colour::flash) return flash;
    if constexpr (mode == Colour::white) return 1;
    return p & 0x44;
}

// Guest linear range [first, last] in the VGA window or wholly outside it.
inline bool in_window(uint32_t first, uint32_t last) {
    return first >= VGA_WINDOW_BASE && last < VGA_WINDOW_BASE + 0x10000;
}
inline bool clear_of_window(uint32_t first, uint32_t last) {
    return last < VGA_WINDOW_BASE || first >= VGA_WINDOW_BASE + 0x10000;
}

// The sprite drawn a plane at a time, its pixels stored straight into the
// planes. The byte-by-byte walk selects each pixel's plane through the map
// mask and writes it through the window; where that walk's writes land in
// the planes as they are (plain write mode, the destination inside the
// window, no wrap-around, the source outside video memory so that no read
// loads the latches), this gives the same planes, write counts and final
// map mask without a port write per pixel. Pixels of one plane keep their
// order, so even rows that overlap (a window wider than the screen) end up
// as before. False, having done nothing, when the walk is needed.
template <Colour mode>
bool draw_by_plane(const SpriteWindow& v, uint8_t flash) {
    if (!vga_plain_writes(&vga_state)) return false;
    const uint64_t src_last = v.src + uint64_t(v.rows - 1) * uint64_t(v.w) + uint64_t(v.cols - 1);
    const uint32_t dest_last = v.dest + 80u * uint32_t(v.rows - 1) + uint32_t(((v.sx & 3) + v.cols - 1) >> 2);
    if (src_last > 0xFFFF || dest_last > 0xFFFF) return false;
    const uint32_t src_at = linear(v.seg, v.src), dest_at = linear(v.page, v.dest);
    if (!clear_of_window(src_at, linear(v.seg, 0) + uint32_t(src_last)) ||
        !in_window(dest_at, linear(v.page, 0) + dest_last))
        return false;
    const uint8_t* src = &guest_mem[src_at];
    const uint32_t dest = dest_at - VGA_WINDOW_BASE;
    uint32_t drawn = 0;
    for (int plane = 0; plane < 4; ++plane) {
        // The first column in this plane and its byte in each row.
        const int first = (plane - v.sx) & 3;
        if (first >= v.cols) continue;
        const uint32_t first_byte = dest + uint32_t(((v.sx & 3) + first) >> 2);
        for (int r = 0; r < v.rows; ++r) {
            const uint8_t* in = src + size_t(r) * size_t(v.w) + size_t(first);
            uint8_t* out = vga_state.planes[plane] + first_byte + 80u * uint32_t(r);
            for (int i = 0; i < v.cols - first; i += 4, ++out)
                if (const uint8_t p = in[i]) {
                    *out = colour_of<mode>(p, flash);
                    ++drawn;
                }
        }
    }
    guest_write_count += drawn;
    vga_write_count += drawn;
    // The map mask ends as the walk leaves it: that of the last opaque
    // pixel in drawing order.
    for (int r = v.rows - 1; drawn && r >= 0; --r)
        for (int i = v.cols - 1; i >= 0; --i)
            if (src[uint32_t(r) * uint32_t(v.w) + uint32_t(i)]) {
                port_out8(SEQ_DATA, FIRST_MASK[(v.sx + i) & 3]);
                return true;
            }
    return true;
}

// Pixel by pixel: the map mask selected through the port for each opaque
// pixel, which is then written through the window.
template <Colour mode>
void draw_by_pixel(const SpriteWindow& v, uint8_t flash) {
    uint16_t src_row = v.src, dest_row = v.dest;
    for (int r = 0; r < v.rows; ++r) {
        PlaneCursor c(dest_row, unsigned(v.sx));
        uint16_t src = src_row;
        for (int i = 0; i < v.cols; ++i, ++src, c.step()) {
            const uint8_t p = mem_read8(v.seg, src);
            if (!p) continue;
            c.select();
            mem_write8(v.page, c.dest, colour_of<mode>(p, flash));
        }
        dest_row = uint16_t(dest_row + 80);
        src_row = uint16_t(src_row + v.w);
    }
}

template <Colour mode>
void draw_window(const SpriteWindow& v, uint8_t flash) {
    if (!draw_by_plane<mode>(v, flash)) draw_by_pixel<mode>(v, flash);
}

}  // namespace

void draw_sprite_clipped(uint16_t x_arg, uint16_t y_arg, uint32_t rec, bool mono) {
    const uint16_t page = module_word(gd::bl::draw_page_seg);
    const int x0 = int16_t(module_word(gd::bl::clip_x0)), x1 = int16_t(module_word(gd::bl::clip_x1));
    const int y0 = int16_t(module_word(gd::bl::clip_y0)), y1 = int16_t(module_word(gd::bl::clip_y1));
    const uint8_t flash = mem_read8(module_seg(), gd::bl::sprite_flash);
    const Sprite s = read_sprite(rec);
    // The edges in full integers: a sprite wider than the coordinates can
    // say never wraps around into the window, and only its visible part is
    // visited.
    const int left = int16_t(x_arg) - (s.w >> 1), top = int16_t(y_arg) - (s.h >> 1);
    const int skip_left = left < x0 ? x0 - left : 0;
    const int skip_right = left + s.w > x1 ? left + s.w - x1 : 0;
    const int skip_top = top < y0 ? y0 - top : 0;
    const int skip_bottom = top + s.h > y1 ? top + s.h - y1 : 0;
    const int cols = s.w - skip_left - skip_right, rows = s.h - skip_top - skip_bottom;
    if (cols <= 0 || rows <= 0) return;
    const int sx = left + skip_left, sy = top + skip_top;
    const SpriteWindow v{page, s.seg, uint16_t(s.off + skip_top * s.w + skip_left), unchained_byte(sx, sy), s.w, rows,
                         cols, sx};
    begin_map_mask();
    // The colour of a pixel p: for the mono blitter the flash colour; for
    // the other p itself with no flash, 1 with flash 100, p AND 44h with
    // any other flash (which can draw colour 0).
    if (mono)
        draw_window<Colour::flash>(v, flash);
    else if (flash == 0)
        draw_window<Colour::own>(v, flash);
    else if (flash == 100)
        draw_window<Colour::white>(v, flash);
    else
        draw_window<Colour::masked>(v, flash);
}

void draw_sprite_opaque(uint16_t x, uint16_t y, uint32_t rec) {
    const uint16_t page = module_word(gd::bl::draw_page_seg);
    const Sprite s = read_sprite(rec);
    if (s.w == 0 || s.h == 0) return;
    // Pixel (x, y) is pixel 320 * y + x of the page segment counted from
    // its start: a row wider than the screen runs on into the next rows.
    // Only what lands inside the segment is visited, and of a row that the
    // next row overwrites only its first 320 pixels: the picture is the
    // same, and a damaged size cannot make the work endless.
    const int64_t left = int16_t(x), top = int16_t(y);
    bool started = false;
    for (uint32_t r = 0; r < s.h; ++r) {
        const int64_t row = OPAQUE_ROW_PIXELS * (top + r) + left;
        if (row >= OPAQUE_PAGE_PIXELS) break;
        const bool overwritten = r + 1 < s.h && row + OPAQUE_ROW_PIXELS < OPAQUE_PAGE_PIXELS;
        const int64_t first = std::max<int64_t>(0, -row);
        const int64_t last =
            std::min<int64_t>({int64_t(s.w), OPAQUE_PAGE_PIXELS - row, overwritten ? OPAQUE_ROW_PIXELS : INT64_MAX});
        if (first >= last) continue;
        if (!started) begin_map_mask();
        started = true;
        const int64_t at = row + first;
        PlaneCursor c(uint16_t(at >> 2), unsigned(at & 3));
        const uint16_t src = uint16_t(s.off + r * s.w + uint32_t(first));
        for (int64_t i = 0; i < last - first; ++i, c.step()) {
            c.select();
            mem_write8(page, c.dest, mem_read8(s.seg, uint16_t(src + i)));
        }
    }
}

void draw_glyph16(uint16_t x, uint16_t y, uint16_t colour, uint32_t glyph) {
    const uint16_t page = module_word(gd::bl::draw_page_seg);
    uint16_t skip_top;
    int rows;
    if (!clip_glyph_rows(y, skip_top, rows)) return;
    uint16_t dest_row = uint16_t(80 * uint16_t(y + skip_top) + (x >> 2));
    uint16_t src = uint16_t(far_off(glyph) + 2 * skip_top);
    const uint8_t c8 = uint8_t(colour);
    begin_map_mask();
    for (int r = 0; r < rows; ++r, src = uint16_t(src + 2), dest_row = uint16_t(dest_row + 80)) {
        const uint8_t b0 = mem_read8(far_seg(glyph), src);
        const uint8_t b1 = mem_read8(far_seg(glyph), uint16_t(src + 1));
        PlaneCursor c(dest_row, x);
        for (int bit = 7; bit >= 0; --bit, c.step()) {
            c.select();
            if (b0 >> bit & 1) mem_write8(page, c.dest, c8);
            if (b1 >> bit & 1) mem_write8(page, uint16_t(c.dest + 2), c8);
        }
    }
}

void draw_glyph8(uint16_t page, uint16_t dest_row, uint16_t x, uint16_t colour, uint32_t glyph, uint16_t first_byte,
                 int rows) {
    const bool opaque = colour >= 0x100;
    const uint8_t c8 = uint8_t(colour);
    uint16_t src = uint16_t(far_off(glyph) + first_byte);
    begin_map_mask();
    for (int r = 0; r < rows; ++r, ++src, dest_row = uint16_t(dest_row + 80)) {
        const uint8_t b = mem_read8(far_seg(glyph), src);
        PlaneCursor c(dest_row, x);
        for (int bit = 7; bit >= 0; --bit, c.step()) {
            c.select();
            if (b >> bit & 1)
                mem_write8(page, c.dest, c8);
            else if (opaque)
                mem_write8(page, c.dest, 0);
        }
    }
}

void draw_sprite_shrunk(uint16_t x, uint16_t y, uint16_t factor, uint32_t rec) {
    const uint16_t page = module_word(gd::bl::draw_page_seg);
    const unsigned f = factor & 0xFF;
    if (f == 0) return;
    const Sprite s = read_sprite(rec);
    const unsigned cols = s.w / f, rows = s.h / f;
    if (cols == 0 || rows == 0 || cols > 255 || rows > 255) return;
    const int left = int16_t(x - (cols >> 1)), top = int16_t(y - (rows >> 1));
    uint16_t dest_row = unchained_byte(left, top);
    begin_map_mask();
    for (unsigned r = 0; r < rows; ++r, dest_row = uint16_t(dest_row + 80)) {
        const uint16_t src_row = uint16_t(s.off + r * s.w * f);
        PlaneCursor c(dest_row, unsigned(left));
        for (unsigned j = 0; j < cols; ++j, c.step()) {
            const uint8_t p = mem_read8(s.seg, uint16_t(src_row + j * f));
            if (!p) continue;
            c.select();
            mem_write8(page, c.dest, p);
        }
    }
}

void scroll_strip(uint16_t row, uint16_t rows, uint16_t bytes, uint16_t seg) {
    if (rows == 0) return;
    const uint16_t page = module_word(gd::bl::draw_page_seg);
    port_out16(SEQ_INDEX, 0x0F02);
    port_out8(GC_INDEX, 0x05);
    port_out8(GC_DATA, uint8_t((port_in8(GC_DATA) & 0xFD) | 0x01));
    const uint16_t o = uint16_t(80 * row);
    const uint16_t edge = uint16_t(80 - bytes);
    // Each byte read loads the four latches; each byte written stores them.
    auto copy = [](uint16_t from_seg, uint16_t from, uint16_t to_seg, uint16_t to) {
        mem_read8(from_seg, from);
        mem_write8(to_seg, to, 0);
    };
    for (unsigned i = 0; i < rows; ++i) {
        const uint16_t line = uint16_t(o + 80 * i);
        for (unsigned k = 0; k < bytes; ++k) copy(seg, uint16_t(line + k), page, uint16_t(line + edge + k));
    }
    const unsigned band = 80u * rows;
    for (unsigned n = 0; n < band; ++n) copy(seg, uint16_t(o + bytes + n), seg, uint16_t(o + n));
    for (unsigned i = 0; i < rows; ++i) {
        const uint16_t at = uint16_t(o + 80 * i + edge);
        for (unsigned k = 0; k < bytes; ++k) copy(page, uint16_t(at + k), seg, uint16_t(at + k));
    }
}

void scale_sprite_to_buffer(uint16_t w_out, uint16_t h_out, uint32_t rec, uint32_t dest) {
    if (w_out == 0 || h_out == 0) return;
    const Sprite s = read_sprite(rec);
    for (uint32_t r = 0; r < h_out; ++r) {
        const uint32_t src_row = (uint32_t(s.h) * r) / h_out * s.w;
        for (uint32_t j = 0; j < w_out; ++j) {
            const uint16_t from = uint16_t(s.off + src_row + (uint32_t(s.w) * j) / w_out);
            mem_write8(far_seg(dest), uint16_t(far_off(dest) + r * w_out + j), mem_read8(s.seg, from));
        }
    }
}

namespace {

using recomp::arg;

inline uint32_t far_arg(const CpuState* cpu, int n) { return arg(cpu, n) | uint32_t(arg(cpu, n + 1)) << 16; }

}  // namespace

void blit_sprite(CpuState* cpu) {
    draw_sprite_clipped(arg(cpu, 0), arg(cpu, 1), far_arg(cpu, 2), false);
    recomp::retf(cpu);
}

void blit_sprite_mono(CpuState* cpu) {
    draw_sprite_clipped(arg(cpu, 0), arg(cpu, 1), far_arg(cpu, 2), true);
    recomp::retf(cpu);
}

void blit_sprite_opaque(CpuState* cpu) {
    draw_sprite_opaque(arg(cpu, 0), arg(cpu, 1), far_arg(cpu, 2));
    recomp::retf(cpu);
}

void blit_glyph16(CpuState* cpu) {
    draw_glyph16(arg(cpu, 0), arg(cpu, 1), arg(cpu, 2), far_arg(cpu, 3));
    recomp::retf(cpu);
}

void blit_glyph8x16(CpuState* cpu) {
    const uint16_t x = arg(cpu, 0), y = arg(cpu, 1);
    uint16_t skip_top;
    int rows;
    if (clip_glyph_rows(y, skip_top, rows))
        draw_glyph8(module_word(gd::bl::draw_page_seg), uint16_t(80 * uint16_t(y + skip_top) + (x >> 2)), x,
                    arg(cpu, 2), far_arg(cpu, 3), skip_top, rows);
    recomp::retf(cpu);
}

void blit_glyph8x8(CpuState* cpu) {
    const uint16_t x = arg(cpu, 0), y = arg(cpu, 1);
    draw_glyph8(module_word(gd::bl::draw_page_seg), uint16_t(80 * y + (x >> 2)), x, arg(cpu, 2), far_arg(cpu, 3), 0, 8);
    recomp::retf(cpu);
}

void blit_sprite_shrunk(CpuState* cpu) {
    draw_sprite_shrunk(arg(cpu, 0), arg(cpu, 1), arg(cpu, 2), far_arg(cpu, 3));
    recomp::retf(cpu);
}

void blit_show_page(CpuState* cpu) {
    const uint16_t crtc = mem_read16(BIOS_DATA_SEG, BIOS_CRTC_PORT_OFF);
    const uint16_t page = module_word(gd::bl::draw_page_seg);
    port_out16(crtc, uint16_t(0x0C | (((page >> 8) << 4) & 0xFF) << 8));
    recomp::retf(cpu);
}

void blit_scroll_strip(CpuState* cpu) {
    scroll_strip(arg(cpu, 0), arg(cpu, 1), arg(cpu, 2), arg(cpu, 3));
    recomp::retf(cpu);
}

void blit_scale_sprite(CpuState* cpu) {
    scale_sprite_to_buffer(arg(cpu, 0), arg(cpu, 1), far_arg(cpu, 2), far_arg(cpu, 4));
    recomp::retf(cpu);
}

void set_mode_y(CpuState* cpu) {
    vga_mode_y_init(&vga_state);
    recomp::retf(cpu);
}

void register_mode_natives() {
    far_register_native(native::set_mode_y.seg, native::set_mode_y.off, set_mode_y, "set_mode_y");
}

void register_blit_natives() {
    static constexpr struct {
        uint16_t off;
        GuestRoutine routine;
        const char* name;
    } natives[] = {
        {native::blit_sprite.off, blit_sprite, "blit_sprite"},
        {native::blit_sprite_mono.off, blit_sprite_mono, "blit_sprite_mono"},
        {native::blit_sprite_opaque.off, blit_sprite_opaque, "blit_sprite_opaque"},
        {native::blit_glyph16.off, blit_glyph16, "blit_glyph16"},
        {native::blit_glyph8x16.off, blit_glyph8x16, "blit_glyph8x16"},
        {native::blit_glyph8x8.off, blit_glyph8x8, "blit_glyph8x8"},
        {native::blit_sprite_shrunk.off, blit_sprite_shrunk, "blit_sprite_shrunk"},
        {native::blit_show_page.off, blit_show_page, "blit_show_page"},
        {native::blit_scroll_strip.off, blit_scroll_strip, "blit_scroll_strip"},
        {native::blit_scale_sprite.off, blit_scale_sprite, "blit_scale_sprite"},
    };
    for (const auto& n : natives) far_register_native(gd::BLITTER_REL, n.off, n.routine, n.name);
}
