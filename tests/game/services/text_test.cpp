// Text on the draw page, checked pixel by pixel against glyphs taken from
// the test's own fonts and jamo glyph sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "runtime/video/vga.h"
#include "services_fixture.h"
#include "support/e2e.h"

namespace {

using namespace gd;

constexpr uint16_t STR_SEG = 0x7000;
constexpr uint8_t BACKGROUND = 0xEE;

// One expected glyph: w x h bits, row bytes as the fonts store them.
struct Glyph {
    int w, h;
    std::vector<uint8_t> bytes;
    bool bit(int x, int y) const { return bytes[size_t(y * (w / 8) + x / 8)] & (0x80 >> (x % 8)); }
};

class Text : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        write_game(9, false);
        ASSERT_EQ(run_until_exit(&cpu, 0x116B, 0x0004), -1);
        call_guest(&cpu, 0x04A4, 0x00A2);  // mode Y
        for (int p = 0; p < 4; ++p) std::fill_n(&vga_state.planes[p][0x4000], 16000, BACKGROUND);
        mem_write16(bl(), bl::draw_page_seg, 0xA400);
    }
    void draw(uint16_t off, int x, int y, uint16_t colour, const std::string& s) {
        for (size_t i = 0; i <= s.size(); ++i) mem_write8(STR_SEG, uint16_t(i), i < s.size() ? uint8_t(s[i]) : 0);
        call(0x116B, off, {uint16_t(x), uint16_t(y), colour, 0, STR_SEG});
    }
    Glyph ascii8(char c) {
        return {8, 8, {vak.font8x8.begin() + (c - 0x20) * 8, vak.font8x8.begin() + (c - 0x20) * 8 + 8}};
    }
    Glyph ascii16(char c) {
        return {8, 16, {vak.font8x16.begin() + (c - 0x20) * 16, vak.font8x16.begin() + (c - 0x20) * 16 + 16}};
    }
    // A glyph cell at (x, y): set bits in the colour's low byte, clear bits
    // 0 when opaque, else untouched; rows outside [row0, row1) untouched.
    void expect_cell(const Glyph& g, int x, int y, uint16_t colour, int row0 = 0, int row1 = 16) {
        for (int gy = 0; gy < g.h; ++gy)
            for (int gx = 0; gx < g.w; ++gx) {
                uint8_t want = BACKGROUND;
                if (gy >= row0 && gy < row1) {
                    if (g.bit(gx, gy))
                        want = uint8_t(colour);
                    else if (colour >= 0x100)
                        want = 0;
                }
                ASSERT_EQ(page_pixel(0xA400, x + gx, y + gy), want) << "glyph pixel " << gx << "," << gy;
            }
    }
    int changed_pixels() {
        int n = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) n += page_pixel(0xA400, x, y) != BACKGROUND;
        return n;
    }
    // The composed 16x16 glyph of jamo glyphs: initial (set, glyph),
    // medial and final (set, glyph); -1 leaves a part out.
    Glyph syllable(int iset, int ig, int mset, int mg, int fset, int fg) {
        std::vector<uint8_t> b(32, 0);
        for (int i = 0; i < 32; ++i) {
            if (ig >= 0)
                b[size_t(i)] |= vak.initial[size_t(iset * gd::JAMO_INITIAL_SET_BYTES + ig * gd::GLYPH16_BYTES + i)];
            if (mg >= 0)
                b[size_t(i)] |= vak.medial[size_t(mset * gd::JAMO_MEDIAL_SET_BYTES + mg * gd::GLYPH16_BYTES + i)];
            if (fg >= 0)
                b[size_t(i)] |= vak.final_[size_t(fset * gd::JAMO_FINAL_SET_BYTES + fg * gd::GLYPH16_BYTES + i)];
        }
        return {16, 16, b};
    }
    static std::string johab(int i, int m, int f) {
        uint16_t w = uint16_t(0x8000 | i << 10 | m << 5 | f);
        return std::string{char(w >> 8), char(w & 0xFF)};
    }
};

