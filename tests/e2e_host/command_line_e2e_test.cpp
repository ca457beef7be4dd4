// The built game program's command line: what it prints and the process
// status it ends with, run in a temporary folder.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/machine.h"

namespace {

const std::string GAME = VAK_BUILD_DIR "/vaktolbrin";

// Runs the program in folder cwd with its standard error into a file;
// gives the exit status (128 + signal when it was killed).
int run(const std::vector<std::string>& args, const std::string& cwd, const std::string& err_file) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(GAME.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(GAME.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CommandLineEndToEnd, BadArgumentsEndWithStatusTwo) {
    TempDir dir;
    const std::string err = dir.file("err.txt");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--headless", "--frobnicate"},
         "usage: " + GAME +
             " [--game DIR] [--exe FILE] [--args \" a v\"] [--scale N] [--verbose]\n"
             "       [--headless] [--seconds S] [--keys \"T:KEY,...\"] [--shots \"T:f.ppm,...\"]\n"
             "       [--record-frames DIR] [--record-fps FPS] [--record-launcher DIR] [--wav f.wav]\n"
             "       [--no-launcher]\n"},
        {{"--headless", "--game"}, "--game needs a value\n"},
        {{"--wav", "x.wav", "--keys"}, "--keys needs a value\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.args, dir.path(), err), 2) << c.args.back();
        EXPECT_EQ(read_file(err), c.message);
    }
    // Nothing ran far enough to look for the settings file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator{}), 1);
}

// A music letter of no device: one line on stderr, then the game plays on
// without music. Enter every second gets through the opening and the logo
// screen, starts a game from the title menu and keeps firing.
TEST(CommandLineEndToEnd, AnUnknownMusicLetterPlaysOnWithoutMusic) {
    TempDir dir;
    const std::string game = dir.file("game");
    ASSERT_EQ(std::system((std::string(VAK_BUILD_DIR) + "/vak-testgame " + game).c_str()), 0);
    std::string keys;
    for (int t = 1; t <= 29; ++t) {
        if (t > 1) keys += ',';
        keys += std::to_string(t);
        keys += ":ENTER";
    }
    const std::string err = dir.file("err.txt"), trace = dir.file("trace.txt");
    EXPECT_EQ(run({"--game", game, "--headless", "--no-launcher", "--seconds", "30", "--args", " x v", "--keys", keys,
                   "--trace-calls", trace},
                  dir.path(), err),
              0);
    EXPECT_EQ(read_file(err), "unknown music letter 'x' (use a, i, m or s): playing without music\n");
    const std::string calls = read_file(trace);
    EXPECT_EQ(count_of(calls, " 04A4:0C33 "), 0u) << "the game quit";
    EXPECT_EQ(count_of(calls, " 0000:0E9D "), 1u) << "the title menu";
    EXPECT_EQ(count_of(calls, " 0000:1604 "), 1u) << "the game";
    EXPECT_GE(count_of(calls, " 0000:1D38 "), 20u) << "its frames";
}

}  // namespace
