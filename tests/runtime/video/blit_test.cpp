// The native blitters against pictures computed here from the sprite and
// glyph bytes they draw: every plane byte of video memory is compared, so
// a pixel in the wrong place or a stray write shows up. And the mode-Y
// set-up native.
#include "runtime/video/blit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "image/game_data.h"
#include "runtime/pc/ports.h"
#include "runtime/video/vga.h"
#include "support/e2e.h"
#include "support/machine.h"

namespace {

// The segments are 0x1000 paragraphs (64 KiB) apart, so offsets that wrap inside DATA_SEG cannot
// run into the scaler's buffer.
constexpr uint16_t DATA_SEG = 0x3000;    // sprite records, pixels and glyphs
constexpr uint16_t RECORD = 0x0010;      // SpriteRecord
constexpr uint16_t PIXELS = 0x0100;      // its pixels
constexpr uint16_t GLYPH = 0x8000;       // glyph bytes
constexpr uint16_t BUFFER_SEG = 0x4000;  // linear buffer of the scaler
// Not zero, so that a pixel painted with colour 0 can be told from a transparent one that was left
// alone.
constexpr uint8_t BACKGROUND = 0xEE;

// Offsets of the entries inside the blitter module. call_guest() combines them with the
// load-relative segment, far_lookup() with the absolute one from bl_seg().
enum Entry : uint16_t {
    SPRITE = 0x002D,
    MONO = 0x01A7,
    OPAQUE = 0x030D,
    GLYPH16 = 0x0390,
    GLYPH8X16 = 0x0466,
    GLYPH8X8 = 0x056C,
    SHRUNK = 0x061C,
    SHOW_PAGE = 0x070C,
    SCROLL = 0x0721,
    SCALE = 0x07AE,
};

// Absolute segment of the module, needed for memory accesses and far_lookup(). call_guest() is
// given gd::BLITTER_REL without load_segment.
uint16_t bl_seg() { return uint16_t(load_segment + gd::BLITTER_REL); }

// Video memory as it should be after a call: starts as a copy of the planes.
struct Picture {
    // The four planes one after another, 65,536 bytes each, so plane p starts at p * 65536.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(sizeof vga_state.planes);
    explicit Picture(const VgaState& v = vga_state) { take(v); }
    // Starts again from a copy of the planes.
    void take(const VgaState& v = vga_state) { std::memcpy(bytes.data(), &v.planes[0][0], bytes.size()); }
    void set(uint16_t page, int x, int y, uint8_t c) {
        // Mode Y puts column x in plane x & 3, 80 bytes to a row. Page 0xA400, x 5, y 7 gives
        // 0x4000 + 560 + 1 = 16945 in plane 1. A column past 319 falls into the next row's bytes,
        // and the cast wraps at the end of the plane.
        const uint16_t o = uint16_t((page - 0xA000) * 16 + 80 * y + (x >> 2));
        bytes[size_t(x & 3) * 65536 + o] = c;
    }
    uint8_t get(uint16_t page, int x, int y) const {
        const uint16_t o = uint16_t((page - 0xA000) * 16 + 80 * y + (x >> 2));
        return bytes[size_t(x & 3) * 65536 + o];
    }
};

// Where the first difference lies, or "" when the planes match. A plane
// is compared whole first: byte by byte, the thousands of calls of the
// tests below took most of a minute in the sanitizer build.
std::string difference(const Picture& want) {
    for (int p = 0; p < 4; ++p) {
        if (std::memcmp(vga_state.planes[p], want.bytes.data() + size_t(p) * 65536, 65536) == 0) continue;
        for (int o = 0; o < 65536; ++o)
            if (vga_state.planes[p][o] != want.bytes[size_t(p) * 65536 + o]) {
                // Pages are 0x4000 bytes apart, so the mask drops the page and the rest undoes
                // Picture::set(): offset 16945 in plane 1 leaves 561, which is row 7 and x = 1 * 4
                // + 1 = 5.
                const int in_page = o & 0x3FFF;
                return "plane " + std::to_string(p) + " offset " + std::to_string(o) + " (page row " +
                       std::to_string(in_page / 80) + ", x " + std::to_string((in_page % 80) * 4 + p) + "): got " +
                       std::to_string(vga_state.planes[p][o]) + ", want " +
                       std::to_string(want.bytes[size_t(p) * 65536 + o]);
            }
    }
    return "";
}

// Pixels row by row, without padding, in the order the guest record points to. The value 0 is
// transparent except for the opaque blitter.
struct Sprite {
    int w, h;
    std::vector<uint8_t> px;
    uint8_t at(int x, int y) const { return px[size_t(y) * w + x]; }
};

Sprite random_sprite(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    Sprite s{w, h, std::vector<uint8_t>(size_t(w) * h)};
    // About a quarter of the pixels are transparent and the rest lie in 1..255. The generator's
    // sequence is fixed by the C++ standard, so a seed gives the same sprite on any platform.
    for (auto& p : s.px) p = (rng() % 4 == 0) ? 0 : uint8_t(1 + rng() % 255);
    return s;
}

// The common path of the tests: load() or load_glyph() puts the source into guest memory, a
// Picture copies the planes and receives the expected pixels, call() runs the native, and
// difference() compares the two. Several tests call SetUp() again inside a loop to start a case
// from a clean background, then repeat their loads and settings.
class Blitters : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        vga_mode_y_init(&vga_state);
        for (auto& plane : vga_state.planes) std::memset(plane, BACKGROUND, sizeof plane);
        register_blit_natives();
        set_page(0xA000);
        set_clip(0, 320, 0, 200);
        set_flash(0);
    }
    // The page, the clip window and the flash value are variables in the module's own segment. The
    // natives read them there, so they are set by guest writes and not passed as arguments.
    void set_page(uint16_t seg) { mem_write16(bl_seg(), gd::bl::draw_page_seg, seg); }
    // The window is half open: x0 and y0 are inside, x1 and y1 are the first column and row
    // outside. Negative bounds are stored as two's complement words.
    void set_clip(int x0, int x1, int y0, int y1) {
        mem_write16(bl_seg(), gd::bl::clip_x0, uint16_t(x0));
        mem_write16(bl_seg(), gd::bl::clip_x1, uint16_t(x1));
        mem_write16(bl_seg(), gd::bl::clip_y0, uint16_t(y0));
        mem_write16(bl_seg(), gd::bl::clip_y1, uint16_t(y1));
    }
    void set_flash(uint8_t v) { mem_write8(bl_seg(), gd::bl::sprite_flash, v); }
    // Fills the record with the size and a far pointer to the pixels, offset and segment in
    // separate words. Pixel addresses wrap at 64 KiB, like the guest's own.
    void load(const Sprite& s) {
        mem_write16(DATA_SEG, RECORD + gd::sprite_rec::width, uint16_t(s.w));
        mem_write16(DATA_SEG, RECORD + gd::sprite_rec::height, uint16_t(s.h));
        mem_write16(DATA_SEG, RECORD + gd::sprite_rec::pixels_off, PIXELS);
        mem_write16(DATA_SEG, RECORD + gd::sprite_rec::pixels_seg, DATA_SEG);
        for (size_t i = 0; i < s.px.size(); ++i) mem_write8(DATA_SEG, uint16_t(PIXELS + i), s.px[i]);
    }
    void load_glyph(const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) mem_write8(DATA_SEG, uint16_t(GLYPH + i), bytes[i]);
    }
    // Calls a native of the module; every native leaves the registers as
    // they were and removes only its return address.
    void call(Entry e, std::initializer_list<uint16_t> args) {
        push_args(&cpu, args);
        // Distinct values, so that a register which is changed or swapped with another shows up in
        // the comparison below.
        cpu.AX = 0xA1A1, cpu.BX = 0xB2B2, cpu.CX = 0xC3C3, cpu.DX = 0xD4D4, cpu.SI = 0x5151, cpu.DI = 0xD1D1;
        cpu.BP = 0xB0B0, cpu.CF = 1, cpu.ZF = 0;
        // Copied after the arguments are pushed. SP matches afterwards only if the native removes
        // the return address and leaves the arguments to the caller.
        const CpuState before = cpu;
        // Also taken after the push, so the argument words are not counted. Only the 4 bytes of
        // the far return address have to come off.
        const uint32_t writes = guest_write_count;
        call_guest(&cpu, gd::BLITTER_REL, e);
        guest_writes = guest_write_count - writes - 4;  // less the return address
        EXPECT_EQ(0, std::memcmp(&before, &cpu, sizeof cpu)) << "registers changed by native " << std::hex << e;
        // The caller drops its arguments, one word each, so repeated calls do not creep down the
        // stack.
        cpu.SP = uint16_t(cpu.SP + 2 * args.size());
    }
    // Coordinates go over as words: -3 becomes 0xFFFD. The record follows as a far pointer, offset
    // first.
    void sprite_call(Entry e, int x, int y) { call(e, {uint16_t(x), uint16_t(y), RECORD, DATA_SEG}); }
    uint32_t guest_writes = 0;  // bytes the last native wrote
};

