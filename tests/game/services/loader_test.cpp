// Start-up loading, sprite sets, the RLE decoder and the release of loaded
// resources, on data files that the tests write (and on a vak-testgame
// folder when the generator is built).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "runtime/dos/dos.h"
#include "runtime/dos/dos_alloc.h"
#include "runtime/video/vga.h"
#include "services_fixture.h"
#include "support/e2e.h"

namespace {

using namespace gd;

struct Ptr {
    uint16_t off, seg;
};

class Loader : public ServicesTest {
protected:
    Ptr ptr(uint16_t off) { return {mem_read16(fs(), off), mem_read16(fs(), uint16_t(off + 2))}; }
    Ptr pixels(int n) { return ptr(uint16_t(sprite_record(n) + sprite_rec::pixels_off)); }

    // Memory after start-up loading holds exactly what the files hold.
    void expect_loaded(const std::string& folder) {
        VakDat want;
        ASSERT_TRUE(parse_vak_dat(read_bytes(find_file(folder, "VAK.DAT")), &want));
        Ptr pal = ptr(fd::palette_ptr);
        EXPECT_EQ(pal.off, 0);
        EXPECT_EQ(guest_bytes(pal.seg, 0, PALETTE_BYTES), want.palette);
        for (int k = 0; k < enemy_path::count; ++k) {
            uint16_t p = enemy_path_record(k);
            EXPECT_EQ(mem_read8(fs(), p), want.paths[k].header) << "path " << k;
            size_t n = want.paths[k].x.size();
            Ptr x = ptr(uint16_t(p + enemy_path::xs)), y = ptr(uint16_t(p + enemy_path::ys));
            EXPECT_GE(dos_block_bytes(x.seg), 1u);
            for (size_t i = 0; i < n; ++i) {
                EXPECT_EQ(int16_t(mem_read16(x.seg, uint16_t(2 * i))), want.paths[k].x[i]);
                EXPECT_EQ(int16_t(mem_read16(y.seg, uint16_t(2 * i))), want.paths[k].y[i]);
            }
        }
        EXPECT_EQ(guest_bytes(ptr(fd::font8x8).seg, 0, FONT8X8_BYTES), want.font8x8);
        EXPECT_EQ(guest_bytes(ptr(fd::font8x16).seg, 0, FONT8X16_BYTES), want.font8x16);
        EXPECT_EQ(guest_bytes(fs(), fd::jamo_initial_glyphs, JAMO_INITIAL_SETS * JAMO_INITIAL_SET_BYTES), want.initial);
        EXPECT_EQ(guest_bytes(fs(), fd::jamo_medial_glyphs, JAMO_MEDIAL_SETS * JAMO_MEDIAL_SET_BYTES), want.medial);
        EXPECT_EQ(guest_bytes(fs(), fd::jamo_final_glyphs, JAMO_FINAL_SETS * JAMO_FINAL_SET_BYTES), want.final_);

        Ptr code = ptr(fd::hangul_code), bytes = ptr(fd::hangul_code_bytes);
        EXPECT_NE(code.seg, 0);
        EXPECT_EQ(code.seg, bytes.seg);
        EXPECT_EQ(code.off, bytes.off);
        Ptr work = ptr(fd::work_buffer);
        EXPECT_EQ(work.off, 0);
        EXPECT_EQ(dos_block_bytes(work.seg), 64000u);

        std::string score = find_file(folder, "SCORE.DAT");
        if (!score.empty()) {
            // Each name is cut at its twelfth byte.
            std::vector<uint8_t> want = read_bytes(score);
            for (size_t i = 0; i < 5; ++i) want[17 * i + 4 + 11] = 0;
            EXPECT_EQ(guest_bytes(fs(), fd::hiscore_table, 85), want);
        } else {
            const char* names[5] = {"ACE", "BOB", "CAT", "DAWNPATROLS", "EVE"};
            for (int i = 0; i < 5; ++i) {
                uint16_t row = uint16_t(fd::hiscore_table + 17 * i);
                EXPECT_EQ(mem_read32(fs(), row), uint32_t(hiscore_rec::count - i) * 10000);
                EXPECT_EQ(mem_read8(fs(), uint16_t(row + hiscore_rec::level)), 5);
                std::vector<uint8_t> name =
                    guest_bytes(fs(), uint16_t(row + hiscore_rec::name), hiscore_rec::name_bytes);
                EXPECT_STREQ(reinterpret_cast<const char*>(name.data()), names[i]);
            }
        }
        std::vector<SpriteFile> dir_want = parse_vsprite_pat(read_bytes(find_file(folder, "VSPRITE.PAT")));
        for (int n = 0; n < sprite_rec::count; ++n) {
            uint16_t rec = sprite_record(n);
            EXPECT_EQ(mem_read16(fs(), rec), dir_want[size_t(n)].width) << n;
            EXPECT_EQ(mem_read16(fs(), uint16_t(rec + 2)), dir_want[size_t(n)].height) << n;
            EXPECT_EQ(mem_read16(fs(), uint16_t(rec + 4)), dir_want[size_t(n)].packed_size) << n;
        }
        EXPECT_EQ(mem_read8(fs(), fd::key_scan), 0);
    }

