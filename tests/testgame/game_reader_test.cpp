// The generated sprites through the game's own RLE decoder (116B:0DE9):
// raw pictures, plain RLE, RLE with zero-length packets and RLE whose last
// packet the decoder has to cut all come out as the pictures drawn. The
// test waits (skips) until the decoder is registered among the recompiled
// routines.
#include "folder.h"
#include "game/routines.h"
#include "runtime/clib/clib.h"
#include "tools/vak-testgame/testgame.h"

namespace {

constexpr uint16_t SOURCE_SEG = 0x7000, DEST_SEG = 0x8000;

class GameRleDecoder : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        clib_register();
        register_recompiled();
    }
};

}  // namespace

TEST_F(GameRleDecoder, DecodesEveryPackingOfTheGeneratedSprites) {
    if (!far_lookup(uint16_t(load_segment + 0x116B), 0x0DE9)) GTEST_SKIP() << "the game's RLE decoder is not in yet";
    testgame::Fonts fonts;
    std::string error;
    ASSERT_TRUE(testgame::load_fonts(fonts, error)) << error;
    std::vector<testgame::Picture> sprites = testgame::make_sprites(fonts, 1);
    bool seen[4] = {};
    for (int n = 0; n < testgame::SPRITE_COUNT; n++) {
        const testgame::Picture& p = sprites[n];
        testgame::Packing packing = testgame::sprite_packing(n, p);
        if (packing == testgame::Packing::Raw) continue;
        seen[int(packing)] = true;
        SCOPED_TRACE("sprite " + std::to_string(n));
        testgame::Bytes packed = testgame::rle_encode(p.px.data(), p.px.size(), packing);
        for (size_t i = 0; i <= p.px.size() && i < 0x10000; i++) mem_write8(DEST_SEG, uint16_t(i), 0xCC);
        for (size_t i = 0; i < packed.size(); i++) mem_write8(SOURCE_SEG, uint16_t(i), packed[i]);
        uint32_t count = uint32_t(p.px.size());
        uint16_t sp = cpu.SP;
        push_args(&cpu, {0, SOURCE_SEG, 0, DEST_SEG, uint16_t(count), uint16_t(count >> 16)});
        call_guest(&cpu, 0x116B, 0x0DE9);
        cpu.SP = sp;
        bool same = true;
        for (size_t i = 0; i < p.px.size() && same; i++) same = mem_read8(DEST_SEG, uint16_t(i)) == p.px[i];
        EXPECT_TRUE(same);
        EXPECT_EQ(mem_read8(DEST_SEG, uint16_t(p.px.size())), 0xCC) << "nothing beyond the picture";
    }
    EXPECT_TRUE(seen[int(testgame::Packing::Rle)]);
    EXPECT_TRUE(seen[int(testgame::Packing::RleWithEmptyPackets)]);
    EXPECT_TRUE(seen[int(testgame::Packing::RleOverlong)]);
}