TEST_F(Blitters, RegisteredAtTheModuleEntries) {
    const struct {
        Entry e;
        const char* name;
    } table[] = {{SPRITE, "blit_sprite"},        {MONO, "blit_sprite_mono"},    {OPAQUE, "blit_sprite_opaque"},
                 {GLYPH16, "blit_glyph16"},      {GLYPH8X16, "blit_glyph8x16"}, {GLYPH8X8, "blit_glyph8x8"},
                 {SHRUNK, "blit_sprite_shrunk"}, {SHOW_PAGE, "blit_show_page"}, {SCROLL, "blit_scroll_strip"},
                 {SCALE, "blit_scale_sprite"}};
    for (const auto& t : table) {
        const FarEntry* e = far_lookup(bl_seg(), t.e);
        // Stops the test on a null entry, since the next checks read through the pointer.
        ASSERT_NE(e, nullptr) << t.name;
        EXPECT_STREQ(e->name, t.name);
        EXPECT_EQ(e->flags, 0u);
    }
}

TEST_F(Blitters, SpriteIsCentredAndClippedOnEverySide) {
    const Sprite wide = random_sprite(16, 10, 1), odd = random_sprite(7, 3, 2);
    struct Case {
        const char* what;
        const Sprite* s;
        int x, y, x0, x1, y0, y1;
    } cases[] = {
        {"inside the default window", &wide, 8, 5, 0, 320, 0, 200},
        {"first column left of x0", &wide, 7, 5, 0, 320, 0, 200},
        {"right edge at 321", &wide, 313, 100, 0, 320, 0, 200},
        {"two rows above y0", &wide, 60, 3, 0, 320, 0, 200},
        {"three rows below y1", &wide, 60, 198, 0, 320, 0, 200},
        {"odd width at x = 100", &odd, 100, 100, 0, 320, 0, 200},
        {"window corner top-left", &wide, 43, 29, 40, 100, 30, 80},
        {"window corner bottom-right", &wide, 97, 78, 40, 100, 30, 80},
        {"negative x", &wide, -3, 50, 0, 320, 0, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores the background and the default clip window, so that no pixels or bounds carry
        // over from the previous case.
        SetUp();
        load(*c.s);
        set_clip(c.x0, c.x1, c.y0, c.y1);
        Picture want;
        // The halves round down. A 16-pixel sprite at x 313 covers columns 305 to 320, so one
        // column falls outside a window ending at 320; a 7-pixel one at 100 covers 97 to 103.
        const int left = c.x - c.s->w / 2, top = c.y - c.s->h / 2;
        int last_x = -1;
        uint32_t drawn = 0;
        // The same order as the blitter's, row by row from the left, so that last_x ends on the
        // column of the last opaque pixel inside the window.
        for (int py = 0; py < c.s->h; ++py)
            for (int px = 0; px < c.s->w; ++px) {
                const int X = left + px, Y = top + py;
                if (X < c.x0 || X >= c.x1 || Y < c.y0 || Y >= c.y1 || !c.s->at(px, py)) continue;
                want.set(0xA000, X, Y, c.s->at(px, py));
                last_x = X;
                ++drawn;
            }
        sprite_call(SPRITE, c.x, c.y);
        EXPECT_EQ(difference(want), "");
        EXPECT_EQ(guest_writes, drawn);  // every pixel counts as a guest write
        // The map mask is left at the last pixel's mask.
        EXPECT_EQ(vga_state.seq_index, 2);
        // The mask has the plane's bit in both nibbles: a last pixel in column 98 gives 0x11 << 2
        // = 0x44. The low nibble is the one that selects planes.
        EXPECT_EQ(vga_state.seq[2], uint8_t(0x11 << (last_x & 3)));
    }
    // The odd sprite's first column is 97.
    EXPECT_EQ(100 - 7 / 2, 97);
}

// Every sprite of a vak-testgame folder, in each colour mode, inside a
// clip window and across each of its edges and corners (the edges odd, so
// that the first drawn column falls in every plane): the planes against
// the picture computed from the sprite's pixels, the bytes counted as
// written and the map mask left at the last drawn pixel's.
TEST_F(Blitters, EverySpriteOfAGameFolderInsideAndAcrossTheWindowEdges) {
    TempDir tmp;
    ASSERT_TRUE(e2e::make_folder(tmp.file("game")));
    const e2e::GameData data = e2e::read_game_data(tmp.file("game"));
    ASSERT_TRUE(data.ok());
    const int x0 = 21, x1 = 299, y0 = 13, y1 = 187;
    const struct {
        Entry e;
        uint8_t flash;
    } modes[] = {{SPRITE, 0}, {SPRITE, 100}, {SPRITE, 0x5A}, {MONO, 0x37}};
    // Counted so that the test cannot pass on a folder whose sprites draw nothing or do not cross
    // an edge.
    long drawn_in_all = 0, clipped = 0;
    Picture want;
    for (size_t n = 0; n < data.sprites.size(); ++n) {
        const e2e::Sprite& g = data.sprites[n];
        const Sprite s{g.w, g.h, g.px};
        load(s);
        set_clip(x0, x1, y0, y1);
        // Moves the centre by 0 to 3 pixels from sprite to sprite, which changes the plane the
        // first column falls in. Three columns, three rows and four colour modes make 36 calls a
        // sprite.
        const int k = int(n % 4);
        for (int cx : {x0 + k, (x0 + x1) / 2 + k, x1 - k})
            for (int cy : {y0 + k, (y0 + y1) / 2, y1 - k})
                for (const auto& m : modes) {
                    SCOPED_TRACE("sprite " + std::to_string(n) + " (" + std::to_string(s.w) + " x " +
                                 std::to_string(s.h) + ") at " + std::to_string(cx) + "," + std::to_string(cy) +
                                 " entry " + std::to_string(m.e) + " flash " + std::to_string(m.flash));
                    set_flash(m.flash);
                    // A known value, because a call that draws no opaque pixel must leave the mask
                    // as it was; the expected mask starts from the same 0x0F.
                    vga_state.seq[2] = 0x0F;
                    // The planes are not cleared between calls, so the picture starts again from
                    // what the earlier sprites left. Reusing one Picture avoids allocating 256 KiB
                    // for each call.
                    want.take();
                    const int left = cx - s.w / 2, top = cy - s.h / 2;
                    uint32_t drawn = 0;
                    uint8_t mask = 0x0F;
                    // Bounds clamped to the window give the overlap. When sprite and window do not
                    // meet, the loop body does not run and nothing is expected.
                    for (int y = std::max(top, y0); y < std::min(top + s.h, y1); ++y)
                        for (int x = std::max(left, x0); x < std::min(left + s.w, x1); ++x) {
                            const uint8_t p = s.at(x - left, y - top);
                            if (!p) continue;
                            // The mono entry paints the flash value itself. For the other entry 0
                            // means the sprite's own colours, 100 means colour 1, and another
                            // value keeps bits 0x44 of the pixel: 0x47 becomes 0x44.
                            const uint8_t c = m.e == MONO      ? m.flash
                                              : m.flash == 0   ? p
                                              : m.flash == 100 ? 1
                                                               : uint8_t(p & 0x44);
                            want.set(0xA000, x, y, c);
                            ++drawn;
                            mask = uint8_t(0x11 << (x & 3));
                        }
                    const uint32_t vga_writes = vga_write_count;
                    sprite_call(m.e, cx, cy);
                    ASSERT_EQ(difference(want), "");
                    ASSERT_EQ(guest_writes, drawn);
                    ASSERT_EQ(vga_write_count - vga_writes, drawn);
                    ASSERT_EQ(vga_state.seq[2], mask);
                    drawn_in_all += drawn;
                    // Adds 1 when the sprite sticks out on at least one side. The comparisons are
                    // joined by ||, so a corner counts once.
                    clipped += left < x0 || top < y0 || left + s.w > x1 || top + s.h > y1;
                }
    }
    EXPECT_GT(drawn_in_all, 0);
    EXPECT_GT(clipped, 0);
}

// What the byte-by-byte walk does on the machine as it is: for every
// opaque pixel, the map mask through the port and the colour through the
// window. The blitter draws planes directly only where that gives the same.
void byte_walk(const Sprite& s, uint16_t page, uint16_t src_seg, uint16_t src_off, int cx, int cy, int x0, int x1,
               int y0, int y1) {
    const int left = cx - s.w / 2, top = cy - s.h / 2;
    // Returns before the first port write. A sprite wholly outside must not even select the map
    // mask register.
    if (std::max(left, x0) >= std::min(left + s.w, x1) || std::max(top, y0) >= std::min(top + s.h, y1)) return;
    // Selects sequencer register 2 once; the loop then changes just its data port.
    port_out8(0x3C4, 0x02);
    for (int y = std::max(top, y0); y < std::min(top + s.h, y1); ++y)
        for (int x = std::max(left, x0); x < std::min(left + s.w, x1); ++x) {
            // The pixel is read through guest memory on purpose: if the source lies in the VGA
            // window, the read also loads the latches. The offset wraps inside the source segment.
            const uint8_t p = mem_read8(src_seg, uint16_t(src_off + (y - top) * s.w + (x - left)));
            if (!p) continue;
            port_out8(0x3C5, uint8_t(0x11 << (x & 3)));
            // The address may leave the window. On page 0xAC00, row 205 starts at 80 * 205 =
            // 16400, past the 16,384 bytes up to B0000, and so goes to plain RAM.
            mem_write8(page, uint16_t(80 * y + (x >> 2)), p);
        }
}

// States in which a pixel written through the window does not simply land
// in its plane, or the walk's reads have effects: the machine after the
// blitter against the machine after the byte-by-byte walk (planes, latches,
// registers, guest memory outside the stack, bytes written).
TEST_F(Blitters, SpriteFollowsTheByteWalkWherePlanesCannotBeWrittenDirectly) {
    // The wide sprite is 700 pixels, more than two screen rows, so its rows overlap in the planes
    // and the order of the writes decides the result.
    const Sprite small = random_sprite(23, 17, 13), wide = random_sprite(700, 6, 14);
    struct Case {
        const char* what;
        const Sprite* sprite;
        // Values for graphics controller registers 5 (mode), 8 (bit mask), 1 (set/reset enable)
        // and 3 (rotation and logic function). In register 3, 0x18 selects XOR; in register 5,
        // 0x41 has write mode 1 in its low two bits.
        uint8_t gr05, gr08, gr01, gr03;
        uint16_t page, src_seg, src_off;  // src_seg 0: the sprite's own pixels
        int cx, cy, x0, x1, y1;
    } cases[] = {
        {"write mode 1 left by a scroll", &small, 0x41, 0xFF, 0x00, 0x00, 0xA400, 0, 0, 70, 50, 0, 320, 200},
        {"bit mask", &small, 0x40, 0x0F, 0x00, 0x00, 0xA000, 0, 0, 71, 50, 0, 320, 200},
        {"set/reset enabled", &small, 0x40, 0xFF, 0x05, 0x00, 0xA000, 0, 0, 72, 50, 0, 320, 200},
        {"XOR with the latches", &small, 0x40, 0xFF, 0x00, 0x18, 0xA000, 0, 0, 73, 50, 0, 320, 200},
        {"pixels in video memory", &small, 0x40, 0xFF, 0x00, 0x00, 0xA000, 0xA000, 0xC123, 70, 50, 0, 320, 200},
        {"rows past the window's end", &small, 0x40, 0xFF, 0x00, 0x00, 0xAC00, 0, 0, 150, 204, 0, 320, 400},
        {"pixels straddling the window's start", &small, 0x40, 0xFF, 0x00, 0x00, 0xA000, 0x9FFF, 0x0002, 70, 50, 0, 320,
         200},
        // Plain writes: planes written directly, rows that overlap included.
        {"a window wider than the screen", &wide, 0x40, 0xFF, 0x00, 0x00, 0xA000, 0, 0, 250, 40, -90, 610, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const Sprite& s = *c.sprite;
        // A pattern that differs between planes and neighbouring bytes, so that a result built
        // from latches or from a wrong plane is visible. A flat background would hide it.
        for (int p = 0; p < 4; ++p)
            for (int o = 0; o < 65536; ++o) vga_state.planes[p][o] = uint8_t(o * 7 + p * 61);
        load(s);
        const uint16_t src_seg = c.src_seg ? c.src_seg : DATA_SEG, src_off = c.src_seg ? c.src_off : PIXELS;
        // Repeats the pixels at the chosen source, which may lie in video memory. This has to come
        // before the graphics registers are changed below, as those would alter what such writes
        // store.
        for (size_t i = 0; i < s.px.size(); ++i) mem_write8(src_seg, uint16_t(src_off + i), s.px[i]);
        mem_write16(DATA_SEG, RECORD + gd::sprite_rec::pixels_off, src_off);
        mem_write16(DATA_SEG, RECORD + gd::sprite_rec::pixels_seg, src_seg);
        set_page(c.page);
        set_clip(c.x0, c.x1, 0, c.y1);
        // Indexed by register number. With set/reset 0x0A and enable 0x05, planes 0 and 2 take
        // their own set/reset bits, both 0, while planes 1 and 3 take the pixel.
        const uint8_t gc[9] = {0x0A, c.gr01, 0x00, c.gr03, 0x00, c.gr05, 0x05, 0x0F, c.gr08};
        std::memcpy(vga_state.gc, gc, sizeof gc);
        // Four different values, so that write mode 1, the bit mask and XOR give results that
        // depend on the right latch.
        const uint8_t latches[4] = {0x3C, 0xC3, 0x5A, 0xA5};
        std::memcpy(vga_state.latch, latches, sizeof latches);

        // The snapshots are taken once everything is set up. The walk and the blitter both start
        // from this state.
        const VgaState vga_before = vga_state;
        const std::vector<uint8_t> mem_before(guest_mem, guest_mem + GUEST_MEM_SIZE);
        const uint32_t writes_before = guest_write_count, vga_writes_before = vga_write_count;
        byte_walk(s, c.page, src_seg, src_off, c.cx, c.cy, c.x0, c.x1, 0, c.y1);
        const VgaState vga_walked = vga_state;
        const std::vector<uint8_t> mem_walked(guest_mem, guest_mem + GUEST_MEM_SIZE);
        const uint32_t writes = guest_write_count - writes_before, vga_writes = vga_write_count - vga_writes_before;
        // Guards against a case in which the walk draws nothing and the comparison would prove
        // nothing.
        ASSERT_GT(writes, 0u);

        // Puts the planes, registers, latches and guest memory back. The two write counters are
        // not restored, which is why the blitter's share is measured from a fresh starting value.
        vga_state = vga_before;
        std::memcpy(guest_mem, mem_before.data(), GUEST_MEM_SIZE);
        const uint32_t vga_writes_at = vga_write_count;
        sprite_call(SPRITE, c.cx, c.cy);
        EXPECT_EQ(difference(Picture(vga_walked)), "");
        EXPECT_EQ(std::memcmp(vga_state.latch, vga_walked.latch, 4), 0);
        EXPECT_EQ(std::memcmp(vga_state.seq, vga_walked.seq, sizeof vga_state.seq), 0);
        EXPECT_EQ(std::memcmp(vga_state.gc, vga_walked.gc, sizeof vga_state.gc), 0);
        EXPECT_EQ(vga_state.seq_index, vga_walked.seq_index);
        // The stack segment is left out, since the call pushes arguments and a return address
        // there and the walk does not. The subtraction below is unsigned: an address under the
        // stack wraps to a huge value and is compared too.
        const uint32_t stack = linear(cpu.SS, 0);
        for (uint32_t a = 0; a < GUEST_MEM_SIZE; ++a)
            if (a - stack >= 0x10000u) {
                ASSERT_EQ(guest_mem[a], mem_walked[a]) << "guest byte " << std::hex << a;
            }
        EXPECT_EQ(guest_writes, writes);
        EXPECT_EQ(vga_write_count - vga_writes_at, vga_writes);
    }
}

TEST_F(Blitters, SpriteOutsideTheWindowDrawsNothingAndTouchesNoPort) {
    const Sprite s = random_sprite(16, 10, 3);
    load(s);
    set_clip(40, 100, 30, 80);
    // Index 0 shows up any selection of the map mask, as that would leave 2 here.
    vga_state.seq_index = 0;
    // These lie close to the edges as well as far off. At x 108 the 16-pixel sprite starts in
    // column 100, the first one outside; at y 85 the 10-row sprite starts in row 80, likewise
    // outside.
    const int outside[][2] = {{31, 50}, {108, 50}, {60, 24}, {60, 85}, {400, 50}, {60, -40}};
    for (const auto& at : outside) {
        Picture want;
        sprite_call(SPRITE, at[0], at[1]);
        sprite_call(MONO, at[0], at[1]);
        EXPECT_EQ(difference(want), "") << at[0] << "," << at[1];
        EXPECT_EQ(vga_state.seq_index, 0);
    }
}

TEST_F(Blitters, SpriteFlashColourModes) {
    Sprite s = random_sprite(12, 6, 4);
    // The first three pixels of the top row land in columns 50, 51 and 52 of row 40, where they
    // are checked by hand: one that loses its bits under 0x44, one that keeps them, and one that
    // is transparent.
    s.px[0] = 0x23, s.px[1] = 0x47, s.px[2] = 0;
    load(s);
    for (bool mono : {false, true})
        for (uint8_t flash : {0, 100, 1, 0x44, 0xC3}) {
            SCOPED_TRACE(std::string(mono ? "mono" : "sprite") + " flash " + std::to_string(flash));
            SetUp();
            load(s);
            set_flash(flash);
            Picture want;
            for (int y = 0; y < s.h; ++y)
                for (int x = 0; x < s.w; ++x) {
                    const uint8_t p = s.at(x, y);
                    if (!p) continue;
                    // In mono mode a flash of 0 is a real colour and paints 0, whereas for the
                    // plain sprite 0 turns the effect off.
                    uint8_t c = mono ? flash : flash == 0 ? p : flash == 100 ? 1 : uint8_t(p & 0x44);
                    want.set(0xA000, 50 + x, 40 + y, c);
                }
            sprite_call(mono ? MONO : SPRITE, 56, 43);
            EXPECT_EQ(difference(want), "");
            if (!mono && flash == 1) {
                EXPECT_EQ(vga_state.planes[50 & 3][80 * 40 + 50 / 4], 0x00);  // 23h: drawn as 0
                EXPECT_EQ(vga_state.planes[51 & 3][80 * 40 + 51 / 4], 0x44);  // 47h
            }
            EXPECT_EQ(vga_state.planes[52 & 3][80 * 40 + 52 / 4], BACKGROUND);  // transparent
        }
}

TEST_F(Blitters, OpaqueSpriteCopiesEveryPixelWithoutClipping) {
    const Sprite s = random_sprite(16, 5, 5);
    load(s);
    set_clip(100, 120, 100, 120);  // ignored
    // This entry takes the top-left corner, not the centre. At x 314 the sprite's columns 6 to 15
    // pass the right edge, and Picture::set() puts them at the start of the next row.
    for (int x : {5, 314}) {
        SCOPED_TRACE(x);
        Picture want;
        for (int y = 0; y < s.h; ++y)
            for (int i = 0; i < s.w; ++i) want.set(0xA400, x + i, 7 + y, s.at(i, y));
        set_page(0xA400);
        sprite_call(OPAQUE, x, 7);
        EXPECT_EQ(difference(want), "");
    }
    // Past column 319 the pixels run on into the next row's bytes.
    EXPECT_EQ(vga_state.planes[0][0x4000 + 80 * 8], s.at(6, 0));

    // A width of 0 with five rows must leave the planes untouched.
    load(Sprite{0, 5, {}});
    Picture unchanged;
    sprite_call(OPAQUE, 5, 7);
    EXPECT_EQ(difference(unchanged), "");
}

// A row wider than the screen runs on into the rows below, and the next
// row overwrites it: the picture is that of pixel 320 * y + x of the page
// segment, the last write winning, whatever the size.
TEST_F(Blitters, OpaqueSpriteWiderThanTheScreenRunsOnIntoTheNextRows) {
    const Sprite s = random_sprite(700, 4, 7);
    load(s);
    set_page(0xA000);
    const int left = 10, top = 5;
    Picture want;
    for (int r = 0; r < s.h; ++r)
        for (int i = 0; i < s.w; ++i) {
            // Row 0 starts at pixel 320 * 5 + 10 = 1610, so its pixel 310 is number 1920, column 0
            // of row 6. Row 1 starts 320 pixels after row 0 and overwrites its last 380, so the
            // rows have to be set in order.
            const int at = 320 * (top + r) + left + i;
            want.set(0xA000, at % 320, at / 320, s.at(i, r));
        }
    sprite_call(OPAQUE, left, top);
    EXPECT_EQ(difference(want), "");
}

// A damaged record (65,535 x 65,535) draws in bounded work: each blitter
// visits only what lands in the clip window or in the page segment.
TEST_F(Blitters, HugeSpriteRecordsVisitOnlyTheVisiblePart) {
    // Just the record matters here. The size is written over it afterwards, because a Sprite of
    // 65,535 x 65,535 would need over 4 GB of pixels.
    load(Sprite{0, 0, {}});
    mem_write16(DATA_SEG, RECORD + gd::sprite_rec::width, 0xFFFF);
    mem_write16(DATA_SEG, RECORD + gd::sprite_rec::height, 0xFFFF);
    const struct {
        Entry e;
        int x, y;
        // Upper bound on bytes written: the window's 64,000 pixels for the clipped entries, twice
        // the four planes' 262,144 bytes for the opaque one.
        uint32_t most_writes;
    } cases[] = {
        {SPRITE, 160, 100, 320 * 200}, {MONO, -300, 5000, 320 * 200},        {SPRITE, 32000, -32000, 320 * 200},
        {OPAQUE, 0, 0, 2 * 4 * 65536}, {OPAQUE, -20000, -30, 2 * 4 * 65536},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.e) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
        sprite_call(c.e, c.x, c.y);
        EXPECT_LE(guest_writes, c.most_writes);
    }
}

std::vector<uint8_t> glyph_bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> g(n);
    for (auto& b : g) b = uint8_t(rng());
    return g;
}

