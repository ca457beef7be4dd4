// The game-folder check, on folders that each test lays out.
#include "launcher/assets_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "image/arranged_tracks.h"
#include "launcher_fixture.h"
#include "runtime/audio/arranged.h"
#include "runtime/host/host_file.h"
#include "support/waits.h"

namespace {

struct Flags {
    int vak, adlib, voice, stage, vsprite, exe, mt32, sc55, music, all;
};

Flags flags_of(const AssetStatus& st) {
    return {st.vak_dat, st.adlib_dat, st.voice_dat, st.stage_dat, st.vsprite_pat,
            st.exe,     st.mt32_dat,  st.sc55_dat,  st.music_dir, st.all_required};
}

void expect_flags(const AssetStatus& st, Flags want) {
    Flags got = flags_of(st);
    EXPECT_EQ(0, std::memcmp(&got, &want, sizeof got))
        << "vak " << got.vak << " adlib " << got.adlib << " voice " << got.voice << " stage " << got.stage
        << " vsprite " << got.vsprite << " exe " << got.exe << " mt32 " << got.mt32 << " sc55 " << got.sc55 << " music "
        << got.music << " all " << got.all;
}

// The folder check looks for the track names that the program hands to the
// arranged music.
void use_the_game_track_names() { arranged_set_track_names(arranged_tracks::NAMES); }

TEST(AssetsCheck, NothingToCheck) {
    InTempCwd cwd;
    AssetStatus st;
    std::memset(&st, 0x55, sizeof st);
    EXPECT_EQ(-1, assets_check("", &st));
    EXPECT_STREQ("No folder or file selected.", st.status);
    EXPECT_STREQ("", st.folder);
    expect_flags(st, {});
    EXPECT_EQ(-1, assets_check(nullptr, &st));
    EXPECT_EQ(-1, assets_check(".", nullptr));

    EXPECT_EQ(-1, assets_check("no/such/place", &st));
    EXPECT_STREQ("Path not found: no/such/place", st.status);
    expect_flags(st, {});

    // A long missing path is named whole; one longer than the program
    // holds is named as too long.
    const std::string long_path(1000, 'q'), too_long(1024, 'q');
    EXPECT_EQ(-1, assets_check(long_path.c_str(), &st));
    EXPECT_EQ("Path not found: " + long_path, st.status);
    EXPECT_EQ(-1, assets_check(too_long.c_str(), &st));
    EXPECT_STREQ("Path too long: more than 1023 bytes", st.status);
}

TEST(AssetsCheck, CompletePartialAndOptionalFiles) {
    InTempCwd cwd;
    const std::string game = cwd.dir().file("game");
    make_game_folder(game);
    AssetStatus st;
    EXPECT_EQ(0, assets_check(game.c_str(), &st));
    EXPECT_STREQ("Status: DOS Assets Verified & Ready", st.status);
    EXPECT_EQ(game, st.folder);
    EXPECT_STREQ("", st.exe_path);  // no executable anywhere: the built-in image serves
    expect_flags(st, {1, 1, 1, 1, 1, 1, 0, 0, 0, 1});

    touch(game + "/MT32.DAT");
    touch(game + "/SC55.DAT");
    EXPECT_EQ(0, assets_check(game.c_str(), &st));
    expect_flags(st, {1, 1, 1, 1, 1, 1, 1, 1, 0, 1});

    std::filesystem::remove(game + "/STAGE.DAT");
    EXPECT_EQ(1, assets_check(game.c_str(), &st));
    EXPECT_STREQ("Status: Missing Required DOS Assets", st.status);
    expect_flags(st, {1, 1, 1, 0, 1, 1, 1, 1, 0, 0});

    // A folder named like a data file does not count as the file.
    std::filesystem::create_directory(game + "/STAGE.DAT");
    EXPECT_EQ(1, assets_check(game.c_str(), &st));
    EXPECT_EQ(0, st.stage_dat);
}

TEST(AssetsCheck, AFolderTheGameCannotOpenIsMarkedWithTheReason) {
    // Named through a short link, a folder whose way the links spell is
    // longer than the program holds: the files are there, but the game's
    // start could not open the folder.
    InTempCwd cwd;
    std::string real = cwd.dir().path();
    while (real.size() < HOST_PATH_MAX) {
        real += "/" + std::string(200, 'd');
        std::filesystem::create_directory(real);
    }
    make_game_folder(real + "/game");
    std::filesystem::create_directory_symlink(real + "/game", "short");
    AssetStatus st;
    EXPECT_EQ(ASSETS_REFUSED, assets_check("short", &st));
    EXPECT_STREQ("Cannot open folder: File name too long", st.status);
    expect_flags(st, {});
}

TEST(AssetsCheck, LowerCaseNamesAndSlashJoins) {
    InTempCwd cwd;
    const std::string game = cwd.dir().file("lower");
    make_game_folder(game, {"vak.dat", "adlib.dat", "voice.dat", "stage.dat", "vsprite.pat", "sc55.dat", "vak.exe"});
    AssetStatus st;
    EXPECT_EQ(0, assets_check(game.c_str(), &st));
    expect_flags(st, {1, 1, 1, 1, 1, 1, 0, 1, 0, 1});
    EXPECT_EQ(game + "/vak.exe", st.exe_path);

    char out[512];
    EXPECT_EQ(1, asset_find(game.c_str(), "VSPRITE.PAT", out, sizeof out));
    EXPECT_EQ(game + "/vsprite.pat", out);
    EXPECT_EQ(1, asset_find(game.c_str(), "VAK.DAT", nullptr, 0));
    EXPECT_EQ(0, asset_find(game.c_str(), "MT32.DAT", out, sizeof out));
    // The matching path is cut to the caller's buffer.
    char small[8];
    EXPECT_EQ(1, asset_find(game.c_str(), "VAK.DAT", small, sizeof small));
    EXPECT_EQ(game.substr(0, 7), small);
}

TEST(AssetsCheck, FolderFromAPath) {
    InTempCwd cwd;
    const std::string game = cwd.dir().file("dos");
    make_game_folder(game,
                     {"VAK.DAT", "ADLIB.DAT", "VOICE.DAT", "STAGE.DAT", "VSPRITE.PAT", "VAK.EXE", "VAK_EN_FINAL.EXE"});
    AssetStatus plain, trailing, doubled;
    EXPECT_EQ(0, assets_check(game.c_str(), &plain));
    EXPECT_EQ(0, assets_check((game + "/").c_str(), &trailing));
    EXPECT_EQ(0, assets_check((game + "//").c_str(), &doubled));
    EXPECT_EQ(0, std::memcmp(&plain, &trailing, sizeof plain));
    EXPECT_EQ(0, std::memcmp(&plain, &doubled, sizeof plain));
    EXPECT_EQ(game + "/VAK_EN_FINAL.EXE", plain.exe_path);

    // A path to the executable: its folder, and that very file.
    AssetStatus st;
    EXPECT_EQ(0, assets_check((game + "/VAK.EXE").c_str(), &st));
    EXPECT_EQ(game, st.folder);
    EXPECT_EQ(game + "/VAK.EXE", st.exe_path);

    // A path to a data file chooses that file as the executable too.
    EXPECT_EQ(0, assets_check((game + "/VAK.DAT").c_str(), &st));
    EXPECT_EQ(game + "/VAK.DAT", st.exe_path);

    // A bare name in the current folder settles ".", a lone slash stays.
    make_game_folder(".", {"VAK.EXE"});
    EXPECT_EQ(1, assets_check("VAK.EXE", &st));
    EXPECT_STREQ(".", st.folder);
    EXPECT_STREQ("VAK.EXE", st.exe_path);
    assets_check("/", &st);
    EXPECT_STREQ("/", st.folder);
}

// Which executable wins when several of the known names exist.
TEST(AssetsCheck, ExecutableSearchOrder) {
    struct Case {
        std::vector<std::string> in_folder;
        std::vector<std::string> in_work;
        const char* want;  // "F/" = in the game folder, "work/..." = relative to the current folder
    };
    const Case cases[] = {
        {{"VAK_EN_FINAL.EXE", "VAK_EN.EXE", "VAK_UNP2.EXE", "VAK.EXE"}, {"VAK_EN_FINAL.EXE"}, "F/VAK_EN_FINAL.EXE"},
        {{"VAK_EN.EXE", "VAK_UNP2.EXE", "VAK.EXE"}, {"VAK_EN_FINAL.EXE"}, "work/VAK_EN_FINAL.EXE"},
        {{"VAK_EN.EXE", "VAK_UNP2.EXE", "VAK.EXE"}, {"VAK_UNP2.EXE"}, "F/VAK_EN.EXE"},
        {{"VAK_UNP2.EXE", "VAK.EXE"}, {"VAK_UNP2.EXE"}, "F/VAK_UNP2.EXE"},
        {{"VAK.EXE"}, {"VAK_UNP2.EXE"}, "work/VAK_UNP2.EXE"},
        {{"VAK.EXE"}, {}, "F/VAK.EXE"},
        {{"vak_en.exe"}, {}, "F/vak_en.exe"},
        {{"Vak_En.Exe"}, {}, "F/Vak_En.Exe"},
        {{"GAME.EXE"}, {}, ""},
    };
    for (const Case& c : cases) {
        InTempCwd cwd;
        std::vector<std::string> files = required_files;
        files.insert(files.end(), c.in_folder.begin(), c.in_folder.end());
        make_game_folder("game", files);
        for (const std::string& w : c.in_work) touch("work/" + w);
        AssetStatus st;
        EXPECT_EQ(0, assets_check("game", &st));
        std::string want = c.want;
        if (want.rfind("F/", 0) == 0) want = "game/" + want.substr(2);
        EXPECT_EQ(want, st.exe_path) << "first in folder: " << c.in_folder[0];
        EXPECT_EQ(1, st.exe);
    }
}

TEST(AssetsCheck, ArrangedMusicFolders) {
    use_the_game_track_names();
    struct Case {
        const char* track;  // relative to the current folder; "" for none
        int want;
    };
    const Case cases[] = {
        {"", 0},
        {"game/enhanced_music/01.wav", 1},
        {"game/enhanced_music/readme.txt", 0},
        {"enhanced_music/track_01.ogg", 1},
        {"vak-tolbrin/enhanced_music/title.wav", 1},
        {"VakTolbrin.app/Contents/Resources/enhanced_music/stage1.ogg", 1},
        {"sub/../Resources/enhanced_music/intro.ogg", 1},  // "../Resources" seen from "sub"
    };
    for (const Case& c : cases) {
        InTempCwd cwd;
        std::filesystem::create_directory("sub");
        if (c.track[0]) touch(c.track);
        // The last case runs from "sub", with the game folder beside it.
        bool from_sub = std::string(c.track).rfind("sub/", 0) == 0;
        if (from_sub) std::filesystem::current_path("sub");
        make_game_folder(from_sub ? "../game" : "game");
        AssetStatus st;
        EXPECT_EQ(0, assets_check(from_sub ? "../game" : "game", &st));
        EXPECT_EQ(c.want, st.music_dir) << c.track;
    }
}

// Something that is not a file, named like a track (a FIFO, which would
// wait for a writer), is no track: the check passes it over at once and
// goes on to the next name and folder.
TEST(AssetsCheck, ATrackThatIsNotAFileIsPassedOver) {
    use_the_game_track_names();
    struct Case {
        std::vector<std::string> fifos, files;  // relative to the current folder
        int want;
    };
    const Case cases[] = {
        {{"game/enhanced_music/title.ogg"}, {}, 0},
        {{"game/enhanced_music/Title.wav", "enhanced_music/01.ogg"}, {"vak-tolbrin/enhanced_music/intro.wav"}, 1},
        {{"game/enhanced_music/title.ogg"}, {"game/enhanced_music/TITLE.WAV"}, 1},
    };
    for (const Case& c : cases) {
        InTempCwd cwd;
        make_game_folder("game");
        for (const std::string& f : c.fifos) {
            std::filesystem::create_directories(std::filesystem::path(f).parent_path());
            ASSERT_EQ(mkfifo(f.c_str(), 0644), 0) << f;
        }
        for (const std::string& f : c.files) touch(f);
        AssetStatus st;
        {
            const FifoDeadline deadline(c.fifos, "the check to pass the FIFOs by");
            EXPECT_EQ(0, assets_check("game", &st));
        }
        EXPECT_EQ(c.want, st.music_dir) << c.fifos[0];
    }
}

}  // namespace