    void load_sprites(std::initializer_list<int> set) {
        for (int n : set) mem_write8(fs(), uint16_t(fd::sprite_needed + n), 1);
        clib.calls.clear();
        call(0x116B, 0x05F9);
    }
};

TEST_F(Loader, StartupLoadingHoldsWhatTheFilesHold) {
    for (bool with_score : {false, true}) {
        SCOPED_TRACE(with_score ? "with score.dat" : "without score.dat");
        SetUp();
        write_game(7, with_score);
        ASSERT_EQ(run_until_exit(&cpu, 0x116B, 0x0004), -1);
        expect_loaded(dir.path());
        EXPECT_EQ(clib.out, "");
        // Every file opened was closed again.
        EXPECT_EQ(count_calls("fopen"), count_calls("fclose") + (with_score ? 0 : 1));
    }
}

TEST_F(Loader, StartupLoadingOfAGeneratedFolder) {
    ASSERT_TRUE(e2e::make_folder(dir.path(), 3));
    ASSERT_EQ(run_until_exit(&cpu, 0x116B, 0x0004), -1);
    expect_loaded(dir.path());
    // Every sprite, raw or packed, decodes to the generator's pixels; the
    // sets are loaded a few at a time, as the screens do.
    std::vector<SpriteFile> want = parse_vsprite_pat(read_bytes(find_file(dir.path(), "VSPRITE.PAT")));
    int packed = 0;
    for (int first = 0; first < sprite_rec::count; first += 16) {
        for (int n = first; n < first + 16; ++n) mem_write8(fs(), uint16_t(fd::sprite_needed + n), 1);
        ASSERT_EQ(run_until_exit(&cpu, 0x116B, 0x05F9), -1);
        for (int n = first; n < first + 16; ++n) {
            packed += want[size_t(n)].packed_size != 0;
            ASSERT_EQ(guest_bytes(pixels(n).seg, 0, want[size_t(n)].pixels.size()), want[size_t(n)].pixels) << n;
        }
        clib.freed.clear();
        call(0x04A4, 0x11C6);
        EXPECT_EQ(clib.freed.size(), 16u);
    }
    EXPECT_GT(packed, 0);
}

TEST_F(Loader, MissingFilesEndTheProgramWithTheirMessage) {
    // On stderr, the file the program gave up on and why (the work buffer
    // is no file).
    struct Case {
        const char* remove;
        bool allocmem_fails;
        const char* message;
        const char* line;
    } cases[] = {
        {"VAK.DAT", false, "vak.dat file not found !!\n\n", "vak.dat: No such file or directory"},
        {"VSPRITE.PAT", false, "vsprite.pat file not found !!\n\n", "VSPRITE.PAT: No such file or directory"},
        {nullptr, true, "MEMORY ALLOCATION ERROR\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SetUp();
        write_game(1, false);
        if (c.remove) std::filesystem::remove(dir.file(c.remove));
        if (c.remove && std::string(c.remove) == "VSPRITE.PAT")  // a dangling link cannot be opened either
            std::filesystem::create_symlink(dir.file("NOWHERE"), dir.file(c.remove));
        clib.allocmem_fails = c.allocmem_fails;
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_until_exit(&cpu, 0x116B, 0x0004), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  c.line ? "game file " + dir.path() + "/" + c.line + "\n" : std::string());
        EXPECT_EQ(dos_file_failure(), c.line != nullptr);
        EXPECT_EQ(clib.out, c.message);
        EXPECT_EQ(call_names({"puts", "exit"}), (std::vector<std::string>{"puts", "exit"}));
    }
}

TEST_F(Loader, ShortFilesLeaveTheRestAsItWas) {
    write_game(2, false);
    std::vector<uint8_t> v = encode_vak_dat(vak);
    v.resize(PALETTE_BYTES + 100);  // palette and part of the paths
    write_file(dir.file("VAK.DAT"), v);
    std::vector<uint8_t> score(20);
    for (size_t i = 0; i < 20; ++i) score[i] = uint8_t(0xA0 + i);
    write_file(dir.file("SCORE.DAT"), score);
    std::vector<uint8_t> pat(600, 0);  // shorter than the directory
    pat[0] = 3, pat[2] = 2, pat[6] = 9;
    write_file(dir.file("VSPRITE.PAT"), pat);
    ASSERT_EQ(run_until_exit(&cpu, 0x116B, 0x0004), -1);

    EXPECT_EQ(guest_bytes(ptr(fd::palette_ptr).seg, 0, PALETTE_BYTES), vak.palette);
    EXPECT_EQ(guest_bytes(ptr(fd::font8x8).seg, 0, FONT8X8_BYTES), std::vector<uint8_t>(FONT8X8_BYTES, 0));
    EXPECT_EQ(guest_bytes(fs(), fd::jamo_final_glyphs, JAMO_FINAL_SETS * JAMO_FINAL_SET_BYTES),
              std::vector<uint8_t>(JAMO_FINAL_SETS * JAMO_FINAL_SET_BYTES, 0));
    // Row 0 from the file, its name cut at the twelfth byte; row 1 partly
    // (its name's first bytes); the rest keep the default names with score
    // and level 0.
    std::vector<uint8_t> row0(score.begin(), score.begin() + 17);
    row0[4 + 11] = 0;
    EXPECT_EQ(guest_bytes(fs(), fd::hiscore_table, 17), row0);
    EXPECT_EQ(mem_read8(fs(), uint16_t(fd::hiscore_table + 17 + 2)), 0xA0 + 19);
    for (int i = 2; i < 5; ++i) {
        uint16_t row = uint16_t(fd::hiscore_table + 17 * i);
        EXPECT_EQ(mem_read32(fs(), row), 0u);
        EXPECT_EQ(mem_read8(fs(), uint16_t(row + hiscore_rec::level)), 0);
    }
    EXPECT_EQ(mem_read8(fs(), uint16_t(fd::hiscore_table + 17 * 2 + 4)), 'C');
    // The directory is read from the start of the short file.
    EXPECT_EQ(mem_read16(fs(), sprite_record(0)), 3);
    EXPECT_EQ(mem_read16(fs(), uint16_t(sprite_record(0) + 2)), 2);
    EXPECT_EQ(mem_read16(fs(), sprite_record(1)), 9);
    EXPECT_EQ(mem_read16(fs(), sprite_record(100)), 0);
}

TEST_F(Loader, SpriteSetsLoadDecodedAndSkipTheRest) {
    write_game(11, false);
    ASSERT_EQ(run_until_exit(&cpu, 0x116B, 0x0004), -1);
    // A raw sprite, RLE sprites, an empty one (width 0) and a late one.
    load_sprites({0, 1, 4, 7, 100, 151});
    for (int n : {0, 1, 4, 7, 100, 151}) {
        SCOPED_TRACE(n);
        Ptr p = pixels(n);
        ASSERT_NE(p.seg, 0);
        EXPECT_EQ(p.off, 0);
        EXPECT_EQ(guest_bytes(p.seg, 0, sprites[size_t(n)].pixels.size()), sprites[size_t(n)].pixels);
    }
    EXPECT_EQ(sprites[4].width, 0);
    EXPECT_EQ(dos_block_bytes(pixels(4).seg), 1u);  // _fmalloc(0) takes a one-byte block
    EXPECT_EQ(pixels(2).seg, 0);
    EXPECT_EQ(pixels(152).seg, 0);
    // Skipped sprites are passed over by relative seeks; nothing after the
    // last flagged sprite is read or skipped.
    EXPECT_EQ(count_calls("fseek"), 151 - 5);
    EXPECT_EQ(call_names({"fopen", "fclose"}), (std::vector<std::string>{"fopen", "fclose"}));
}

TEST_F(Loader, EmptyAndFirstOnlySets) {
    write_game(12, false);
    ASSERT_EQ(run_until_exit(&cpu, 0x116B, 0x0004), -1);
    load_sprites({});
    EXPECT_EQ(call_names(), (std::vector<std::string>{"fopen", "fclose"}));
    load_sprites({0});
    EXPECT_EQ(call_names(), (std::vector<std::string>{"fopen", "_fmalloc", "fread", "fclose"}));
    EXPECT_EQ(clib.calls[2].args[2], sprites[0].width * sprites[0].height);
}

TEST_F(Loader, ASpriteFileGoneAfterStartUpStillGivesEverySpriteItsBlock) {
    write_game(15, false);
    ASSERT_EQ(run_until_exit(&cpu, 0x116B, 0x0004), -1);
    std::filesystem::remove(dir.file("VSPRITE.PAT"));
    // Raw and packed sprites; the packed ones decode whatever work_buffer
    // holds, within their packed size.
    Ptr work = ptr(fd::work_buffer);
    for (uint16_t i = 0; i < 64000; ++i) mem_write8(work.seg, i, 0x80);  // empty packets only
    load_sprites({0, 1, 7, 10});
    for (int n : {0, 1, 7, 10}) {
        SCOPED_TRACE(n);
        ASSERT_NE(pixels(n).seg, 0);
        EXPECT_EQ(dos_block_bytes(pixels(n).seg), std::max(1u, uint32_t(sprites[size_t(n)].pixels.size())));
    }
    EXPECT_EQ(count_calls("fread"), 4);
    EXPECT_EQ(clib.out, "");
}

TEST_F(Loader, ReleasesFreeOnlyOwnedBlocksAndNeverTwice) {
    write_game(13, false);
    ASSERT_EQ(run_until_exit(&cpu, 0x116B, 0x0004), -1);
    load_sprites({3, 5, 9});
    std::vector<uint16_t> loaded = {pixels(3).seg, pixels(5).seg, pixels(9).seg};

    call(0x04A4, 0x11DF);  // sprites alone, as the opening does
    EXPECT_EQ(clib.freed, loaded);
    // A song now gets the block that sprite 3's stale pointer still names.
    clib.freed.clear();
    uint16_t song = dos_alloc(40);
    ASSERT_EQ(song, loaded[0]);
    mem_write16(fs(), uint16_t(fd::song_data + 4 * 2 + 2), song);
    mem_write8(fs(), uint16_t(fd::song_needed + 2), 1);
    call(0x04A4, 0x11DF);
    EXPECT_TRUE(clib.freed.empty());
    EXPECT_EQ(dos_block_bytes(song), 40u);

    // The next set: a sprite lands on the song's old place only after the
    // full release; every flag ends 0, every block is freed once.
    for (int n = 0; n < sprite_rec::count; ++n) mem_write8(fs(), uint16_t(fd::sprite_needed + n), uint8_t(n % 2));
    call(0x04A4, 0x11C6);
    EXPECT_EQ(clib.freed, std::vector<uint16_t>{song});
    EXPECT_EQ(guest_bytes(fs(), fd::sprite_needed, sprite_rec::count), std::vector<uint8_t>(sprite_rec::count, 0));
    EXPECT_EQ(guest_bytes(fs(), fd::song_needed, SONG_COUNT), std::vector<uint8_t>(SONG_COUNT, 0));
    clib.freed.clear();
    call(0x04A4, 0x11C6);
    EXPECT_TRUE(clib.freed.empty());
}

TEST_F(Loader, ASpriteThatCannotBeAllocatedQuits) {
    write_game(14, false);
    ASSERT_EQ(run_until_exit(&cpu, 0x116B, 0x0004), -1);
    call_guest(&cpu, 0x04A4, 0x00A2);  // mode Y, all planes 0
    for (int p = 0; p < 4; ++p) std::fill_n(&vga_state.planes[p][0], 16000, uint8_t(0xEE));
    mem_write16(bl(), bl::draw_page_seg, 0xA400);
    mem_write8(fs(), uint16_t(fd::sprite_needed + 0), 1);
    mem_write8(fs(), uint16_t(fd::sprite_needed + 1), 1);
    clib.fmalloc_fail_after = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_until_exit(&cpu, 0x116B, 0x05F9), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "game file " + find_file(dir.path(), "VSPRITE.PAT") + ": sprite 1 (" +
                  std::to_string(mem_read16(fs(), sprite_record(1))) + " x " +
                  std::to_string(mem_read16(fs(), uint16_t(sprite_record(1) + 2))) +
                  " pixels) does not fit in memory\n");
    EXPECT_TRUE(dos_file_failure());
    // The page on screen becomes the drawing page and gets the message in
    // the 8x8 font at (0, 100), colour 1 on colour 0.
    EXPECT_EQ(draw_page(), 0xA000);
    const std::string msg = "MEMORY ALLOCATION ERROR-Dest";
    for (size_t i = 0; i < msg.size(); ++i)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                bool set = vak.font8x8[size_t((msg[i] - 0x20) * 8 + y)] & (0x80 >> x);
                ASSERT_EQ(page_pixel(0xA000, int(8 * i) + x, 100 + y), set ? 1 : 0) << i;
            }
    EXPECT_EQ(page_pixel(0xA000, 8 * 28, 100), 0xEE);
    EXPECT_EQ(page_pixel(0xA000, 0, 99), 0xEE);
    EXPECT_EQ(read_bytes(find_file(dir.path(), "score.dat")).size(), 85u);
}

