// The folder as a whole: its files, their documented sizes, determinism
// and the command line.
#include "folder.h"

#include <set>

#include "game/sound/song_files.h"
#include "image/game_data.h"
#include "image/voice_files.h"
#include "support/e2e.h"

namespace {

using e2e::names_in;

const std::set<std::string> GAME_FILES = {"VAK.DAT",   "VSPRITE.PAT", "STAGE.DAT", "INTERNAL.DAT",
                                          "ADLIB.DAT", "MT32.DAT",    "SC55.DAT",  "VOICE.DAT"};

}  // namespace

TEST(TestgameFolder, WritesEveryGameFileAndNoScoreUnlessAsked) {
    TempDir plain, with_score;
    ASSERT_EQ(run_testgame(plain.path()), 0);
    EXPECT_EQ(names_in(plain.path()), GAME_FILES);

    ASSERT_EQ(run_testgame(with_score.path() + " --score"), 0);
    std::set<std::string> expected = GAME_FILES;
    expected.insert("SCORE.DAT");
    EXPECT_EQ(names_in(with_score.path()), expected);
    FileBytes score = read_bytes(with_score.file("SCORE.DAT"));
    ASSERT_EQ(score.size(), 85u);
    for (int row = 0; row < 5; row++) {
        EXPECT_EQ(score[17 * row + 4 + 11], 0) << "name of row " << row << " is NUL-terminated";
        uint32_t s = score[17 * row] | score[17 * row + 1] << 8 | score[17 * row + 2] << 16 |
                     uint32_t(score[17 * row + 3]) << 24;
        if (row > 0) {
            uint32_t prev = score[17 * (row - 1)] | score[17 * (row - 1) + 1] << 8 | score[17 * (row - 1) + 2] << 16;
            EXPECT_LT(s, prev) << "best first";
        }
    }
}

TEST(TestgameFolder, SameSeedGivesIdenticalFilesAndAnotherSeedOtherWaves) {
    TempDir a, b, c;
    ASSERT_EQ(run_testgame(a.path() + " --seed 7"), 0);
    ASSERT_EQ(run_testgame(b.path() + " --seed 7"), 0);
    ASSERT_EQ(run_testgame(c.path() + " --seed 8"), 0);
    for (const std::string& name : GAME_FILES) EXPECT_EQ(read_bytes(a.file(name)), read_bytes(b.file(name))) << name;
    EXPECT_NE(read_bytes(a.file("STAGE.DAT")), read_bytes(c.file("STAGE.DAT")));
    EXPECT_NE(read_bytes(a.file("ADLIB.DAT")), read_bytes(c.file("ADLIB.DAT")));
}

TEST(TestgameFolder, FilesHaveTheirDocumentedSizes) {
    const GeneratedFolder& g = GeneratedFolder::get();
    ASSERT_EQ(g.status, 0);

    // vak.dat: 11,848 bytes plus the four path records (1 + 4 * count each).
    FileBytes vak = g.bytes("VAK.DAT");
    size_t at = gd::PALETTE_BYTES, paths = 0;
    for (int k = 0; k < gd::enemy_path::count && at < vak.size(); k++) {
        size_t count = vak[at] & gd::enemy_path::POINTS;
        paths += 1 + 4 * count;
        at += 1 + 4 * count;
    }
    EXPECT_EQ(vak.size(), 11848 + paths);

    EXPECT_EQ(g.bytes("STAGE.DAT").size(), 6u * gd::STAGE_BLOCK_BYTES);

    FileBytes voice = g.bytes("VOICE.DAT");
    EXPECT_EQ(voice.size(), voice_files::FILE_BYTES);

    // vsprite.pat: the stored sizes, then the 1,248-byte directory at the end.
    FileBytes pat = g.bytes("VSPRITE.PAT");
    namespace sr = gd::sprite_rec;
    ASSERT_GE(pat.size(), size_t(sr::directory_bytes));
    size_t dir = pat.size() - sr::directory_bytes, stored = 0;
    for (int n = 0; n < sr::count; n++) {
        const size_t entry = dir + sr::directory_entry * n;
        uint16_t w = le16(pat, entry + sr::width), h = le16(pat, entry + sr::height),
                 packed = le16(pat, entry + sr::packed_size);
        EXPECT_LT(uint32_t(w) * h, 65536u) << "sprite " << n;
        EXPECT_LE(packed, gd::WORK_BUFFER_BYTES) << "sprite " << n;
        stored += packed ? packed : size_t(w) * h;
    }
    EXPECT_LE(stored, dir);
    EXPECT_LT(dir - stored, 16u) << "only a few bytes lie between the data and the directory";

    for (const char* name : song_files::SONG_FILE_NAMES) {
        FileBytes f = g.bytes(name);
        ASSERT_GE(f.size(), 40u) << name;
        size_t total = 40;
        for (int n = 0; n < 20; n++) total += le16(f, 2 * n);
        EXPECT_EQ(f.size(), total) << name;
    }
}

TEST(TestgameFolder, RefusesABadCommandLine) {
    TempDir t;
    EXPECT_EQ(run_testgame(""), 2);
    EXPECT_EQ(run_testgame(t.path() + " --seed"), 2);
    EXPECT_EQ(run_testgame(t.path() + " --seed x"), 2);
    EXPECT_EQ(run_testgame(t.path() + " --colour red"), 2);
    EXPECT_EQ(run_testgame(t.path() + "/no/such/parent"), 1);
    EXPECT_TRUE(names_in(t.path()).empty());
}