TEST_F(Blitters, GlyphRowsClipUnsignedAgainstTheWindowRows) {
    const auto g16 = glyph_bytes(32, 6), g8 = glyph_bytes(16, 7);
    // The two G8 kinds share the entry GLYPH8X16 and differ in the high byte of the colour
    // argument.
    enum Kind { G16, G8_OPAQUE, G8_CLEAR };
    struct Case {
        // At y 37 with a window from row 40, glyph rows 3 to 15 remain; at y 185, row 15 would
        // land on 200 and is dropped. The last case has y0 above y1 and draws nothing.
        int y, y0, y1, first, last;  // glyph rows drawn, first..last-1
    } cases[] = {
        {20, 0, 200, 0, 16}, {37, 40, 200, 3, 16}, {20, 40, 200, 0, 0},  {150, 0, 160, 0, 10},
        {40, 40, 56, 0, 16}, {184, 0, 200, 0, 16}, {185, 0, 200, 0, 15}, {24, 40, 30, 0, 0},
    };
    for (Kind kind : {G16, G8_OPAQUE, G8_CLEAR})
        for (const Case& c : cases) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " y " + std::to_string(c.y) + " window " +
                         std::to_string(c.y0) + ".." + std::to_string(c.y1));
            SetUp();
            set_clip(0, 320, c.y0, c.y1);
            // Not a multiple of 4: the glyph starts in plane 1 and is spread over partly covered
            // bytes at both ends.
            const int x = 61;
            // The low byte is the colour. For the 8-pixel glyphs a high byte of 1 also paints the
            // clear bits with 0, and 0 leaves them alone; the 16-pixel glyph leaves them alone
            // even with a high byte of 1.
            const uint16_t colour = kind == G8_OPAQUE ? 0x010F : kind == G8_CLEAR ? 0x000F : 0x0123;
            Picture want;
            for (int r = c.first; r < c.last; ++r) {
                if (kind == G16) {
                    // Two bytes a row, leftmost pixel in the top bit: column 9 is bit 6 of the
                    // row's second byte.
                    for (int col = 0; col < 16; ++col)
                        if (g16[2 * r + col / 8] >> (7 - col % 8) & 1) want.set(0xA000, x + col, c.y + r, 0x23);
                } else {
                    for (int col = 0; col < 8; ++col) {
                        const bool set = g8[r] >> (7 - col) & 1;
                        if (set)
                            want.set(0xA000, x + col, c.y + r, 0x0F);
                        else if (kind == G8_OPAQUE)
                            want.set(0xA000, x + col, c.y + r, 0x00);
                    }
                }
            }
            load_glyph(kind == G16 ? g16 : g8);
            call(kind == G16 ? GLYPH16 : GLYPH8X16, {uint16_t(x), uint16_t(c.y), colour, GLYPH, DATA_SEG});
            EXPECT_EQ(difference(want), "");
        }
}