// ---- RLE -----------------------------------------------------------------------

class Rle : public Loader {
protected:
    static constexpr uint16_t SRC = 0x5000, DST = 0x6000;
    // Decodes the stream into a block with a guard byte after the wanted
    // count; returns the wanted bytes and the guard.
    std::vector<uint8_t> decode(const std::vector<uint8_t>& stream, uint32_t count, uint8_t* guard) {
        for (size_t i = 0; i < stream.size(); ++i) mem_write8(SRC, uint16_t(i), stream[i]);
        for (uint32_t i = 0; i <= count; ++i) mem_write8(DST, uint16_t(i), 0x5A);
        call(0x116B, 0x0DE9, {0, SRC, 0, DST, uint16_t(count), uint16_t(count >> 16)});
        *guard = mem_read8(DST, uint16_t(count));
        return guest_bytes(DST, 0, count);
    }
};

TEST_F(Rle, PacketsProduceWhatTheFormatSays) {
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        uint32_t count;
        std::vector<uint8_t> want;
    } cases[] = {
        {"run of 127", {0xFF, 7}, 127, std::vector<uint8_t>(127, 7)},
        {"literal", {0x03, 1, 2, 3}, 3, {1, 2, 3}},
        {"run cut to what is wanted", {0x85, 9, 0x02, 4, 4}, 2, {9, 9}},
        {"literal cut", {0x04, 1, 2, 3, 4}, 3, {1, 2, 3}},
        {"empty packets in between", {0x00, 0x80, 0x77, 0x02, 5, 6, 0x80, 0x99, 0x81, 8}, 3, {5, 6, 8}},
        {"zero count reads one packet", {0x83, 1}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t guard = 0;
        EXPECT_EQ(decode(c.stream, c.count, &guard), c.want);
        EXPECT_EQ(guard, 0x5A);
    }
}

