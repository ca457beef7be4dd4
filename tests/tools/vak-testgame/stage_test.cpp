// stage.dat read back: six blocks of 8 lanes x 256 steps whose waves use
// every enemy type, every stage movement pattern and every item code,
// whatever the seed.
#include <set>

#include "folder.h"
#include "image/game_data.h"
#include "tools/vak-testgame/testgame.h"

namespace {

void expect_coverage(const std::vector<uint8_t>& stages) {
    ASSERT_EQ(stages.size(), 6u * gd::STAGE_BLOCK_BYTES);
    const std::set<int> stage_patterns(std::begin(testgame::STAGE_PATTERNS), std::end(testgame::STAGE_PATTERNS));
    std::set<int> types, patterns, items;
    for (int s = 0; s < 6; s++) {
        int spawns = 0;
        for (int lane = 0; lane < 8; lane++)
            for (int step = 0; step < 256; step++) {
                const uint8_t* cell = &stages[size_t(s) * gd::STAGE_BLOCK_BYTES + lane * 512 + step * 2];
                if (cell[0] == gd::STAGE_EMPTY_CELL) continue;
                ASSERT_LT(cell[0], gd::enemy_type::count) << "stage " << s << " lane " << lane << " step " << step;
                int pattern = cell[1] & 0x1F;
                EXPECT_TRUE(stage_patterns.count(pattern)) << "pattern " << pattern;
                types.insert(cell[0]);
                patterns.insert(pattern);
                items.insert(cell[1] >> 5);
                spawns++;
            }
        EXPECT_GE(spawns, 40) << "stage " << s;
    }
    EXPECT_EQ(types.size(), 38u);
    EXPECT_EQ(patterns, stage_patterns);
    EXPECT_EQ(items.size(), 8u);
}

}  // namespace

TEST(TestgameStages, WavesCoverEveryTypePatternAndItem) {
    const GeneratedFolder& g = GeneratedFolder::get();
    ASSERT_EQ(g.status, 0);
    expect_coverage(g.bytes("STAGE.DAT"));
    for (uint32_t seed : {0u, 2u, 3u, 1000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        expect_coverage(testgame::make_stage_dat(seed));
    }
}
