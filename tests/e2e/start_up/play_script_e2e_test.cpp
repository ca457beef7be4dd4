// play.sh: relative paths in the game's options are taken from the folder
// it was started in, although it runs the game from the repository; and
// without --game it plays the demo folder whenever the game would not take
// the settings file's folder. The script is sourced, which defines its
// functions without building anything, or run whole in a folder that
// stands for the repository, where the build is already done.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/machine.h"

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

// What play.sh makes of `args` when started in folder `from`: its
// play_args, one per line.
std::vector<std::string> play_args(const std::string& from, const std::vector<std::string>& args) {
    std::string cmd =
        "bash -c 'source \"$1\" && shift && absolute_paths \"$@\" && printf \"%s\\n\" \"${play_args[@]}\"' "
        "play " +
        quoted(VAK_SOURCE_DIR "/play.sh") + " " + quoted(from);
    for (const std::string& a : args) {
        cmd += ' ';
        cmd += quoted(a);
    }
    std::vector<std::string> lines;
    std::string out = run_command(cmd + " 2>&1");
    for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(out.substr(at, nl - at));
    return lines;
}

TEST(PlayScript, RelativePathsInTheOptionsAreTakenFromTheFolderItStartedIn) {
    const std::string from = "/home/a player/vak";
    const struct {
        std::vector<std::string> args, want;
    } cases[] = {
        {{"--game", "g", "--exe", "dos/VAK.EXE", "--wav", "out/a.wav", "--trace-calls", "/tmp/t.txt"},
         {"--game", from + "/g", "--exe", from + "/dos/VAK.EXE", "--wav", from + "/out/a.wav", "--trace-calls",
          "/tmp/t.txt"}},
        {{"--record-frames", "frames", "--record-launcher", "../launcher"},
         {"--record-frames", from + "/frames", "--record-launcher", from + "/../launcher"}},
        // Each TIME:PATH item of a shot list; a path may hold ':'.
        {{"--shots", "1:a.ppm,2.5:/tmp/b.ppm,3:sub/c:d.ppm,no time,4:"},
         {"--shots", "1:" + from + "/a.ppm,2.5:/tmp/b.ppm,3:" + from + "/sub/c:d.ppm,no time,4:"}},
        // Values of the other options stay as they are, also when they look
        // like an option; an option without its value is left to the game.
        {{"--args", "--game", "--keys", "1:ENTER", "--seconds", "5", "--headless", "--scale", "2", "--wav"},
         {"--args", "--game", "--keys", "1:ENTER", "--seconds", "5", "--headless", "--scale", "2", "--wav"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(play_args(from, c.args), c.want);
    }
}

// The game run from the repository with what play.sh makes of relative
// options writes every capture into the folder play.sh was started in.
TEST(PlayScript, CapturesLandInTheFolderItStartedIn) {
    TempDir caller, repository;
    ASSERT_TRUE(e2e::make_folder(caller.file("g")));
    std::filesystem::create_directory(caller.file("frames"));
    const std::vector<std::string> args =
        play_args(caller.path(), {"--game", "g", "--headless", "--seconds", "1", "--wav", "a.wav", "--shots",
                                  "0.5:s.ppm", "--trace-calls", "t.txt", "--record-frames", "frames"});
    ASSERT_EQ(args.size(), 13u);
    const e2e::Outcome o = e2e::run_game(repository.path(), args, 120);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(e2e::read_ppm(caller.file("s.ppm")).ok());
    EXPECT_TRUE(e2e::read_ppm(caller.file("frames/frame_000000.ppm")).ok());
    EXPECT_EQ(e2e::read_file(caller.file("a.wav")).substr(0, 4), "RIFF");
    EXPECT_NE(e2e::read_file(caller.file("t.txt")).find(" 116B:0004 "), std::string::npos);
    for (const char* name : {"s.ppm", "frames", "a.wav", "t.txt", "g"})
        EXPECT_FALSE(e2e::file_exists(repository.file(name))) << name;
}

// Whether play.sh, run in folder `repository` with `args`, adds the demo
// folder.
bool plays_demo_folder(const std::string& repository, const std::vector<std::string>& args) {
    std::string cmd = "cd " + quoted(repository) +
                      " && env -u APPDATA bash -c 'source \"$1\" && shift && plays_default_folder \"$@\"' play " +
                      quoted(VAK_SOURCE_DIR "/play.sh");
    for (const std::string& a : args) cmd += ' ' + quoted(a);
    return command_status(cmd.c_str()) == 0;
}

// The launcher alone takes the settings file's folder: without --game, a
// run that does not open it plays the demo folder whatever the settings
// file names, and one that opens it shows the settings file's folder
// when there is one. Values of options are not taken for options.
TEST(PlayScript, PlaysTheDemoFolderWheneverTheGameWouldNotTakeTheSettingsFilesFolder) {
    const struct {
        std::vector<std::string> args;
        const char* settings;  // nullptr: no settings file
        bool demo;
    } cases[] = {
        {{}, nullptr, true},
        {{}, "scale = 2\n", true},
        {{}, "game_dir = build/demo-game\n", false},
        {{}, "[game]\n  game_dir=elsewhere\n", false},
        {{}, "game_directory = elsewhere\n", true},
        {{"--scale", "2"}, "game_dir = elsewhere\n", false},
        {{"--headless", "--seconds", "3"}, "game_dir = build/demo-game\n", true},
        {{"--seconds", "3", "--no-launcher"}, "game_dir = build/demo-game\n", true},
        {{"--keys", "1:ENTER"}, "game_dir = elsewhere\n", true},
        {{"--shots", "1:a.ppm"}, "game_dir = elsewhere\n", true},
        {{"--record-frames", "f"}, "game_dir = elsewhere\n", true},
        {{"--record-launcher", "l"}, "game_dir = elsewhere\n", true},
        {{"--game", "g", "--headless"}, nullptr, false},
        {{"--args", "--game", "--headless"}, "game_dir = elsewhere\n", true},
        {{"--args", "--headless"}, "game_dir = elsewhere\n", false},
        {{"--wav", "--no-launcher"}, "game_dir = elsewhere\n", false},
    };
    for (const auto& c : cases) {
        std::string what = c.settings ? c.settings : "no settings file\n";
        for (const std::string& a : c.args) what += " " + a;
        SCOPED_TRACE(what);
        TempDir repository;
        if (c.settings) {
            ASSERT_TRUE(e2e::write_file(repository.file("vaktolbrin.ini"), c.settings));
        }
        EXPECT_EQ(plays_demo_folder(repository.path(), c.args), c.demo);
    }
}

// The second command a new player types, after the launcher has saved the
// demo folder as the game folder: `./play.sh --headless --seconds 3` and
// `./play.sh --no-launcher --seconds 3` (under SDL's screenless driver), in
// either order, from a folder that stands for the repository. Installing
// and building are stood in for (the build is done); the rest of the
// script runs as the player runs it and plays the demo folder, which it
// makes on its first run.
TEST(PlayScript, TheSecondCommandAfterTheLauncherPlaysTheDemoFolder) {
    const std::vector<std::string> commands[] = {{"--headless", "--seconds", "3"}, {"--no-launcher", "--seconds", "3"}};
    const std::string settings = "[game]\ngame_dir = build/demo-game\nexe_path = work/VAK_EN_FINAL.EXE\n";
    for (bool headless_first : {true, false}) {
        SCOPED_TRACE(headless_first ? "--headless first" : "--no-launcher first");
        TempDir repository;
        const std::string r = repository.path();
        std::filesystem::create_directories(r + "/build");
        std::filesystem::create_directories(r + "/stand-ins");
        std::filesystem::copy_file(VAK_SOURCE_DIR "/play.sh", r + "/play.sh");
        for (const char* program : {"vaktolbrin", "vak-testgame"})
            std::filesystem::create_symlink(e2e::build_dir() + "/" + program, r + "/build/" + program);
        ASSERT_TRUE(e2e::write_file(r + "/deps.sh", "vak_install_deps() { :; }\n"));
        ASSERT_TRUE(e2e::write_file(r + "/stand-ins/cmake", "#!/bin/sh\nexit 0\n"));
        ASSERT_EQ(chmod((r + "/stand-ins/cmake").c_str(), 0755), 0);
        ASSERT_TRUE(e2e::write_file(r + "/vaktolbrin.ini", settings));
        for (int i = 0; i < 2; ++i) {
            const std::vector<std::string>& args = commands[headless_first ? i : 1 - i];
            std::string line = "PATH=\"$PWD/stand-ins:$PATH\" ./play.sh";
            for (const std::string& a : args) line += " " + a;
            SCOPED_TRACE(line);
            const e2e::Outcome o = e2e::run_shell(r, line, 120);
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(o.err, "");
            EXPECT_TRUE(e2e::file_exists(r + "/build/demo-game/VAK.DAT"));
            EXPECT_EQ(e2e::read_file(r + "/vaktolbrin.ini"), settings);
        }
    }
}

}  // namespace
