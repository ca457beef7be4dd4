// The sprite hit test: box geometry from the sprite sizes, the signed and
// unsigned edge tests, and the five pixel samples.
#include <gtest/gtest.h>

#include "objects_fixture.h"

namespace {

class HitTest : public ObjectsTest {
protected:
    uint16_t hit(int a, int b, int xa, int ya, int xb, int yb, int precise) {
        return call(
            0x0000, 0x2BB0,
            {uint16_t(a), uint16_t(b), uint16_t(xa), uint16_t(ya), uint16_t(xb), uint16_t(yb), uint16_t(precise)});
    }
};

TEST_F(HitTest, BoxesOfTwoSixteenPixelSprites) {
    set_sprite(1, 16, 16);
    set_sprite(2, 16, 16);
    // b's centre relative to a's at (100, 80).
    const struct {
        int dx, dy, want;
    } cases[] = {
        {-15, 0, 1}, {15, 0, 0}, {-14, 0, 1}, {14, 0, 1}, {-16, 0, 0}, {16, 0, 0},    {0, -15, 1}, {0, 15, 0},
        {0, -14, 1}, {0, 14, 1}, {0, -16, 0}, {0, 16, 0}, {0, 0, 1},   {-15, -15, 1}, {14, 14, 1}, {15, -15, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hit(1, 2, 100, 80, 100 + c.dx, 80 + c.dy, 0), c.want) << c.dx << "," << c.dy;
    }
}

TEST_F(HitTest, BoxesOfOddSizesFollowTheHalfSizes) {
    // a 11 x 7 (halves 5, 3) spans columns xa-5..xa+4 and rows ya-3..ya+2;
    // b 9 x 13 (halves 4, 6) enters with its left edge xb-4 and its far edge
    // xb+4 (rows yb-6 and yb+6).
    set_sprite(3, 11, 7);
    set_sprite(4, 9, 13);
    for (int dx = -12; dx <= 12; ++dx) {
        for (int dy = -12; dy <= 12; ++dy) {
            const int xa = 60, ya = 50, xb = xa + dx, yb = ya + dy;
            const bool overlap_x = xa + 4 > xb - 4 && xa - 5 < xb + 4;
            const bool overlap_y = ya + 2 > yb - 6 && ya - 3 < yb + 6;
            ASSERT_EQ(hit(3, 4, xa, ya, xb, yb, 0), overlap_x && overlap_y ? 1 : 0) << dx << "," << dy;
        }
    }
}

TEST_F(HitTest, LeftAndTopEdgesCompareUnsigned) {
    set_sprite(1, 16, 16);
    set_sprite(2, 16, 16);
    // a reaching left of x 0 misses a b whose far edge is at 0 or beyond.
    EXPECT_EQ(hit(1, 2, 4, 50, 4, 50, 0), 0);
    EXPECT_EQ(hit(1, 2, 50, 4, 50, 4, 0), 0);
    // a b whose far edge is negative passes that test against a with a
    // non-negative left edge (and then meets the signed test).
    // So a b wholly left of x 0 hits an a at columns 0..15: its far edge
    // -1 reads as 0xFFFF, and a's right edge 15 lies beyond b's left -17.
    EXPECT_EQ(hit(1, 2, 8, 50, -9, 50, 0), 1);
    EXPECT_EQ(hit(1, 2, 8, 50, -40, 50, 0), 1);
    EXPECT_EQ(hit(1, 2, 8, 50, 40, 50, 0), 0);
}

TEST_F(HitTest, PixelSamplesReadTheRowsOfB) {
    // An 8 x 8 ring: border pixels set, the 4 x 4 centre transparent.
    std::vector<uint8_t> ring(64, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ring[y * 8 + x] = (x < 2 || x > 5 || y < 2 || y > 5) ? 7 : 0;
    set_sprite(9, 64, 1, std::vector<uint8_t>(64, 0xFF));  // opaque bytes before b's block
    set_sprite(10, 8, 8, ring);
    set_sprite(11, 64, 1, std::vector<uint8_t>(64, 0xFF));  // and after it
    set_sprite(12, 2, 2);
    set_sprite(13, 4, 4);
    // b centred at (100, 100): b_left 96, b_top 96.
    for (int precise : {1, 4}) {
        EXPECT_EQ(hit(12, 10, 100, 100, 100, 100, precise), 0) << "a inside the hole";
        EXPECT_EQ(hit(12, 10, 98, 98, 100, 100, precise), 1) << "a on the ring";
    }
    EXPECT_EQ(hit(12, 10, 100, 100, 100, 100, 0), 1);

    // Only the last pixel of row 3 set: a sample one column left of b on
    // row 4 reads it. a 4 x 4 with a_left 95 and a_top 100.
    std::vector<uint8_t> one(64, 0);
    one[3 * 8 + 7] = 5;
    set_sprite(14, 8, 8, one);
    EXPECT_EQ(hit(13, 14, 97, 102, 100, 100, 1), 1);
    EXPECT_EQ(hit(13, 14, 97, 103, 100, 100, 1), 0);  // one row lower reads row 4's last pixel

    // Samples above b's first row or past its last pixel read nothing, even
    // with opaque bytes beside the block.
    set_sprite(17, 64, 1, std::vector<uint8_t>(64, 0xFF));
    set_sprite(15, 8, 8, std::vector<uint8_t>(64, 0));
    set_sprite(16, 64, 1, std::vector<uint8_t>(64, 0xFF));
    EXPECT_EQ(hit(13, 15, 98, 96, 100, 100, 1), 0);    // a_top 94: two rows above
    EXPECT_EQ(hit(13, 15, 102, 104, 100, 100, 1), 0);  // a_bottom 105: past the end
}

TEST_F(HitTest, SizeIsSixteenBitsSignExtended) {
    set_sprite(1, 16, 16);
    set_sprite(20, 256, 200, std::vector<uint8_t>(256 * 200, 3));  // 51,200 pixels: negative
    EXPECT_EQ(hit(1, 20, 150, 100, 150, 100, 0), 1);
    EXPECT_EQ(hit(1, 20, 150, 100, 150, 100, 1), 0);
    set_sprite(21, 180, 180, std::vector<uint8_t>(180 * 180, 3));  // 32,400 pixels
    EXPECT_EQ(hit(1, 21, 150, 100, 150, 100, 1), 1);
}

}  // namespace
