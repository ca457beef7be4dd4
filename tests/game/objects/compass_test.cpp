// The 16 compass directions: vectors against the host's trigonometry, and
// the direction of a vector against the examples and against the angle.
#include <gtest/gtest.h>

#include <cmath>

#include "objects_fixture.h"

namespace {

constexpr double kStep = M_PI / 8;  // 22.5 degrees

class Compass : public ObjectsTest {
protected:
    static constexpr uint16_t VX = 0x0100, VY = 0x0200;  // two words in a test segment
    static constexpr uint16_t VSEG = 0x9800;
    void vector(int dir) { call(0x078E, 0x2C6C, {uint16_t(dir), VX, VSEG, VY, VSEG}); }
    int16_t vx() const { return int16_t(mem_read16(VSEG, VX)); }
    int16_t vy() const { return int16_t(mem_read16(VSEG, VY)); }
    int direction(int dx, int dy) { return call(0x078E, 0x2DE9, {uint16_t(dx), uint16_t(dy)}); }
};

TEST_F(Compass, VectorsHaveLengthThreeHundred) {
    for (int dir = -3; dir <= 18; ++dir) {
        SCOPED_TRACE(dir);
        mem_write16(VSEG, VX, 0x5A5A);
        mem_write16(VSEG, VY, 0xA5A5);
        vector(dir);
        if (dir < -1 || dir > 16) {
            EXPECT_EQ(mem_read16(VSEG, VX), 0x5A5A);
            EXPECT_EQ(mem_read16(VSEG, VY), 0xA5A5);
            continue;
        }
        const int d = (dir + 16) % 16;
        EXPECT_EQ(vx(), std::lround(-300 * std::sin(kStep * d)));
        EXPECT_EQ(vy(), std::lround(300 * std::cos(kStep * d)));
    }
}

TEST_F(Compass, DirectionExamples) {
    const struct {
        int dx, dy, want;
    } cases[] = {
        {0, 0, 14},  {0, 1, 14},  {0, 2, 15},     {0, 3, 0},       {0, -1, 10},    {-1, 0, 2},
        {3, 2, 14},  {5, 2, 13},  {6, 2, 12},     {-100, -100, 6}, {100, -250, 9}, {-40, 200, 0},
        {-2, 5, 1},  {5, -2, 11}, {-5, 2, 3},     {-5, -2, 5},     {-2, -5, 7},    {-9, 1, 4},
        {9, -1, 12}, {1, -9, 8},  {-32768, 0, 0}, {0, -32768, 12},  // abs(-32768) stays negative
    };
    for (const auto& c : cases) EXPECT_EQ(direction(c.dx, c.dy), c.want) << c.dx << "," << c.dy;
}

TEST_F(Compass, DirectionIsWithinTwentyDegreesOfTheVector) {
    // The integer ratios 2 and 3 put every vector with two non-zero
    // components at most atan(1/3) = 18.4 degrees away from the direction
    // it gets. (A zero component counts as 1, so (0, 1) is diagonal.)
    for (int dx = -30; dx <= 30; ++dx) {
        for (int dy = -30; dy <= 30; ++dy) {
            if (dx == 0 || dy == 0) continue;
            const int d = direction(dx, dy);
            ASSERT_GE(d, 0);
            ASSERT_LT(d, 16);
            const double got = std::atan2(std::cos(kStep * d), -std::sin(kStep * d));  // angle of (x, y) = (-sin, cos)
            double diff = std::fabs(std::atan2(double(dy), double(dx)) - got);
            if (diff > M_PI) diff = 2 * M_PI - diff;
            ASSERT_LE(diff * 180 / M_PI, 18.44) << dx << "," << dy << " -> " << d;
        }
    }
}

}  // namespace