TEST_F(Rle, LoaderStreamsAgreeWithTheReferenceDecoder) {
    std::vector<uint8_t> px(3000);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i % 200 < 150 ? i / 200 : i * 31);
    uint8_t guard = 0;
    EXPECT_EQ(decode(rle_encode(px), uint32_t(px.size()), &guard), px);
    EXPECT_EQ(guard, 0x5A);
}

TEST_F(Rle, DamagedSpriteDataStaysInsideItsBuffers) {
    // Sprite 1 is packed but its data is cut short or made of empty
    // packets only; work_buffer holds bytes of an earlier read beyond it.
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        std::vector<uint8_t> want_start;
    } cases[] = {
        {"literal cut by the end of the data", {0x05, 1, 2}, {1, 2}},
        {"run without its value", {0x02, 3, 4, 0x90}, {3, 4}},
        {"packets beyond the data", {0x01, 6}, {6}},
        {"empty packets only", std::vector<uint8_t>(50, 0x80), {}},
        {"overlong run without its value", {0x02, 3, 4, 0xFF}, {3, 4}},
        {"overlong literal cut by the end of the data", {0x02, 3, 4, 0x7F, 9}, {3, 4, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        write_game(21, false);
        sprites[1].width = 10, sprites[1].height = 4;
        sprites[1].stored = c.stream;
        sprites[1].packed_size = uint16_t(c.stream.size());
        write_file(dir.file("VSPRITE.PAT"), encode_vsprite_pat(sprites));
        ASSERT_EQ(run_until_exit(&cpu, 0x116B, 0x0004), -1);
        Ptr work = ptr(fd::work_buffer);
        for (uint16_t i = 0; i < 200; ++i) mem_write8(work.seg, i, 0xFF);  // runs of 127 x 0xFF
        // The pixel block is one that an earlier set left dirty.
        load_sprites({1, 2});
        for (uint16_t i = 0; i < 40; ++i) mem_write8(pixels(1).seg, i, 0xEE);
        call(0x04A4, 0x11C6);
        load_sprites({1, 2});
        std::vector<uint8_t> want(40, 0);
        std::copy(c.want_start.begin(), c.want_start.end(), want.begin());
        EXPECT_EQ(guest_bytes(pixels(1).seg, 0, 40), want);
        // The next sprite is still read from its own place in the file.
        EXPECT_EQ(guest_bytes(pixels(2).seg, 0, sprites[2].pixels.size()), sprites[2].pixels);
    }
}

TEST_F(Rle, OversizedDirectoryEntriesAreCutOrRefused) {
    write_game(22, false);
    // Sprite 0: packed size above the work buffer's 64,000 bytes; sprite 1:
    // 256 x 256 raw pixels, more than a block holds.
    std::vector<uint8_t> big(64010, 0x83);  // runs of three 0x83 bytes
    sprites[0] = SpriteFile{4, 3, uint16_t(big.size()), big, std::vector<uint8_t>(12, 0x83)};
    sprites[1] = SpriteFile{256, 256, 0, std::vector<uint8_t>(65536, 1), {}};
    write_file(dir.file("VSPRITE.PAT"), encode_vsprite_pat(sprites));
    testing::internal::CaptureStderr();
    ASSERT_EQ(run_until_exit(&cpu, 0x116B, 0x0004), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vsprite.pat: damaged directory: 1 sprites of 65,536 pixels or more left empty (sprite 1: 256 x 256)\n");
    // The refused sprite has no size that a blitter or a hit test could
    // loop over.
    EXPECT_EQ(mem_read16(fs(), sprite_record(1)), 0);
    EXPECT_EQ(mem_read16(fs(), uint16_t(sprite_record(1) + 2)), 0);
    load_sprites({0, 1, 2});
    EXPECT_EQ(guest_bytes(pixels(0).seg, 0, 12), sprites[0].pixels);
    EXPECT_EQ(pixels(1).seg, 0);
    EXPECT_EQ(guest_bytes(pixels(2).seg, 0, sprites[2].pixels.size()), sprites[2].pixels);
    // Passed over unflagged, both still count their whole data.
    call(0x04A4, 0x11C6);
    load_sprites({3});
    EXPECT_EQ(guest_bytes(pixels(3).seg, 0, sprites[3].pixels.size()), sprites[3].pixels);
}

// Once the start-up found the directory damaged, the sizes it claims for
// the sprites it kept are suspect too: a sprite that then does not fit in
// memory is put down to the directory, not to the sprite.
TEST_F(Rle, MemoryThatRunsOutAfterADamagedDirectoryIsPutDownToIt) {
    write_game(24, false);
    sprites[1] = SpriteFile{256, 256, 0, std::vector<uint8_t>(65536, 1), {}};
    write_file(dir.file("VSPRITE.PAT"), encode_vsprite_pat(sprites));
    testing::internal::CaptureStderr();
    ASSERT_EQ(run_until_exit(&cpu, 0x116B, 0x0004), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("vsprite.pat: damaged directory"), std::string::npos);
    mem_write8(fs(), uint16_t(fd::sprite_needed + 2), 1);
    clib.fmalloc_fail_after = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_until_exit(&cpu, 0x116B, 0x05F9), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "game file " + find_file(dir.path(), "VSPRITE.PAT") +
                  ": damaged directory: its sprites took the memory that sprite 2 (" +
                  std::to_string(sprites[2].width) + " x " + std::to_string(sprites[2].height) + " pixels) needs\n");
    EXPECT_TRUE(dos_file_failure());
}

// A directory in which no sprite has a pixel (what a file that ends in
// zero bytes gives) is damaged: one line says so, and the loading goes on.
// One sprite with pixels is a directory like any other.
TEST_F(Rle, ADirectoryWithoutPixelsIsDamaged) {
    const struct {
        const char* what;
        int with_pixels;  // the one sprite left as written, -1 for none
        const char* line;
    } cases[] = {
        {"every entry empty", -1, "vsprite.pat: damaged directory: every sprite entry is empty\n"},
        {"all but the first empty", 0, ""},
        {"all but the last empty", sprite_rec::count - 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        write_game(23, false);
        for (int n = 0; n < sprite_rec::count; ++n)
            if (n != c.with_pixels) sprites[n] = SpriteFile{0, 0, 0, {}, {}};
        sprites[5] = SpriteFile{0, 7, 0, {}, {}};  // a height, but no width
        write_file(dir.file("VSPRITE.PAT"), encode_vsprite_pat(sprites));
        testing::internal::CaptureStderr();
        ASSERT_EQ(run_until_exit(&cpu, 0x116B, 0x0004), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
}

}  // namespace
