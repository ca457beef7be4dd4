// The generated folder through the game's own readers: the start-up
// loader and the sprite loader put the directory and every picture into
// guest memory as drawn, and the RLE decoder (116B:0DE9) turns plain RLE,
// RLE with zero-length packets and RLE whose last packet it has to cut
// into the pictures drawn.
#include <cstring>

#include "folder.h"
#include "game/routines.h"
#include "image/builtin_image.h"
#include "image/game_data.h"
#include "runtime/clib/clib.h"
#include "runtime/dos/dos.h"
#include "tools/vak-testgame/testgame.h"

namespace {

constexpr uint16_t SOURCE_SEG = 0x7000, DEST_SEG = 0x8000;

class GameReaders : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        clib_register();
        clib_files_reset();
        register_recompiled();
    }
    void TearDown() override {
        dos_set_game_dir(nullptr);
        clib_files_reset();
    }
    static bool registered(uint16_t rel_seg, uint16_t off) {
        return far_lookup(uint16_t(load_segment + rel_seg), off) != nullptr;
    }
};

}  // namespace

TEST_F(GameReaders, TheRleDecoderDecodesEveryPackingOfTheGeneratedSprites) {
    ASSERT_TRUE(registered(0x116B, 0x0DE9));
    const std::vector<testgame::Picture>& sprites = drawn_sprites();
    bool seen[4] = {};
    for (int n = 0; n < gd::sprite_rec::count; n++) {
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

TEST_F(GameReaders, TheLoadersReadTheDirectoryAndEveryPicture) {
    for (auto [seg, off] : {std::pair{0x116B, 0x0004}, {0x116B, 0x05F9}, {0x04A4, 0x11C6}})
        ASSERT_TRUE(registered(uint16_t(seg), uint16_t(off))) << std::hex << seg << ":" << off;
    const GeneratedFolder& g = GeneratedFolder::get();
    ASSERT_EQ(g.status, 0);
    std::memcpy(guest_mem + uint32_t(load_segment) * 16, builtin_image(), BUILTIN_IMAGE_BYTES);
    dos_set_game_dir(g.path().c_str());
    const uint16_t fs = uint16_t(load_segment + gd::FAR_DATA_REL);
    call_guest(&cpu, 0x116B, 0x0004);

    const auto& sprites = drawn_sprites();
    for (int n = 0; n < gd::sprite_rec::count; n++) {
        EXPECT_EQ(mem_read16(fs, gd::sprite_record(n)), sprites[n].w) << n;
        EXPECT_EQ(mem_read16(fs, uint16_t(gd::sprite_record(n) + 2)), sprites[n].h) << n;
    }
    // Every picture, in sets that the arena holds, released in between.
    int n = 0, compared = 0;
    while (n < gd::sprite_rec::count) {
        call_guest(&cpu, 0x04A4, 0x11C6);
        std::vector<int> set;
        for (size_t bytes = 0; n < gd::sprite_rec::count && bytes + sprites[n].px.size() < 150000; n++) {
            bytes += sprites[n].px.size();
            set.push_back(n);
            mem_write8(fs, uint16_t(gd::fd::sprite_needed + n), 1);
        }
        call_guest(&cpu, 0x116B, 0x05F9);
        for (int k : set) {
            uint16_t rec = gd::sprite_record(k);
            uint16_t off = mem_read16(fs, uint16_t(rec + gd::sprite_rec::pixels_off));
            uint16_t seg = mem_read16(fs, uint16_t(rec + gd::sprite_rec::pixels_seg));
            bool same = true;
            for (size_t i = 0; i < sprites[k].px.size() && same; i++)
                same = mem_read8(seg, uint16_t(off + i)) == sprites[k].px[i];
            EXPECT_TRUE(same) << "sprite " << k;
            compared++;
        }
    }
    EXPECT_EQ(compared, gd::sprite_rec::count);
}
