// play.sh as a player types it: from a folder of their own, in a folder
// that stands for the repository, whose build is done and whose install
// and build steps are stood in for (no test runs apt-get or cmake). The
// script makes the demo folder and runs the game in the folder it was
// started in, with the demo folder as the folder that the game takes where
// it would fall back to its own folder name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/machine.h"
#include "support/processes.h"
#include "support/waits.h"
#include "support/x_client.h"
#include "support/xvfb.h"

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    q += '\'';
    return q;
}

void stand_in(const std::string& path, const std::string& script) {
    ASSERT_TRUE(e2e::write_file(path, script));
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

// The repository's stand-in: play.sh, a deps.sh that installs nothing,
// build/ with the built programs, and in stand-ins/ a cmake that does
// nothing and a zenity whose every dialog is cancelled.
class PlayScript : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string r = repo();
        fs::create_directories(r + "/build");
        fs::create_directories(r + "/stand-ins");
        fs::copy_file(VAK_SOURCE_DIR "/play.sh", r + "/play.sh");
        for (const char* program : {"vaktolbrin", "vak-testgame"})
            fs::create_symlink(e2e::build_dir() + "/" + program, r + "/build/" + program);
        ASSERT_TRUE(e2e::write_file(r + "/deps.sh", "vak_install_deps() { :; }\n"));
        stand_in(r + "/stand-ins/cmake", "#!/bin/sh\nexit 0\n");
        stand_in(r + "/stand-ins/zenity", "#!/bin/sh\nexit 1\n");
    }
    std::string repo() const { return fs::canonical(repository.path()).string(); }
    std::string demo() const { return repo() + "/build/demo-game"; }
    // The player's folder.
    std::string home() const { return fs::canonical(caller.path()).string(); }

    // The script that types `../REPOSITORY/play.sh ARGS` as the player
    // does, from their own folder, after `before` (lines that export
    // variables, and words that come before the command).
    std::string typed(const std::vector<std::string>& args, const std::string& before = "") const {
        std::string line = "export PATH=" + quoted(repo() + "/stand-ins") + ":\"$PATH\"\n" + before;
        line += quoted(fs::relative(repo(), home()).string() + "/play.sh");
        for (const std::string& a : args) {
            line += ' ';
            line += quoted(a);
        }
        return line;
    }
    // A settings file that names `game_dir`, as the launcher writes one.
    static std::string settings(const std::string& game_dir) {
        return "# Vak Tolbrin Recomp Configuration\n\n[game]\ngame_dir = " + game_dir +
               "\nexe_path = work/VAK_EN_FINAL.EXE\nlanguage = 0\n";
    }
    // The settings file of a folder given as APPDATA.
    static std::string appdata_settings(const TempDir& appdata) {
        fs::create_directories(appdata.file("VakTolbrin"));
        return appdata.file("VakTolbrin/vaktolbrin.ini");
    }

    TempDir repository, caller;
};

// Relative paths of the options are the player's: the game runs in the
// folder play.sh was started in, where its captures and its settings file
// go; nothing lands in the repository but the demo folder.
TEST_F(PlayScript, RunsTheGameInTheFolderItWasStartedIn) {
    ASSERT_TRUE(e2e::make_folder(caller.file("g")));
    fs::create_directory(caller.file("frames"));
    const e2e::Outcome o =
        e2e::run_shell(home(),
                       typed({"--game", "g", "--headless", "--seconds", "1", "--wav", "a.wav", "--shots", "0.5:s.ppm",
                              "--trace-calls", "t.txt", "--record-frames", "frames"}),
                       120);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(e2e::read_ppm(caller.file("s.ppm")).ok());
    EXPECT_TRUE(e2e::read_ppm(caller.file("frames/frame_000000.ppm")).ok());
    EXPECT_EQ(read_file(caller.file("a.wav")).substr(0, 4), "RIFF");
    EXPECT_NE(read_file(caller.file("t.txt")).find(" 116B:0004 "), std::string::npos);
    EXPECT_TRUE(e2e::file_exists(caller.file("vaktolbrin.ini")));
    EXPECT_TRUE(e2e::file_exists(demo() + "/VAK.DAT"));
    for (const char* name : {"s.ppm", "frames", "a.wav", "t.txt", "g", "vaktolbrin.ini"})
        EXPECT_FALSE(e2e::file_exists(repository.file(name))) << name;
}