TEST_F(Text, EightByEightCellsAdvanceEightPixels) {
    for (uint16_t colour : {0x1F, 0x10F}) {
        SCOPED_TRACE(colour);
        SetUp();
        draw(0x089D, 10, 20, colour, "Hi~");
        expect_cell(ascii8('H'), 10, 20, colour);
        expect_cell(ascii8('i'), 18, 20, colour);
        expect_cell(ascii8('~'), 26, 20, colour);
    }
}

TEST_F(Text, EightBySixteenCellsClipToTheWindowRows) {
    mem_write16(bl(), bl::clip_y0, 40);
    draw(0x091E, 100, 37, 0x2F, "A!");
    expect_cell(ascii16('A'), 100, 37, 0x2F, 3, 16);
    expect_cell(ascii16('!'), 108, 37, 0x2F, 3, 16);
    // The 8x8 text is not clipped.
    draw(0x089D, 0, 36, 0x2F, "Z");
    expect_cell(ascii8('Z'), 0, 36, 0x2F, 0, 8);
}

TEST_F(Text, NothingIsDrawnForEmptyStringsAndControlCodes) {
    draw(0x089D, 0, 0, 0x101, "");
    draw(0x091E, 0, 0, 0x101, "");
    draw(0x091E, 40, 40, 0x101, "\x0C\x1D\x7F");
    EXPECT_EQ(changed_pixels(), 0);
    // A control code keeps its cell: the next character comes 8 pixels on.
    draw(0x089D, 40, 60, 0x101,
         "\x0C"
         "B");
    expect_cell(ascii8('B'), 48, 60, 0x101);
    EXPECT_EQ(changed_pixels(), 64);
}

TEST_F(Text, HangulSyllablesAreComposedFromTheirJamo) {
    struct Case {
        const char* what;
        int i, m, f;
        int iset, ig, mset, mg, fset, fg;  // the glyphs that make the syllable
    } cases[] = {
        {"ga: initial set 0, no final", 2, 3, 1, 0, 0, 0, 0, 0, -1},
        {"go + final: sets 6, 1, 2", 3, 13, 2, 6, 1, 1, 8, 2, 0},
        {"gwa + final: sets 7, 1, 0", 4, 14, 29, 7, 2, 1, 9, 0, 26},
        {"gu: initial set 2", 20, 20, 1, 2, 18, 0, 13, 0, -1},
        {"gwo + final: sets 7, 1, 1", 5, 21, 19, 7, 3, 1, 14, 1, 16},
        {"initial fill shows the vowel", 1, 26, 1, 2, -1, 0, 17, 0, -1},
        {"medial fill shows the consonant", 7, 2, 1, 0, 5, 0, -1, 0, -1},
        {"yo: initial set 1", 3, 19, 1, 1, 1, 0, 12, 0, -1},
        {"wae: initial set 3", 4, 15, 1, 3, 2, 0, 10, 0, -1},
        {"wi: initial set 4", 6, 23, 1, 4, 4, 0, 16, 0, -1},
        {"ya + final: sets 5, 1, 0", 2, 5, 2, 5, 0, 1, 2, 0, 0},
        {"eu + final: sets 6, 1, 2", 10, 27, 5, 6, 8, 1, 18, 2, 3},
        {"i + final: sets 5, 1, 1", 20, 29, 29, 5, 18, 1, 20, 1, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        std::string text = "A";
        text += johab(c.i, c.m, c.f);
        text += "B";
        draw(0x091E, 30, 50, 0x101, text);
        expect_cell(ascii16('A'), 30, 50, 0x101);
        // The syllable's clear bits stay as they were, even with 0x101.
        expect_cell(syllable(c.iset, c.ig, c.mset, c.mg, c.fset, c.fg), 38, 50, 0x01);
        expect_cell(ascii16('B'), 54, 50, 0x101);
        EXPECT_EQ(mem_read8(fs(), fd::jamo_medial_set), c.mset);
        EXPECT_EQ(mem_read8(fs(), fd::jamo_initial_set), c.iset);
    }
}

TEST_F(Text, SyllableEdgeCases) {
    // A vowel without a set of its own keeps the initial set of the
    // previous syllable (here 6).
    draw(0x091E, 0, 0, 0x05, johab(3, 13, 2));
    draw(0x091E, 0, 100, 0x05, johab(8, 9, 1));
    expect_cell(syllable(6, 6, 0, -1, 0, -1), 0, 100, 0x05);
    // A lead byte at the end of the string takes the NUL as trail byte:
    // initial code 2, medial 0 and final 0, which have no glyphs.
    for (int p = 0; p < 4; ++p) std::fill_n(&vga_state.planes[p][0x4000], 16000, BACKGROUND);
    draw(0x091E, 200, 20, 0x05, johab(2, 3, 0).substr(0, 1));
    Glyph g = syllable(6, 0, 1, -1, 0, -1);
    expect_cell(g, 200, 20, 0x05);
    int bits = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) bits += g.bit(x, y);
    EXPECT_EQ(changed_pixels(), bits);
}