TEST_F(Blitters, SmallGlyphIsNeverClipped) {
    const auto g = glyph_bytes(8, 8);
    load_glyph(g);
    set_clip(0, 320, 100, 150);
    for (uint16_t colour : {0x010F, 0x000F}) {
        SCOPED_TRACE(colour);
        SetUp();
        load_glyph(g);
        // The glyph's rows 146 to 153 cross the window's end at 150, yet the picture expects all
        // eight. The window is set again here because SetUp() has just put back the default.
        set_clip(0, 320, 100, 150);
        Picture want;
        for (int r = 0; r < 8; ++r)
            for (int col = 0; col < 8; ++col) {
                if (g[r] >> (7 - col) & 1)
                    want.set(0xA000, 250 + col, 146 + r, 0x0F);
                else if (colour >= 0x100)
                    want.set(0xA000, 250 + col, 146 + r, 0);
            }
        call(GLYPH8X8, {250, 146, colour, GLYPH, DATA_SEG});
        EXPECT_EQ(difference(want), "");
    }
}

TEST_F(Blitters, ShrunkSpriteTakesEveryFactorthPixel) {
    const Sprite s = random_sprite(30, 20, 9);
    load(s);
    // The sprite lands in columns 95 to 104 and rows 47 to 52, wholly outside this window, so any
    // clipping would make it vanish.
    set_clip(200, 210, 0, 10);  // ignored
    set_flash(100);             // ignored
    Picture want;
    // 10 x 6 pixels from rows 0, 3, ..., 15 and columns 0, 3, ..., 27.
    for (int r = 0; r < 6; ++r)
        for (int j = 0; j < 10; ++j)
            if (s.at(3 * j, 3 * r)) want.set(0xA000, 100 - 5 + j, 50 - 3 + r, s.at(3 * j, 3 * r));
    call(SHRUNK, {100, 50, 0x0103, RECORD, DATA_SEG});  // only the low byte counts
    EXPECT_EQ(difference(want), "");

    // This and the next two calls must add nothing to the picture: a factor whose low byte is 0, a
    // width of 256 at factor 1, and a 2 x 2 sprite that factor 3 shrinks to 0 x 0.
    call(SHRUNK, {100, 50, 0x0100, RECORD, DATA_SEG});
    load(random_sprite(256, 2, 10));
    call(SHRUNK, {100, 120, 1, RECORD, DATA_SEG});
    load(random_sprite(2, 2, 11));
    call(SHRUNK, {100, 120, 3, RECORD, DATA_SEG});
    EXPECT_EQ(difference(want), "");
}

