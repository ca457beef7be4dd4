// The services' data in the built-in image: texts where the routines look
// for them, the Johab index tables, and the module segment words intact
// around the loader's texts.
#include <gtest/gtest.h>

#include <cstring>

#include "image/builtin_image.h"

namespace {

constexpr uint32_t DGROUP = 0x1ADF0;

// Reads up to the first zero byte, so a comparison also proves that the text ends where expected.
std::string text_at(uint16_t off) { return reinterpret_cast<const char*>(builtin_image() + DGROUP + off); }

TEST(ServicesImage, TextsLieWhereTheRoutinesLook) {
    const struct {
        uint16_t off;
        const char* text;
    } texts[] = {
        {0x17D6, "wb"},
        {0x17D9, "score.dat"},
        {0x18E0, "*"},
        {0x18E2, " "},
        {0x1FA6, "vsprite.pat"},
        {0x1FB4, "vak.dat file not found !!\n"},
        {0x1FD8, "MEMORY ALLOCATION ERROR"},
        {0x200C, "vak.dat"},
        {0x2014, "rb"},
        {0x201C, "vsprite.pat file not found !!\n"},
        {0x203B, "score.dat"},
        {0x2060, "MEMORY ALLOCATION ERROR-Dest"},
    };
    for (const auto& t : texts) EXPECT_EQ(text_at(t.off), t.text) << std::hex << t.off;
}

TEST(ServicesImage, JohabIndexTables) {
    const uint8_t* img = builtin_image() + DGROUP;
    // code -> glyph, 0xFF where Johab has no jamo
    auto expect_table = [&](uint16_t off, std::initializer_list<std::pair<int, int>> runs) {
        int want[32];
        std::fill_n(want, 32, 0xFF);
        // The glyph number keeps counting across gaps: with {3, 7} and {10, 15}, code 7 is glyph 4
        // and code 10 is glyph 5, while codes 8 and 9 stay 0xFF.
        int g = 0;
        for (auto [a, b] : runs)
            for (int c = a; c <= b; ++c) want[c] = g++;
        for (int c = 0; c < 32; ++c) EXPECT_EQ(img[off + c], want[c]) << std::hex << off << " code " << std::dec << c;
    };
    expect_table(0x0B64, {{2, 20}});
    expect_table(0x0B84, {{3, 7}, {10, 15}, {18, 23}, {26, 29}});
    expect_table(0x0BA4, {{2, 17}, {19, 29}});
    // The last used code carries the last glyph, so 20 and 26 pin these tables to 21 and 27
    // glyphs, independently of the ranges given above.
    EXPECT_EQ(img[0x0B84 + 29], 20);
    EXPECT_EQ(img[0x0BA4 + 29], 26);
}

TEST(ServicesImage, SegmentWordsAroundTheTextsStayIntact) {
    // Some of these words sit close to the strings: the text at 0x1FB4 takes 27 bytes with its
    // terminator and ends at 0x1FCE, leaving one byte before the word at 0x1FD0.
    const uint16_t words[] = {0x17C2, 0x17D4, 0x17E4, 0x17F0, 0x1FA2, 0x1FA4, 0x1FB2, 0x1FD0,
                              0x1FD6, 0x201A, 0x204A, 0x205C, 0x205E, 0x207E, 0x208E};
    for (uint16_t w : words) {
        uint16_t v;
        // Copying the two bytes avoids relying on the image's alignment.
        std::memcpy(&v, builtin_image() + DGROUP + w, 2);
        EXPECT_TRUE(v == 0x1E82 || v == 0x22DF || v == 0x18A7) << std::hex << w << ": " << v;
    }
}

}  // namespace
