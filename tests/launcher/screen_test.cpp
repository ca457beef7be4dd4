// The launcher's logic without a window: what each click and key does to the
// settings, when the settings file is written, selection, blink and hover.
#include "launcher/screen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>

#include "launcher_fixture.h"
#include "support/users.h"

namespace {

// A picker that answers with a fixed path, or cancels when it is empty.
std::string picker_answer;
// Lives across tests, so a test that checks it either sets it to zero first or relies on the
// earlier ones having left it at zero.
int picker_calls = 0;
// Serves as both the folder picker and the file picker of a session. Success is 0 with the path in
// buf, cut to size if it is too long; a cancel is -1 and leaves buf untouched.
int fake_picker(const char*, char* buf, size_t size) {
    ++picker_calls;
    if (picker_answer.empty()) return -1;
    std::snprintf(buf, size, "%s", picker_answer.c_str());
    return 0;
}

Config defaults() {
    Config c;
    config_defaults(&c);
    return c;
}

// The name is relative, so the answer depends on the current folder. Tests enter an InTempCwd
// first, and remove the file between steps when a later step has to prove that it wrote, or did
// not write, by itself.
bool settings_written() { return std::filesystem::exists("vaktolbrin.ini"); }

// A running session on default settings with an empty asset status, so it counts as not ready
// until a check or a picker fills the status. cfg must stay declared before s, which keeps a
// pointer to it; a copied Session would still point at the cfg of the one it was copied from.
struct Session {
    Config cfg = defaults();
    LauncherSession s{&cfg, {}, true, 0, fake_picker, fake_picker};
};

TEST(LauncherLogic, ClicksChangeTheSettingsAndSave) {
    struct Case {
        const char* what;
        int32_t id;
        // Prepares the settings and the asset status before the press, for rows whose outcome
        // depends on a state other than the default one.
        std::function<void(Config&, AssetStatus&)> before;
        std::function<void(Config&)> expect;  // applied to the starting record
        // Whether the press writes the settings file. This is separate from whether a value
        // changes: raising the master volume at 100 changes nothing and still saves, while a music
        // choice whose files are missing does not save.
        bool saves;
    };
    auto none = [](Config&, AssetStatus&) {};
    // The volume rows fix a step of 10 that is limited only in the direction of travel. Down from
    // 5 gives -5, held at 0, but down from 250 gives 240, still above 100. Up from 250 gives 260,
    // held at 100, but up from -30 gives -20, still below 0.
    const Case cases[] = {
        {"opl3", BTN_MUSIC_OPL3, [](Config& c, AssetStatus&) { c.music_type = 2; }, [](Config& c) { c.music_type = 0; },
         true},
        {"arranged without tracks", BTN_MUSIC_ARRANGED, none, [](Config&) {}, false},
        {"arranged", BTN_MUSIC_ARRANGED, [](Config&, AssetStatus& s) { s.music_dir = 1; },
         [](Config& c) { c.music_type = 1; }, true},
        {"mt32 missing", BTN_MUSIC_MT32, [](Config&, AssetStatus& s) { s.sc55_dat = 1; }, [](Config&) {}, false},
        {"mt32", BTN_MUSIC_MT32, [](Config&, AssetStatus& s) { s.mt32_dat = 1; }, [](Config& c) { c.music_type = 2; },
         true},
        {"sc55 missing", BTN_MUSIC_SC55, [](Config&, AssetStatus& s) { s.mt32_dat = 1; }, [](Config&) {}, false},
        {"sc55", BTN_MUSIC_SC55, [](Config&, AssetStatus& s) { s.sc55_dat = 1; }, [](Config& c) { c.music_type = 3; },
         true},
        {"speaker", BTN_SFX_SPEAKER, none, [](Config& c) { c.sfx_mode = 1; }, true},
        {"adlib", BTN_SFX_ADLIB, none, [](Config& c) { c.sfx_mode = 2; }, true},
        {"hybrid", BTN_SFX_HYBRID, [](Config& c, AssetStatus&) { c.sfx_mode = 2; }, [](Config& c) { c.sfx_mode = 0; },
         true},
        {"master down at 100", BTN_MASTER_DOWN, none, [](Config& c) { c.volume_master = 90; }, true},
        {"master up at 100 still saves", BTN_MASTER_UP, none, [](Config&) {}, true},
        {"music up from 95", BTN_MUSIC_UP, [](Config& c, AssetStatus&) { c.volume_music = 95; },
         [](Config& c) { c.volume_music = 100; }, true},
        {"music down from 95", BTN_MUSIC_DOWN, [](Config& c, AssetStatus&) { c.volume_music = 95; },
         [](Config& c) { c.volume_music = 85; }, true},
        {"sfx down from 5", BTN_SFX_DOWN, [](Config& c, AssetStatus&) { c.volume_sfx = 5; },
         [](Config& c) { c.volume_sfx = 0; }, true},
        {"sfx up from -30", BTN_SFX_UP, [](Config& c, AssetStatus&) { c.volume_sfx = -30; },
         [](Config& c) { c.volume_sfx = -20; }, true},
        {"voice down from 250", BTN_VOICE_DOWN, [](Config& c, AssetStatus&) { c.volume_voice = 250; },
         [](Config& c) { c.volume_voice = 240; }, true},
        {"voice up from 250", BTN_VOICE_UP, [](Config& c, AssetStatus&) { c.volume_voice = 250; },
         [](Config& c) { c.volume_voice = 100; }, true},
        {"1x leaves full screen", BTN_SCALE_1, [](Config& c, AssetStatus&) { c.fullscreen = 1; },
         [](Config& c) {
             // A scale button does two things: it sets the scale and ends full screen, so both
             // fields are expected to change.
             c.scale = 1;
             c.fullscreen = 0;
         },
         true},
        {"2x", BTN_SCALE_2, none, [](Config& c) { c.scale = 2; }, true},
        {"4x", BTN_SCALE_4, none, [](Config& c) { c.scale = 4; }, true},
        {"full keeps the scale", BTN_FULLSCREEN, [](Config& c, AssetStatus&) { c.scale = 2; },
         [](Config& c) {
             // Repeats the value that the row's preparation set, to state that full screen leaves
             // the windowed scale alone; only the next field really changes.
             c.scale = 2;
             c.fullscreen = 1;
         },
         true},
        {"16:10", BTN_ASPECT_16_10, none, [](Config& c) { c.aspect_4_3 = 0; }, true},
        {"4:3", BTN_ASPECT_4_3, [](Config& c, AssetStatus&) { c.aspect_4_3 = 0; }, [](Config& c) { c.aspect_4_3 = 1; },
         true},
        {"original fire", BTN_ORIGINAL_FIRE, none, [](Config& c) { c.autofire = 0; }, true},
        {"autofire", BTN_AUTOFIRE, [](Config& c, AssetStatus&) { c.autofire = 0; }, [](Config& c) { c.autofire = 1; },
         true},
        {"infinite shields", BTN_INFINITE_SHIELDS, none, [](Config& c) { c.infinite_shields = 1; }, true},
        {"normal shields", BTN_NORMAL_SHIELDS, [](Config& c, AssetStatus&) { c.infinite_shields = 1; },
         [](Config& c) { c.infinite_shields = 0; }, true},
        {"beside every button", BTN_NONE, none, [](Config&) {}, false},
    };
    for (const Case& c : cases) {
        // A new folder for each row, so that a settings file saved by one row cannot satisfy or
        // fail the check of the next.
        InTempCwd cwd;
        Session t;
        c.before(t.cfg, t.s.st);
        // Copied after the preparation and before the press: the expected record then differs from
        // the starting one only by what the row's expect function changes.
        Config want = t.cfg;
        c.expect(want);
        launcher_press(&t.s, c.id);
        // Compares the whole record, not just the field the row is about, so a press that disturbs
        // any other setting fails too.
        EXPECT_EQ(0, std::memcmp(&want, &t.cfg, sizeof want)) << c.what;
        EXPECT_EQ(c.saves, settings_written()) << c.what;
        EXPECT_TRUE(t.s.running) << c.what;
        EXPECT_EQ(0, picker_calls) << c.what;
    }
}

// The blocks share one folder and the picker's globals but each has its own Session. A block that
// leaves a settings file behind would break the next one's check that nothing was written, hence
// the removals.
TEST(LauncherLogic, StartQuitAndPickers) {
    InTempCwd cwd;
    make_game_folder("ready", {"VAK.DAT", "ADLIB.DAT", "VOICE.DAT", "STAGE.DAT", "VSPRITE.PAT", "VAK_EN.EXE"});
    make_game_folder("other", {"VAK.DAT"});
    // The executable lies one level below "other", so browsing to "other" itself finds none, while
    // selecting this file directly has a folder to derive.
    touch("other/sub/GAME.EXE");

    {  // QUIT: result 0, nothing written.
        Session t;
        launcher_press(&t.s, BTN_QUIT);
        EXPECT_FALSE(t.s.running);
        EXPECT_EQ(0, t.s.result);
        EXPECT_FALSE(settings_written());
    }
    {  // START while not ready opens the folder picker; cancelling changes nothing.
        Session t;
        picker_answer = "";
        picker_calls = 0;
        // Kept to show that a cancelled picker leaves every setting as it was, not only the
        // folder.
        Config before = t.cfg;
        launcher_press(&t.s, BTN_START);
        EXPECT_EQ(1, picker_calls);
        EXPECT_TRUE(t.s.running);
        EXPECT_EQ(0, std::memcmp(&before, &t.cfg, sizeof before));
        EXPECT_FALSE(settings_written());
        // Choosing a ready folder this way keeps exe_path; START then starts.
        picker_answer = "ready";
        // This press only takes the folder. Although "ready" holds VAK_EN.EXE, exe_path keeps its
        // default, unlike with BROWSE FOLDER below; a further press is needed to start.
        launcher_press(&t.s, BTN_START);
        EXPECT_STREQ("ready", t.cfg.game_dir);
        EXPECT_STREQ("work/VAK_EN_FINAL.EXE", t.cfg.exe_path);
        EXPECT_EQ(1, t.s.st.all_required);
        EXPECT_TRUE(settings_written());
        // Without this the file saved by the folder choice would still be there, and the check
        // after the next press would prove nothing about the start itself.
        std::filesystem::remove("vaktolbrin.ini");
        launcher_press(&t.s, BTN_START);
        EXPECT_FALSE(t.s.running);
        EXPECT_EQ(1, t.s.result);
        EXPECT_TRUE(settings_written());
        EXPECT_EQ(25u, read_lines("vaktolbrin.ini").size());
        std::filesystem::remove("vaktolbrin.ini");
    }
    {  // START on a folder longer than the program holds starts, and the
       // start names it as too long; the picker cannot mend it, and nothing
       // is written that would cut it.
        Session t;
        // The block before left the counter at 2, one call for the cancel and one for the choice.
        picker_calls = 0;
        // One character more than CONFIG_PATH_MAX, the shortest length that is too long. The
        // terminator goes to index CONFIG_PATH_MAX + 1, so game_dir must have room for at least
        // CONFIG_PATH_MAX + 2 bytes.
        std::memset(t.cfg.game_dir, 'g', CONFIG_PATH_MAX + 1);
        t.cfg.game_dir[CONFIG_PATH_MAX + 1] = '\0';
        // The check has to come before the press: with the empty status of a new session START
        // would open the picker, as in the block above.
        launcher_initial_check(&t.s);
        launcher_press(&t.s, BTN_START);
        EXPECT_EQ(0, picker_calls);
        EXPECT_FALSE(t.s.running);
        EXPECT_EQ(1, t.s.result);
        EXPECT_FALSE(settings_written());
    }
    {  // BROWSE FOLDER takes the executable that the check found.
        Session t;
        picker_answer = "ready";
        launcher_press(&t.s, BTN_BROWSE);
        EXPECT_STREQ("ready", t.cfg.game_dir);
        EXPECT_STREQ("ready/VAK_EN.EXE", t.cfg.exe_path);
        EXPECT_TRUE(settings_written());
        std::filesystem::remove("vaktolbrin.ini");
        // A folder without any executable leaves exe_path as it was.
        picker_answer = "other";
        // The same session goes on, so exe_path still holds the result of the first browse and can
        // show that a folder without an executable does not clear it.
        launcher_press(&t.s, BTN_BROWSE);
        EXPECT_STREQ("other", t.cfg.game_dir);
        EXPECT_STREQ("ready/VAK_EN.EXE", t.cfg.exe_path);
        EXPECT_EQ(0, t.s.st.all_required);
        std::filesystem::remove("vaktolbrin.ini");
    }
    {  // SELECT FILE: the file, and the folder it lies in.
        Session t;
        picker_answer = "other/sub/GAME.EXE";
        launcher_press(&t.s, BTN_SELECT_FILE);
        EXPECT_STREQ("other/sub/GAME.EXE", t.cfg.exe_path);
        // The folder is the path up to its last slash: "other/sub/GAME.EXE" gives "other/sub", not
        // "other".
        EXPECT_STREQ("other/sub", t.cfg.game_dir);
        EXPECT_TRUE(settings_written());
        std::filesystem::remove("vaktolbrin.ini");
        picker_answer = "";
        // Cancelling after a successful choice keeps that choice and does not save again; the file
        // was removed just before, so a new one would be noticed.
        launcher_press(&t.s, BTN_SELECT_FILE);
        EXPECT_STREQ("other/sub/GAME.EXE", t.cfg.exe_path);
        EXPECT_FALSE(settings_written());
    }
    // Puts the shared picker state back, because the test of the clicks expects a count of zero
    // without resetting it.
    picker_answer = "";
    picker_calls = 0;
}

// The first check only reports: it fills the session's status, while the settings record stays the
// same byte for byte and no file is written.
TEST(LauncherLogic, InitialCheck) {
    InTempCwd cwd;
    make_game_folder("ready", {"VAK.DAT", "ADLIB.DAT", "VOICE.DAT", "STAGE.DAT", "VSPRITE.PAT", "VAK.EXE"});
    make_game_folder("partial", {"VAK.DAT"});
    struct Case {
        const char* game_dir;
        const char* exe_path;
        int32_t ready;
        // The folder the status reports, which need not be game_dir: in the second row the
        // settings say "partial" but the panel shows "ready".
        const char* folder;
    };
    // The rows go through the choice of folder: an executable path that leads nowhere falls back
    // to game_dir, one in a ready folder overrides an incomplete game_dir, an empty one leaves
    // game_dir to be judged, and with neither usable the reported folder is empty.
    const Case cases[] = {
        {"ready", "nowhere/VAK.EXE", 1, "ready"},
        {"partial", "ready/VAK.EXE", 1, "ready"},  // the executable's folder wins, game_dir stays
        {"partial", "", 0, "partial"},
        {"", "missing.exe", 0, ""},
    };
    for (const Case& c : cases) {
        Session t;
        std::snprintf(t.cfg.game_dir, sizeof t.cfg.game_dir, "%s", c.game_dir);
        std::snprintf(t.cfg.exe_path, sizeof t.cfg.exe_path, "%s", c.exe_path);
        Config before = t.cfg;
        launcher_initial_check(&t.s);
        EXPECT_EQ(c.ready, t.s.st.all_required) << c.game_dir << " " << c.exe_path;
        EXPECT_STREQ(c.folder, t.s.st.folder);
        EXPECT_EQ(0, std::memcmp(&before, &t.cfg, sizeof before));
        EXPECT_FALSE(settings_written());
    }
}

// A folder whose way holds a link that another user put in a folder that
// everyone may write is one the game would not open: the check marks it
// (every file missing, the status saying why), whether the launcher
// starts on it as the game folder or as the executable's folder, and the
// panel goes on showing it when the executable lies in a ready folder
// elsewhere; START then opens the folder picker instead of playing it. The
// player's own link in the same folder leads to the game.
TEST(LauncherLogic, AFolderBehindAnotherUsersLinkIsMarked) {
    // Making a link that belongs to another user takes root rights, so without them the test is
    // skipped.
    SKIP_UNLESS_ROOT("a second user (65534) plants the link");
    InTempCwd cwd;
    ASSERT_EQ(chmod(".", 0755), 0);  // the other user's way in
    make_game_folder("ready", {"VAK.DAT", "ADLIB.DAT", "VOICE.DAT", "STAGE.DAT", "VSPRITE.PAT", "VAK.EXE"});
    make_game_folder("partial", {"VAK.DAT"});
    ASSERT_EQ(mkdir("pub", 01777), 0);
    // mkdir applies the process's umask to its mode; with 022, for example, 01777 would become
    // 01755 and others could not write. chmod sets the mode in full.
    ASSERT_EQ(chmod("pub", 01777), 0);
    // A relative link target is resolved from the folder that holds the link, so "../ready" inside
    // pub means the "ready" made above.
    ASSERT_TRUE(link_as(OTHER_USER, "../ready", cwd.dir().file("pub/vak")));
    // Has the same target and the same parent folder as the other link and differs only in its
    // owner, so the last row shows that the owner decides, not the use of a link.
    std::filesystem::create_symlink("../ready", "pub/mine");
    const char* const REFUSED = "Folder refused: another user's link";
    const struct {
        const char* game_dir;
        const char* exe_path;
        const char* status;
        const char* folder;
    } cases[] = {
        {"pub/vak", "", REFUSED, "pub/vak"},
        {"pub/vak", "ready/VAK.EXE", REFUSED, "pub/vak"},
        {"partial", "pub/vak/VAK.EXE", REFUSED, "pub/vak"},
        {"pub/mine", "", "Status: DOS Assets Verified & Ready", "pub/mine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.game_dir) + ", executable " + c.exe_path);
        Session t;
        std::snprintf(t.cfg.game_dir, sizeof t.cfg.game_dir, "%s", c.game_dir);
        std::snprintf(t.cfg.exe_path, sizeof t.cfg.exe_path, "%s", c.exe_path);
        launcher_initial_check(&t.s);
        const AssetStatus& st = t.s.st;
        EXPECT_STREQ(st.status, c.status);
        EXPECT_STREQ(st.folder, c.folder);
        // Compares pointers, not text. It works because the refused rows all use the REFUSED
        // constant itself; a row with the same words written out as its own literal might not
        // count as refused.
        const bool refused = c.status == REFUSED;
        // In a refused row the files do exist behind the link, so the zeros show that they are
        // withheld, not that they were not found.
        for (int32_t flag : {st.vak_dat, st.adlib_dat, st.voice_dat, st.stage_dat, st.vsprite_pat, st.exe})
            EXPECT_EQ(flag, refused ? 0 : 1);
        EXPECT_EQ(st.all_required, refused ? 0 : 1);
        // The picker cancels, so a refused folder leaves the launcher running with its settings
        // unchanged, and the counter alone tells that the picker was opened.
        picker_answer = "";
        picker_calls = 0;
        launcher_press(&t.s, BTN_START);
        EXPECT_EQ(picker_calls, refused ? 1 : 0);
        EXPECT_EQ(t.s.running, refused);
        // A row that starts the game saves the settings; removing a file that is not there is
        // harmless, so the refused rows need no special case.
        std::filesystem::remove("vaktolbrin.ini");
    }
}

// The panel after the first check, on folders that lack one required file
// or name their files in mixed case, with or without a configured
// executable path where nothing exists: the panel marks exactly the
// missing file, and the status line is the folder's.
TEST(LauncherLogic, InitialCheckMarksExactlyTheMissingFile) {
    struct Case {
        std::vector<std::string> files;
        std::string missing;  // "" when the folder is complete
    };
    // The rows written out here cover names in mixed case, complete and with one file missing; the
    // loop below adds the plain spelling with each required file left out in turn.
    std::vector<Case> cases = {
        {required_files, ""},
        {{"Vak.Dat", "adlib.DAT", "Voice.dat", "STAGE.dat", "vsprite.pat"}, ""},
        {{"Vak.Dat", "adlib.DAT", "Voice.dat", "vsprite.pat"}, "STAGE.DAT"},
    };
    for (const std::string& missing : required_files) {
        Case c{{}, missing};
        for (const std::string& f : required_files)
            if (f != missing) c.files.push_back(f);
        cases.push_back(c);
    }
    // A folder as long as the program holds is checked as a short one.
    std::string deep = "game";
    while (deep.size() + 201 <= CONFIG_PATH_MAX) deep += "/" + std::string(200, 'd');
    // Each row runs with three executable paths and two folders. The long folder grows by 201
    // characters a step, a slash and 200 letters, and stops before it would pass CONFIG_PATH_MAX,
    // so it ends within 200 characters of that limit.
    for (const Case& c : cases)
        for (const char* exe_path : {"", "work/VAK_EN_FINAL.EXE", "nowhere/VAK.EXE"})
            for (const std::string& folder : {std::string("game"), deep}) {
                // The first file's name is included because two rows lack STAGE.DAT, one in mixed
                // case and one in capitals; the missing file alone would not tell them apart.
                SCOPED_TRACE("missing " + (c.missing.empty() ? "nothing" : c.missing) + ", first file " + c.files[0] +
                             ", exe_path " + exe_path + ", folder of " + std::to_string(folder.size()) + " bytes");
                InTempCwd cwd;
                make_game_folder(folder, c.files);
                Session t;
                std::snprintf(t.cfg.game_dir, sizeof t.cfg.game_dir, "%s", folder.c_str());
                std::snprintf(t.cfg.exe_path, sizeof t.cfg.exe_path, "%s", exe_path);
                launcher_initial_check(&t.s);
                const AssetStatus& st = t.s.st;
                // The names are in capitals to match the spelling in missing, whatever case the
                // files on disk have.
                const std::pair<const char*, int32_t> shown[] = {{"VAK.DAT", st.vak_dat},
                                                                 {"ADLIB.DAT", st.adlib_dat},
                                                                 {"VOICE.DAT", st.voice_dat},
                                                                 {"STAGE.DAT", st.stage_dat},
                                                                 {"VSPRITE.PAT", st.vsprite_pat}};
                for (const auto& [name, ok] : shown) EXPECT_EQ(ok, c.missing != name) << name;
                // The flag is expected even where no executable exists: the mixed-case rows create
                // data files only, and none of the three paths leads to a file. So it must not be
                // read as proof that an executable was found.
                EXPECT_EQ(st.exe, 1);
                EXPECT_EQ(st.folder, folder);
                EXPECT_EQ(st.all_required, c.missing.empty() ? 1 : 0);
                EXPECT_STREQ(st.status, c.missing.empty() ? "Status: DOS Assets Verified & Ready"
                                                          : "Status: Missing Required DOS Assets");
            }
}

TEST(LauncherLogic, SelectionBlinkAndLabels) {
    Config cfg = defaults();
    AssetStatus st{};
    int blink = 0;
    // The view holds pointers to cfg, st and blink, so the later assignments to them are seen
    // through v without building it again. The 40 is the blink period that the START pattern below
    // is worked out from.
    LauncherView v{&cfg, &st, nullptr, 0, &blink, 40, nullptr};
    struct Case {
        std::function<void(Config&)> set;
        std::vector<int32_t> selected;  // among the ids 3..28
    };
    const Case cases[] = {
        {[](Config&) {},
         {BTN_MUSIC_OPL3, BTN_SFX_HYBRID, BTN_SCALE_3, BTN_ASPECT_4_3, BTN_AUTOFIRE, BTN_NORMAL_SHIELDS}},
        {[](Config& c) {
             // Moves every group off its default, so each selected button differs from the first
             // row's.
             c.music_type = 3;
             c.sfx_mode = 1;
             c.scale = 1;
             c.aspect_4_3 = 0;
             c.autofire = 0;
             c.infinite_shields = 1;
         },
         {BTN_MUSIC_SC55, BTN_SFX_SPEAKER, BTN_SCALE_1, BTN_ASPECT_16_10, BTN_ORIGINAL_FIRE, BTN_INFINITE_SHIELDS}},
        // Full screen: no scale button selected; odd values select nothing.
        {[](Config& c) {
             // Values out of range behave in two ways. Music 7 and effects -1 match no button, so
             // their groups show nothing selected; aspect 5, autofire 2 and shields 9 are merely
             // not zero and count as on.
             c.fullscreen = 1;
             c.music_type = 7;
             c.sfx_mode = -1;
             c.aspect_4_3 = 5;
             c.autofire = 2;
             c.infinite_shields = 9;
         },
         {BTN_FULLSCREEN, BTN_ASPECT_4_3, BTN_AUTOFIRE, BTN_INFINITE_SHIELDS}},
        {[](Config& c) {
             // A scale of 5 has no button, so none is lit. ARRANGED is selected although the
             // status lists no tracks: the selection follows the setting, not whether the files
             // are there.
             c.scale = 5;
             c.music_type = 1;
             c.sfx_mode = 2;
         },
         {BTN_MUSIC_ARRANGED, BTN_SFX_ADLIB, BTN_ASPECT_4_3, BTN_AUTOFIRE, BTN_NORMAL_SHIELDS}},
    };
    for (const Case& c : cases) {
        cfg = defaults();
        c.set(cfg);
        std::vector<int32_t> got;
        // Ids are visited in rising order, so each row must list its expected ids in that order
        // too. START is left out because its state comes from readiness and the blink counter, not
        // from a setting.
        for (int32_t id = 1; id <= 30; ++id)
            if (id != BTN_START && launcher_button_selected(v, id)) got.push_back(id);
        EXPECT_EQ(c.selected, got);
    }

    // START: unlit and still while not ready; when ready the counter moves at
    // every drawing and the button is lit for 20 of every 40.
    std::string pattern;
    for (int i = 0; i < 3; ++i) pattern += launcher_button_selected(v, BTN_START) ? '#' : '.';
    EXPECT_EQ("...", pattern);
    EXPECT_EQ(0, blink);
    st.all_required = 1;
    pattern.clear();
    // The counter moves before it is tested, so the first call sees 1: 1 to 19 are lit (19 calls),
    // 20 to 39 unlit, 40 to 59 lit, 60 to 79 unlit, and the 80th call is lit again.
    for (int i = 0; i < 80; ++i) pattern += launcher_button_selected(v, BTN_START) ? '#' : '.';
    EXPECT_EQ(std::string(19, '#') + std::string(20, '.') + std::string(20, '#') + std::string(20, '.') + "#", pattern);

    LauncherButton buttons[LAUNCHER_BUTTONS];
    // Clears the readiness set for the blink part, so that the first set of labels is the one for
    // missing files.
    st = {};
    launcher_build_buttons(st, buttons);
    EXPECT_STREQ("ARRANGED [--]", buttons[3].label);
    EXPECT_STREQ("MT-32 [--]", buttons[4].label);
    EXPECT_STREQ("SC-55 [--]", buttons[5].label);
    EXPECT_STREQ("[ DOS ASSETS REQUIRED ]", buttons[29].label);
    st.music_dir = st.mt32_dat = st.sc55_dat = st.all_required = 1;
    // Labels are chosen when the buttons are built, so a changed status shows only after building
    // them again.
    launcher_build_buttons(st, buttons);
    EXPECT_STREQ("ARRANGED BGM", buttons[3].label);
    EXPECT_STREQ("ROLAND MT-32", buttons[4].label);
    EXPECT_STREQ("ROLAND SC-55", buttons[5].label);
    EXPECT_STREQ(">>> START MISSION (ENTER) <<<", buttons[29].label);
}

TEST(LauncherLogic, Hover) {
    AssetStatus st{};
    LauncherButton buttons[LAUNCHER_BUTTONS];
    launcher_build_buttons(st, buttons);
    struct Case {
        int x, y;
        int32_t id;
    };
    // The points around BROWSE FOLDER fix its edges: x from 345 to 474 and y from 134 to 153 are
    // inside, while 475 and 154 are not, which makes it 130 by 20 with the far edge excluded. The
    // pairs at 113 and 114 test the same rule on a volume button.
    const Case cases[] = {
        {0, 0, BTN_NONE},
        {345, 134, BTN_BROWSE},
        {474, 153, BTN_BROWSE},
        {475, 134, BTN_NONE},
        {345, 154, BTN_NONE},
        {485, 134, BTN_SELECT_FILE},
        {113, 243, BTN_MASTER_DOWN},
        {114, 243, BTN_NONE},
        {162, 243, BTN_MASTER_UP},
        {442, 267, BTN_VOICE_UP},
        {20, 408, BTN_QUIT},
        {619, 443, BTN_START},
        {395, 426, BTN_START},
        {170, 420, BTN_NONE},
        {-1, 200, BTN_NONE},
        {165, 196, BTN_MUSIC_OPL3},
        {215, 220, BTN_SFX_HYBRID},
        {485, 324, BTN_ASPECT_4_3},
        {230, 350, BTN_AUTOFIRE},
        {380, 376, BTN_INFINITE_SHIELDS},
        {190, 376, BTN_NORMAL_SHIELDS},
        {275, 324, BTN_SCALE_4},
        {332, 324, BTN_FULLSCREEN},
        {572, 324, BTN_ASPECT_16_10},
    };
    for (const Case& c : cases) EXPECT_EQ(c.id, launcher_hit(buttons, c.x, c.y)) << c.x << "," << c.y;
    // Every button is found at its own top-left corner: none hides another.
    for (const LauncherButton& b : buttons) EXPECT_EQ(b.id, launcher_hit(buttons, b.x, b.y));
}

}  // namespace