TEST_F(Blitters, ShowPageSetsTheStartAddressHighByte) {
    const struct {
        uint16_t page;
        uint8_t cr0c;
    } table[] = {{0xA000, 0x00}, {0xA400, 0x40}, {0xA800, 0x80}, {0xAC00, 0xC0}};
    for (const auto& t : table) {
        // Register 0x0D holds the low byte of the start address. The odd value shows that the
        // native leaves it alone.
        vga_state.crtc[0x0D] = 0x37;
        set_page(t.page);
        call(SHOW_PAGE, {});
        // The high byte of the page's offset in the window: (0xA400 - 0xA000) * 16 = 0x4000 gives
        // 0x40.
        EXPECT_EQ(vga_state.crtc[0x0C], t.cr0c);
        EXPECT_EQ(vga_state.crtc[0x0D], 0x37);
        EXPECT_EQ(vga_state.crtc_index, 0x0C);
    }
    // The CRTC port comes from the BIOS data area.
    mem_write16(0x0040, 0x0063, 0x03B4);
    set_page(0xA400);
    // Cleared first, so that the 0x40 below can come only from this call.
    vga_state.crtc[0x0C] = 0;
    call(SHOW_PAGE, {});
    EXPECT_EQ(vga_state.crtc[0x0C], 0x40);
}

