// The mode-Y primitives on the VGA model of a headless machine: palette
// uploads and fades, pixels, fills, flips, latched page and rectangle
// copies, and the retrace wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "runtime/host/clock.h"
#include "runtime/host/options.h"
#include "runtime/host/poll.h"
#include "runtime/pc/bios.h"
#include "runtime/video/vga.h"
#include "services_fixture.h"

namespace {

using namespace gd;

constexpr uint16_t PAL_SEG = 0x7000;

class Video : public HeadlessServicesTest {
protected:
    void SetUp() override {
        HeadlessServicesTest::SetUp();
        // Each test starts in mode Y with a black palette and cleared pages; several checks below
        // expect 0 wherever nothing was written.
        call_guest(&cpu, 0x04A4, 0x00A2);  // mode Y
    }
    // A palette at PAL_SEG:0 that palette_ptr names, with 63s in it.
    std::vector<uint8_t> set_palette() {
        std::vector<uint8_t> pal(gd::PALETTE_BYTES);
        // Every fifth byte is 63, the DAC's maximum, so both fade limits have something to cut.
        // The others spread over 0 to 63, for example 7 at index 1.
        for (size_t i = 0; i < gd::PALETTE_BYTES; ++i) pal[i] = i % 5 == 0 ? 63 : uint8_t((i * 7) % 64);
        for (size_t i = 0; i < gd::PALETTE_BYTES; ++i) mem_write8(PAL_SEG, uint16_t(i), pal[i]);
        // A far pointer is stored offset first, then segment.
        mem_write16(fs(), fd::palette_ptr, 0);
        mem_write16(fs(), fd::palette_ptr + 2, PAL_SEG);
        return pal;
    }
    // The DAC must show each component cut to the limit and not scaled: with limit 3, a 63 reads 3
    // and a 2 stays 2.
    void expect_dac(const std::vector<uint8_t>& pal, int limit) {
        for (int i = 0; i < gd::PALETTE_BYTES; ++i)
            ASSERT_EQ(vga_state.palette[i / 3][i % 3], std::min<int>(pal[size_t(i)], limit)) << i;
    }
    // Fills a page with a pattern whose colour names its pixel.
    static uint8_t pattern(int x, int y) { return uint8_t(x * 3 + y * 7 + 1); }
    // Writes the planes directly, past the VGA registers. Pixel (5, 2) lies in plane 5 & 3 = 1 at
    // offset 80 * 2 + 5 / 4 = 161 from the page start, and one page segment step is 16 bytes.
    void fill_pattern(uint16_t page) {
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                vga_state.planes[x & 3][uint16_t((page - 0xA000) * 16 + 80 * y + x / 4)] = pattern(x, y);
    }
    void fill_page(uint16_t page, uint8_t c) {
        // A page takes 80 x 200 = 16000 bytes in each plane.
        for (int p = 0; p < 4; ++p) std::fill_n(&vga_state.planes[p][uint16_t((page - 0xA000) * 16)], 16000, c);
    }
};

TEST_F(Video, UploadTakesEntriesFromTheirPlaceInTheTable) {
    std::vector<uint8_t> pal = set_palette();
    // First entry 10, count 5: the colours come from table bytes 30 to 44, not from the start of
    // the table, and all other DAC entries stay black.
    call(0x04A4, 0x0B74, {0, PAL_SEG, 10, 5});
    for (int e = 0; e < 256; ++e)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(vga_state.palette[e][c], e >= 10 && e < 15 ? pal[size_t(3 * e + c)] : 0) << e;
    EXPECT_EQ(count_calls("f_04A4_11A1"), 2);
}

TEST_F(Video, FadesStopShortOfBlackAndOfFull) {
    std::vector<uint8_t> pal = set_palette();
    call(0x04A4, 0x0B74, {0, PAL_SEG, 0, 256});
    const uint64_t t0 = virtual_clock_us;
    // Drops the retrace waits of the full upload above, so that the 48 counted are the fade's own.
    clib.calls.clear();
    call(0x04A4, 0x0CCA, {1});
    expect_dac(pal, 3);
    EXPECT_EQ(count_calls("f_04A4_11A1"), 48);
    // One frame of slack, because the fade may begin anywhere within a frame.
    EXPECT_NEAR(double(virtual_clock_us - t0), 48 * FRAME_US, FRAME_US);
    // Argument 0 fades back up, with components above 60 left at 60.
    call(0x04A4, 0x0CCA, {0});
    expect_dac(pal, 60);
    EXPECT_EQ(cpu.SP, TEST_STACK_TOP);  // the work table came off the stack again
    // The palette itself is never altered.
    for (size_t i = 0; i < gd::PALETTE_BYTES; ++i) ASSERT_EQ(mem_read8(PAL_SEG, uint16_t(i)), pal[i]);
}

TEST_F(Video, RetraceWaitLetsARetraceInProgressPass) {
    // Just inside a retrace: the wait ends at the start of the next one.
    host_poll(&cpu, 0);
    // 100 us past the start of the third retrace. A wait that merely tested for retrace would
    // return here at once.
    virtual_clock_us = uint64_t(frame_origin_us + 3 * FRAME_US + 100);
    call(0x04A4, 0x11A1);
    double phase = std::fmod(double(virtual_clock_us) - frame_origin_us, FRAME_US);
    // A small phase shows the wait ended just after a retrace began; the next check pins it to the
    // fourth one and not a later one.
    EXPECT_LT(phase, 20.0);
    EXPECT_NEAR(double(virtual_clock_us) - frame_origin_us, 4 * FRAME_US, 20.0);
}

TEST_F(Video, PixelFillAndFlip) {
    mem_write16(bl(), bl::draw_page_seg, 0xA400);
    call(0x04A4, 0x107D, {5, 2, 0x0137});
    // Page 0xA400 starts at plane offset 0x4000. Only the low byte of the colour argument 0x0137
    // is stored.
    EXPECT_EQ(vga_state.planes[1][0x4000 + 161], 0x37);
    EXPECT_EQ(vga_state.seq[2], 0x02);
    EXPECT_EQ(page_pixel(0xA400, 5, 2), 0x37);
    // Pixel 4 shares the plane address of pixel 5 and differs only in its plane, so this catches a
    // wrong map mask.
    EXPECT_EQ(page_pixel(0xA400, 4, 2), 0);

    call(0x04A4, 0x10D2, {0x0107});
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(page_pixel(0xA400, x, y), 7) << x << "," << y;
    // The pages on either side stay black, so the fill neither starts early nor runs over.
    EXPECT_EQ(page_pixel(0xA000, 0, 0), 0);
    EXPECT_EQ(page_pixel(0xA800, 0, 0), 0);

    struct Flip {
        uint16_t from, to;
    } flips[] = {{0xA400, 0xA000}, {0xA000, 0xA400}, {0xA800, 0xAC00}, {0xAC00, 0xA800}};
    // Pages flip within their pair, 0xA000 with 0xA400 and 0xA800 with 0xAC00, and both directions
    // are tried.
    for (const Flip& f : flips) {
        mem_write16(bl(), bl::draw_page_seg, f.from);
        call(0x04A4, 0x1107);
        EXPECT_EQ(draw_page(), f.to);
    }
}

TEST_F(Video, PageCopyMovesFourPixelsPerByte) {
    fill_pattern(0xA800);
    mem_write16(bl(), bl::draw_page_seg, 0xA000);
    call(0x04A4, 0x1121, {0xA800});
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(page_pixel(0xA000, x, y), pattern(x, y)) << x << "," << y;
    // The write mode must be back at 0, since in mode 1 processor writes store the latches instead
    // of the data.
    EXPECT_EQ(vga_state.gc[5] & 3, 0);
    EXPECT_EQ(page_pixel(0xA400, 10, 10), 0);
}

TEST_F(Video, WriteModeAndMapMaskSetters) {
    // Bit 6 belongs to the 256-colour setup and must survive; only the two low bits select the
    // write mode.
    vga_state.gc[5] = 0x40;
    call(0x04A4, 0x116C, {1});
    EXPECT_EQ(vga_state.gc[5], 0x41);
    call(0x04A4, 0x116C, {0});
    EXPECT_EQ(vga_state.gc[5], 0x40);
    call(0x04A4, 0x1189, {0x0A});
    EXPECT_EQ(vga_state.seq[2], 0x0A);
}

TEST_F(Video, RectangleCopyClipsToTheWindowInWholeColumns) {
    // Clipping at the destination moves the source by the same amount: dx = -8 with width 24
    // leaves 16 columns read from 48. Widths round up to whole groups of four, so 5 becomes 8, and
    // both x positions round down, 41 to 40 and 102 to 100.
    struct Case {
        const char* what;
        int16_t sx, sy, dx, dy, w, h;
        int16_t clip[4];
        // destination columns [x0, x1) and rows [y0, y1) that change, and
        // the source pixel that lands on (x0, y0)
        int x0, x1, y0, y1, src_x, src_y;
    } cases[] = {
        {"inside", 40, 10, 100, 50, 16, 8, {0, 320, 0, 200}, 100, 116, 50, 58, 40, 10},
        {"left edge", 40, 10, -8, 50, 24, 4, {0, 320, 0, 200}, 0, 16, 50, 54, 48, 10},
        {"partial column", 40, 10, 100, 50, 5, 3, {0, 320, 0, 200}, 100, 108, 50, 53, 40, 10},
        {"bottom edge", 40, 10, 100, 195, 8, 10, {0, 320, 0, 200}, 100, 108, 195, 200, 40, 10},
        // A full-width copy is one block from the start of row sy: sx plays no part.
        {"full width block", 8, 30, 0, 100, 320, 20, {0, 320, 0, 200}, 0, 320, 100, 120, 0, 30},
        {"clip window", 0, 0, 20, 20, 100, 100, {32, 64, 40, 60}, 32, 64, 40, 60, 12, 20},
        {"outside", 0, 0, 320, 20, 100, 100, {0, 320, 0, 200}, 0, 0, 0, 0, 0, 0},
        {"columns snap to the grid", 41, 10, 102, 50, 8, 2, {0, 320, 0, 200}, 100, 108, 50, 52, 40, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fill_pattern(0xA800);
        fill_page(0xA000, 0xEE);
        mem_write16(bl(), bl::draw_page_seg, 0xA000);
        for (int i = 0; i < 4; ++i) mem_write16(bl(), uint16_t(bl::clip_x0 + 2 * i), uint16_t(c.clip[i]));
        // Write mode 1 with all four planes enabled lets each byte carry four pixels through the
        // latches.
        call(0x04A4, 0x116C, {1});
        call(0x04A4, 0x1189, {0x0F});
        call(0x04A4, 0x12D6,
             {0xA800, uint16_t(c.sx), uint16_t(c.sy), uint16_t(c.dx), uint16_t(c.dy), uint16_t(c.w), uint16_t(c.h)});
        call(0x04A4, 0x116C, {0});
        int changed = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                bool in = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                uint8_t want = in ? pattern(c.src_x + x - c.x0, c.src_y + y - c.y0) : 0xEE;
                ASSERT_EQ(page_pixel(0xA000, x, y), want) << x << "," << y;
                changed += in;
            }
        // This counts expected pixels, not differing ones, so it guards the table: a rectangle
        // reaching off the screen would fail here.
        EXPECT_EQ(changed, (c.x1 - c.x0) * (c.y1 - c.y0));
    }
}

}  // namespace