// The fonts and jamo sets of a vak-testgame folder: its jamo glyphs carry
// their set and index in a band of rows of their own (initial rows 0-1,
// medial 5-6, final 10-11), so the drawn syllables tell which glyphs the
// composition picked.
TEST_F(Text, GeneratedFolderText) {
    ASSERT_TRUE(e2e::make_folder(dir.path(), 4));
    ASSERT_TRUE(parse_vak_dat(read_bytes(find_file(dir.path(), "VAK.DAT")), &vak));
    ASSERT_EQ(run_until_exit(&cpu, 0x116B, 0x0004), -1);
    mem_write16(bl(), bl::draw_page_seg, 0xA400);

    const std::string line8 = "Vak Tolbrin 1992!", line16 = "Stage 3: {ok}";
    draw(0x089D, 4, 10, 0x2F, line8);
    for (size_t i = 0; i < line8.size(); ++i) expect_cell(ascii8(line8[i]), int(4 + 8 * i), 10, 0x2F);
    draw(0x091E, 4, 30, 0x103, line16);
    for (size_t i = 0; i < line16.size(); ++i) expect_cell(ascii16(line16[i]), int(4 + 8 * i), 30, 0x103);

    struct Syllable {
        int i, m, f;
        int want[3][2];  // {set, glyph} of initial, medial and final; {-1, -1} none
    } syllables[] = {
        {2, 3, 1, {{0, 0}, {0, 0}, {-1, -1}}},   {3, 19, 1, {{1, 1}, {0, 12}, {-1, -1}}},
        {4, 26, 1, {{2, 2}, {0, 17}, {-1, -1}}}, {5, 28, 1, {{3, 3}, {0, 19}, {-1, -1}}},
        {6, 22, 1, {{4, 4}, {0, 15}, {-1, -1}}}, {7, 12, 3, {{5, 5}, {1, 7}, {1, 1}}},
        {8, 20, 19, {{6, 6}, {1, 13}, {2, 16}}}, {9, 14, 29, {{7, 7}, {1, 9}, {0, 26}}},
        {1, 5, 1, {{-1, -1}, {0, 2}, {-1, -1}}}, {20, 2, 17, {{5, 18}, {-1, -1}, {1, 15}}},
    };
    std::string text;
    for (const Syllable& s : syllables) text += johab(s.i, s.m, s.f);
    draw(0x091E, 0, 60, 0x05, text);
    auto row_byte = [&](int x, int y) {
        int b = 0;
        for (int k = 0; k < 8; ++k) b |= (page_pixel(0xA400, x + k, y) == 0x05) << (7 - k);
        return b;
    };
    for (size_t n = 0; n < std::size(syllables); ++n) {
        SCOPED_TRACE(n);
        const int x = int(16 * n);
        const int bands[3] = {0, 5, 10};
        for (int part = 0; part < 3; ++part) {
            const int set = syllables[n].want[part][0], glyph = syllables[n].want[part][1];
            const int y = 60 + bands[part];
            EXPECT_EQ(row_byte(x, y), set < 0 ? 0 : 0x80 | set) << "part " << part;
            EXPECT_EQ(row_byte(x + 8, y), glyph < 0 ? 0 : 0x80 | glyph) << "part " << part;
            EXPECT_EQ(row_byte(x, y + 1), set < 0 ? 0 : 0xFF) << "part " << part;
        }
    }
}

}  // namespace