TEST_F(Blitters, ScrollStripRotatesTheBandAndFeedsTheDrawPage) {
    auto source = [](int x, int y) { return uint8_t(x * 7 + y * 13); };
    // Offset 0x8000 in the planes is page 0xA800, the strip's page. The draw page stays at 0xA000
    // from SetUp().
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) vga_state.planes[x & 3][0x8000 + 80 * y + x / 4] = source(x, y);
    // The distance is given in bytes of a plane, and each holds one pixel of every fourth column,
    // so 5 bytes move the band by 20 pixels.
    const int row = 10, rows = 4, bytes = 5, shift = 4 * bytes;
    Picture want;
    for (int y = row; y < row + rows; ++y)
        for (int x = 0; x < 320; ++x) {
            // The band turns left: column 0 receives column 20, and column 300 receives column 0.
            // The last 20 columns, which hold the pixels that came round, also go to the same
            // place on the draw page.
            want.set(0xA800, x, y, source((x + shift) % 320, y));
            if (x >= 320 - shift) want.set(0xA000, x, y, source((x + shift) % 320, y));
        }
    // Write mode 2 with read mode 1 before: only the write mode changes.
    vga_state.gc[5] = 0x4A;
    call(SCROLL, {row, rows, bytes, 0xA800});
    EXPECT_EQ(difference(want), "");
    EXPECT_EQ(vga_state.seq[2], 0x0F);
    // 0x4A and 0x49 differ in the two write mode bits alone; 0x48, with read mode 1 in it, is
    // kept.
    EXPECT_EQ(vga_state.gc[5], 0x49);  // write mode 1 stays for the caller to undo

    // Sixteen calls of 5 bytes make a full turn of 80, counting the one above, so the band must be
    // back where it began. This works for a step that divides 80.
    for (int i = 1; i < 80 / bytes; ++i) call(SCROLL, {row, rows, bytes, 0xA800});
    for (int y = row; y < row + rows; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(vga_state.planes[x & 3][0x8000 + 80 * y + x / 4], source(x, y));

    Picture unchanged;
    // A strip of no rows must move nothing on either page.
    call(SCROLL, {row, 0, bytes, 0xA800});
    EXPECT_EQ(difference(unchanged), "");
}

