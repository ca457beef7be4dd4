// The built game program's command line: what it prints and the process
// status it ends with, run in a temporary folder.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/machine.h"

namespace {

using e2e::read_file;

const std::string GAME = e2e::build_dir() + "/vaktolbrin";

// A run that has not ended by then is taken for a hang and killed.
constexpr int HANG_SECONDS = 240;

// Runs the program in folder cwd; its exit status (-1 when it was killed)
// and what it printed on stderr, which is also left in cwd/stderr.txt.
e2e::Outcome run(const std::vector<std::string>& args, const std::string& cwd) {
    return e2e::run_game(cwd, args, HANG_SECONDS);
}

TEST(CommandLineEndToEnd, BadArgumentsEndWithStatusTwo) {
    TempDir dir;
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
        const e2e::Outcome o = run(c.args, dir.path());
        EXPECT_EQ(o.status, 2) << c.args.back();
        EXPECT_EQ(o.err, c.message);
    }
    // A number option with a value that is no number in its range: the
    // reason and the usage text.
    const std::string usage = cases[0].message;
    const struct {
        std::string option, value, range;
    } numbers[] = {
        {"--seconds", "-5", "0 to 1e+09"},   {"--seconds", "nan", "0 to 1e+09"}, {"--seconds", "inf", "0 to 1e+09"},
        {"--seconds", "abc", "0 to 1e+09"},  {"--seconds", "3x", "0 to 1e+09"},  {"--seconds", "", "0 to 1e+09"},
        {"--record-fps", "-1", "0 to 1000"}, {"--scale", "99", "0 to 16"},      {"--scale", "two", "0 to 16"},
    };
    for (const auto& n : numbers) {
        SCOPED_TRACE(n.option + " " + n.value);
        const e2e::Outcome o = run({"--headless", n.option, n.value, "--frobnicate"}, dir.path());
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err,
                  n.option + " needs a number from " + n.range + ", not \"" + n.value + "\"\n" + usage);
    }
    // Nothing ran far enough to look for the settings file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator{}), 1);
}

// Writes a vak-testgame folder.
std::string make_game(const TempDir& dir, const std::string& name) {
    const std::string game = dir.file(name);
    EXPECT_TRUE(e2e::make_folder(game));
    return game;
}

std::string random_bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (char& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 16);
    }
    return s;
}

// The timer interrupts of a run, from its "--verbose" closing line.
long timer_irqs(const std::string& err) {
    const size_t at = err.find(" timer IRQs");
    if (at == std::string::npos) return -1;
    size_t start = err.rfind(' ', at - 1);
    return std::stol(err.substr(start + 1, at - start - 1));
}

