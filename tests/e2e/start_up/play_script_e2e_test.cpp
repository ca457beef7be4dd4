// play.sh started from another folder: relative paths in the game's
// options are taken from the folder it was started in, although it runs
// the game from the repository. The script is sourced, which defines its
// functions without building anything; the game then runs with what the
// script made of the options, from a folder that stands for the
// repository.
#include <gtest/gtest.h>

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

}  // namespace