TEST_F(Blitters, ScaleSpriteIsANearestNeighbourCopy) {
    const Sprite s = random_sprite(7, 4, 12);
    load(s);
    struct Case {
        int w_out, h_out;
    } cases[] = {{14, 8}, {7, 4}, {5, 3}, {1, 1}, {20, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w_out) + "x" + std::to_string(c.h_out));
        // Filled beyond the largest output, 20 x 9 = 180 bytes, so that the byte after the picture
        // reveals a write past its end.
        for (int i = 0; i < 512; ++i) mem_write8(BUFFER_SEG, uint16_t(0x10 + i), 0xCD);
        // The scaler works on guest memory alone; an index still at 0 afterwards shows that it did
        // not select the map mask.
        vga_state.seq_index = 0;
        call(SCALE, {uint16_t(c.w_out), uint16_t(c.h_out), RECORD, DATA_SEG, 0x10, BUFFER_SEG});
        for (int r = 0; r < c.h_out; ++r)
            for (int j = 0; j < c.w_out; ++j) {
                // The source pixel whose area holds the destination pixel's top-left corner.
                const int sy = r * s.h / c.h_out, sx = j * s.w / c.w_out;
                ASSERT_EQ(mem_read8(BUFFER_SEG, uint16_t(0x10 + r * c.w_out + j)), s.at(sx, sy)) << r << "," << j;
            }
        EXPECT_EQ(mem_read8(BUFFER_SEG, uint16_t(0x10 + c.w_out * c.h_out)), 0xCD);
        EXPECT_EQ(vga_state.seq_index, 0);
    }
    // Doubling: every source pixel becomes a 2 x 2 block.
    call(SCALE, {14, 8, RECORD, DATA_SEG, 0x10, BUFFER_SEG});
    // k runs over the block's four pixels, k / 2 being the row and k % 2 the column; 14 is the
    // width of the doubled picture.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x)
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(mem_read8(BUFFER_SEG, uint16_t(0x10 + (2 * y + k / 2) * 14 + 2 * x + k % 2)), s.at(x, y));

    // With a width or a height of 0 nothing may be written, and no division by the output size may
    // go wrong.
    for (int i = 0; i < 16; ++i) mem_write8(BUFFER_SEG, uint16_t(0x10 + i), 0xCD);
    call(SCALE, {0, 4, RECORD, DATA_SEG, 0x10, BUFFER_SEG});
    call(SCALE, {4, 0, RECORD, DATA_SEG, 0x10, BUFFER_SEG});
    EXPECT_EQ(mem_read8(BUFFER_SEG, 0x10), 0xCD);
}

using ModeNative = MachineTest;

// Runs on the plain machine, not on Blitters, whose SetUp() already enters mode Y and would make
// the last check pass without the native.
TEST_F(ModeNative, SetModeYKeepsRegistersAndReturnsFar) {
    register_mode_natives();
    // The lookup wants the absolute segment, while call_guest() below takes the load-relative
    // 0x04A4.
    const FarEntry* e = far_lookup(uint16_t(0x04A4 + load_segment), 0x00A2);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "set_mode_y");
    cpu.AX = 0x1111, cpu.BX = 0x2222, cpu.CX = 0x3333, cpu.DX = 0x4444, cpu.SI = 5, cpu.DI = 6, cpu.BP = 7;
    cpu.CF = 1;
    CpuState before = cpu;
    call_guest(&cpu, 0x04A4, 0x00A2);
    // Comparing the whole state covers SP and CS as well, so the native must have taken off
    // exactly its far return address.
    EXPECT_EQ(0, std::memcmp(&before, &cpu, sizeof cpu));
    // Sequencer register 4 with chain-4 (bit 3) off and odd/even addressing disabled: the
    // unchained layout that the blitters draw into.
    EXPECT_EQ(vga_state.seq[4], 0x06);
}

}  // namespace