// Without --game, a run that takes no folder from the settings file (no
// launcher) plays the demo folder, whatever the settings file of the
// player's folder or of APPDATA names, and leaves both as they were;
// --game names a folder from the player's folder. The folders that the
// settings files name are not there: a run that took one would end with
// the line that names it.
TEST_F(PlayScript, WithoutALauncherItPlaysTheDemoFolderUnlessGameNamesOne) {
    TempDir appdata;
    const std::string appdata_ini = appdata_settings(appdata), appdata_text = settings("from-appdata");
    ASSERT_TRUE(e2e::write_file(appdata_ini, appdata_text));
    const std::string ini = caller.file("vaktolbrin.ini"), ini_text = settings("elsewhere");
    const std::string with_appdata = "export APPDATA=" + quoted(appdata.path()) + "\n";
    const struct {
        std::vector<std::string> args;
        std::string before;  // the lines before play.sh
        const char* settings;
        int status;
        std::string err;
    } cases[] = {
        {{"--headless", "--seconds", "1"}, "", nullptr, 0, ""},
        {{"--headless", "--seconds", "1"}, with_appdata, nullptr, 0, ""},
        {{"--headless", "--seconds", "1"}, with_appdata, ini_text.c_str(), 0, ""},
        {{"--no-launcher", "--seconds", "1"}, with_appdata, ini_text.c_str(), 0, ""},
        {{"--game", "missing", "--headless"}, "", nullptr, 1, "game file missing/vak.dat: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        std::string what = c.before + (c.settings ? "settings file naming elsewhere:" : "no settings file:");
        for (const std::string& a : c.args) what += " " + a;
        SCOPED_TRACE(what);
        fs::remove(ini);
        if (c.settings) {
            ASSERT_TRUE(e2e::write_file(ini, c.settings));
        }
        const e2e::Outcome o = e2e::run_shell(home(), typed(c.args, c.before), 120);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.err, c.err);
        EXPECT_TRUE(e2e::file_exists(demo() + "/VAK.DAT"));
        EXPECT_EQ(read_file(ini), c.settings ? c.settings : "");
        EXPECT_EQ(read_file(appdata_ini), appdata_text);
    }
}

// The launcher opens on the demo folder where the settings file that the
// game reads (the one in the player's folder, which can be written) names
// none, also when a settings file under APPDATA names another; it opens
// on the folder that the settings file names otherwise. Enter starts the
// game on the folder shown, which START saves: status 0 after the game's
// three seconds. A launcher on a folder that is not there would open the
// folder picker instead (cancelled) and stay until the deadline ended it.
TEST_F(PlayScript, TheLauncherOpensOnTheDemoFolderUnlessTheSettingsFileNamesOne) {
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.failure();
    TempDir appdata;
    const std::string appdata_ini = appdata_settings(appdata), appdata_text = settings("from-appdata");
    ASSERT_TRUE(e2e::write_file(appdata_ini, appdata_text));
    ASSERT_TRUE(e2e::make_folder(caller.file("mine")));
    const std::string ini = caller.file("vaktolbrin.ini"), err = caller.file("stderr.txt");
    // The game's usual environment, in a window on the test's X server,
    // with the settings folder of APPDATA.
    Variables env = e2e::game_environment();
    env.insert(env.end(), {{"APPDATA", appdata.path()}, {"DISPLAY", x.display()}, {"SDL_VIDEODRIVER", "x11"}});
    const struct {
        const char* what;
        const char* settings;  // the player's folder's settings file; nullptr: none
        std::string shown;
    } cases[] = {
        {"APPDATA's settings file names a folder", nullptr, demo()},
        {"the settings file names mine", "game_dir = mine\n", "mine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(ini);
        if (c.settings) {
            ASSERT_TRUE(e2e::write_file(ini, c.settings));
        }
        // play.sh, and the game that it becomes.
        const pid_t run = spawn_process({"/bin/sh", "-e", "-c", typed({"--seconds", "3", "--verbose"}, "exec ")},
                                        home(), env, "/dev/null", err);
        if (XClient(x.display()).window_titled(LAUNCHER_TITLE, LAUNCHER_DRAWN)) {
            EXPECT_TRUE(send_key(x.display(), "Return"));  // START
        }
        EXPECT_EQ(end_of(run, HANG_S, "play.sh and the game it started"), 0) << read_file(err);
        EXPECT_NE(read_file(err).find("loaded "), std::string::npos);
        EXPECT_NE(read_file(ini).find("\ngame_dir = " + c.shown + "\n"), std::string::npos) << read_file(ini);
        EXPECT_EQ(read_file(appdata_ini), appdata_text);
    }
}

}  // namespace