// Damaged sprite and song files: the run plays on to its time limit with
// a line that names the damage, never hangs in a blit or drives the timer
// at tens of kilohertz.
TEST(DamagedGameFilesEndToEnd, PlayOnWithALineAtANormalTimerRate) {
    TempDir dir;
    const std::string clean = make_game(dir, "clean");
    const std::string sprites = read_file(clean + "/VSPRITE.PAT"), songs = read_file(clean + "/ADLIB.DAT");
    const struct {
        const char* what;
        std::string file, bytes, line;
    } cases[] = {
        {"sprites filled with FFh", "VSPRITE.PAT", std::string(sprites.size(), '\xFF'),
         "vsprite.pat: damaged directory: 208 sprites of 65,536 pixels or more left empty (sprite 0: 65535 x 65535)\n"},
        {"random sprites", "VSPRITE.PAT", random_bytes(sprites.size(), 1), "vsprite.pat: damaged directory"},
        {"truncated sprites", "VSPRITE.PAT", sprites.substr(0, sprites.size() / 3), ""},
        {"sprites with 1 MiB appended", "VSPRITE.PAT", sprites + random_bytes(1 << 20, 2),
         "vsprite.pat: damaged directory"},
        {"songs with random headers", "ADLIB.DAT", songs.substr(0, 40) + random_bytes(songs.size() - 40, 3),
         "music: song "},
        {"truncated songs", "ADLIB.DAT", songs.substr(0, songs.size() / 4), "music: song "},
        {"songs filled with random bytes", "ADLIB.DAT", random_bytes(songs.size(), 4), "music: song "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string game = make_game(dir, "g");
        ASSERT_TRUE(e2e::write_file(game + "/" + c.file, c.bytes));
        const e2e::Outcome o = run({"--game", game, "--headless", "--seconds", "6", "--verbose"}, dir.path());
        EXPECT_EQ(o.status, 0);
        const std::string& text = o.err;
        EXPECT_NE(text.find("exit 0 after 6.00 s"), std::string::npos) << text;
        if (!c.line.empty()) {
            EXPECT_NE(text.find(c.line), std::string::npos) << text;
        }
        // Valid songs tick at most at 1,165 Hz, the idle timer at 72.8 Hz.
        EXPECT_LT(timer_irqs(text), 6 * 1300) << text;
    }
}

// Captures that cannot be written: one line each, once per path, and the
// run's status says so.
TEST(FailedCapturesEndToEnd, ReportedOnceAndEndWithStatusThree) {
    TempDir dir;
    const std::string game = make_game(dir, "g");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--wav", "missing/x.wav"}, "capture: cannot write missing/x.wav: No such file or directory\n"},
        {{"--wav", "/dev/full"}, "capture: cannot write /dev/full: No space left on device\n"},
        {{"--wav", "."}, "capture: cannot write .: Is a directory\n"},
        {{"--shots", "0.5:missing/a.ppm,0.7:missing/a.ppm"},
         "capture: cannot write missing/a.ppm: No such file or directory\n"},
        {{"--shots", "0.5:/dev/full"}, "capture: cannot write /dev/full: No space left on device\n"},
        {{"--record-frames", "missing"}, "capture: cannot write missing: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args{"--game", game, "--headless", "--seconds", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const e2e::Outcome o = run(args, dir.path());
        EXPECT_EQ(o.status, 3);
        EXPECT_EQ(o.err, c.message);
    }
    const e2e::Outcome launcher = run({"--record-launcher", "missing"}, dir.path());
    EXPECT_EQ(launcher.status, 3);
    EXPECT_EQ(launcher.err, "capture: cannot write missing: No such file or directory\n");
    // The same captures where they can be written end with status 0.
    const e2e::Outcome written =
        run({"--game", game, "--headless", "--seconds", "1", "--wav", "x.wav", "--shots", "0.5:a.ppm"}, dir.path());
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(written.err, "");
}

// A music letter of no device: one line on stderr, then the game plays on
// without music. Enter every second gets through the opening and the logo
// screen, starts a game from the title menu and keeps firing.
TEST(CommandLineEndToEnd, AnUnknownMusicLetterPlaysOnWithoutMusic) {
    TempDir dir;
    const std::string game = dir.file("game");
    ASSERT_TRUE(e2e::make_folder(game));
    std::string keys;
    for (int t = 1; t <= 29; ++t) {
        if (t > 1) keys += ',';
        keys += std::to_string(t);
        keys += ":ENTER";
    }
    const std::string trace = dir.file("trace.txt");
    const e2e::Outcome o = run({"--game", game, "--headless", "--no-launcher", "--seconds", "30", "--args", " x v",
                                "--keys", keys, "--trace-calls", trace},
                               dir.path());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "unknown music letter 'x' (use a, i, m or s): playing without music\n");
    const std::string calls = read_file(trace);
    EXPECT_EQ(count_of(calls, " 04A4:0C33 "), 0u) << "the game quit";
    EXPECT_EQ(count_of(calls, " 0000:0E9D "), 1u) << "the title menu";
    EXPECT_EQ(count_of(calls, " 0000:1604 "), 1u) << "the game";
    EXPECT_GE(count_of(calls, " 0000:1D38 "), 20u) << "its frames";
}

}  // namespace
