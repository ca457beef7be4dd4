// The built game program's command line: what it prints and the process
// status it ends with, run in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "image/voice_files.h"
#include "support/e2e.h"
#include "support/machine.h"

namespace {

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
    const std::string usage = "usage: " + GAME +
                              " [--game DIR] [--exe FILE] [--args \" a v\"] [--scale N] [--verbose]\n"
                              "       [--headless] [--seconds S] [--keys \"T:KEY,...\"] [--shots \"T:f.ppm,...\"]\n"
                              "       [--record-frames DIR] [--record-fps FPS] [--record-launcher DIR] [--wav f.wav]\n"
                              "       [--no-launcher] [--trace-calls FILE]\n";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--headless", "--frobnicate"}, "unknown option \"--frobnicate\"\n" + usage},
        {{"--gam", "demo", "--headless"}, "unknown option \"--gam\"\n" + usage},
        {{"--headless", "--game=demo"}, "unknown option \"--game=demo\"\n" + usage},
        {{"--headless", "demo"}, "unknown argument \"demo\"\n" + usage},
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
    const struct {
        std::string option, value, range;
    } numbers[] = {
        {"--seconds", "-5", "0 to 1e+09"},   {"--seconds", "nan", "0 to 1e+09"}, {"--seconds", "inf", "0 to 1e+09"},
        {"--seconds", "abc", "0 to 1e+09"},  {"--seconds", "3x", "0 to 1e+09"},  {"--seconds", "", "0 to 1e+09"},
        {"--record-fps", "-1", "0 to 1000"}, {"--scale", "99", "0 to 16"},       {"--scale", "two", "0 to 16"},
    };
    for (const auto& n : numbers) {
        SCOPED_TRACE(n.option + " " + n.value);
        const e2e::Outcome o = run({"--headless", n.option, n.value, "--frobnicate"}, dir.path());
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err, n.option + " needs a number from " + n.range + ", not \"" + n.value + "\"\n" + usage);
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
        {"truncated sprites", "VSPRITE.PAT", sprites.substr(0, sprites.size() / 3), "vsprite.pat: damaged directory"},
        {"sprites with 1 MiB appended", "VSPRITE.PAT", sprites + random_bytes(1 << 20, 2),
         "vsprite.pat: damaged directory"},
        {"sprites with 64 KiB of zero bytes appended", "VSPRITE.PAT", sprites + std::string(1 << 16, '\0'),
         "vsprite.pat: damaged directory: every sprite entry is empty\n"},
        {"sprites filled with zero bytes", "VSPRITE.PAT", std::string(sprites.size(), '\0'),
         "vsprite.pat: damaged directory: every sprite entry is empty\n"},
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

// A VSPRITE.PAT cut short at its end, played as the README's command
// plays it: the directory read from the wrong place is reported, and the
// sizes it claims for the sprites it keeps fill memory, so that the stage
// start runs out of it. The line blames the damaged VSPRITE.PAT, also when
// the load that failed was a song of the intact ADLIB.DAT.
TEST(DamagedGameFilesEndToEnd, MemoryThatACutSpriteFileTookIsPutDownToIt) {
    TempDir dir;
    const struct {
        int cut;
        std::string needed;  // a regular expression
    } cases[] = {
        {16, "song [0-9]+ \\([0-9]+ bytes\\) of " + dir.file("demo") + "/ADLIB\\.DAT"},
        {2, "sprite [0-9]+ \\([0-9]+ x [0-9]+ pixels\\)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cut);
        const std::string game = make_game(dir, "demo"), path = game + "/VSPRITE.PAT";
        std::filesystem::resize_file(path, std::filesystem::file_size(path) - size_t(c.cut));
        const e2e::Outcome o =
            run({"--game", game, "--headless", "--seconds", "40", "--keys", "20:ESC,24:ENTER,26:ENTER"}, dir.path());
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(std::regex_match(
            o.err, std::regex("vsprite\\.pat: damaged directory: [0-9]+ sprites of 65,536 pixels or more left "
                              "empty \\(sprite [0-9]+: [0-9]+ x [0-9]+\\)\n"
                              "game file " +
                              path + ": damaged directory: its sprites took the memory that " + c.needed + " needs\n")))
            << o.err;
        std::filesystem::remove_all(game);
    }
}

// What the first read of vak.dat that the file's first `size` bytes cut
// short misses, read as the start-up loading reads it: the palette, four
// enemy paths (a count byte, then that many x words and as many y words;
// a count byte beyond the end stays 0), the two fonts and the glyph sets.
// Reads of nothing are no reads.
long vak_dat_first_shortfall(const std::string& intact, long size) {
    long at = 0;
    auto read = [&](long bytes) {
        const long end = at + bytes;
        at = end;
        return bytes > 0 && end > size ? end - std::max(size, end - bytes) : 0;
    };
    long missed = read(768);
    for (int k = 0; k < 4 && !missed; ++k) {
        const long count = at < size ? intact[size_t(at)] & 0x7F : 0;
        if (!(missed = read(1))) missed = read(2 * count);
        if (!missed) missed = read(2 * count);
    }
    for (long bytes : {760L, 1520L, 608L, 608L, 608L, 608L, 608L, 608L, 608L, 608L, 672L, 672L, 864L, 864L, 864L})
        if (!missed) missed = read(bytes);
    return missed;
}

// A game file shorter than what the game reads from it: the game plays on
// with the bytes there are, as the DOS program does, and one line names
// the file and what its first short read missed, however often the game
// reads it again. (That the game sees and draws exactly what it did before
// the line existed is checked against the older build by hand: the bytes
// past the cut are left as older data, not zeros, so no folder of ours
// reproduces the run.)
TEST(DamagedGameFilesEndToEnd, ShortFilesPlayOnWithOneLine) {
    TempDir dir;
    const std::string clean = make_game(dir, "clean");
    const std::string vak = read_file(clean + "/VAK.DAT"), voice = read_file(clean + "/VOICE.DAT");
    const long voice_cut = 20000;
    const struct {
        const char* what;
        std::string file, bytes;
        long missing;
        std::string keys, reached;  // a routine that the run calls after `from`
        double from, seconds;
    } cases[] = {
        {"VAK.DAT cut to 1,000 bytes", "VAK.DAT", vak.substr(0, 1000), vak_dat_first_shortfall(vak, 1000), "20:ESC",
         "f_0000_0B00", 20, 26},
        {"VAK.DAT empty", "VAK.DAT", "", 768, "20:ESC", "f_0000_0B00", 20, 26},
        // A game: the frames of its first stage.
        {"STAGE.DAT empty", "STAGE.DAT", "", 4096, "20:ESC,24:ENTER,26:ENTER", "f_0000_1D38", 31, 33},
        // The logo screen loads clip 1, which the cut falls into.
        {"VOICE.DAT cut to 20,000 bytes", "VOICE.DAT", voice.substr(0, voice_cut),
         voice_files::CLIP_SIZES[0] + voice_files::CLIP_SIZES[1] - voice_cut, "20:ESC", "f_0000_0B00", 20, 26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string game = make_game(dir, "g"), trace = dir.file("trace.txt"), shot = dir.file("shot.ppm");
        ASSERT_TRUE(e2e::write_file(game + "/" + c.file, c.bytes));
        std::vector<std::string> args = e2e::headless_args(game, c.seconds);
        args.insert(args.end(), {"--keys", c.keys, "--trace-calls", trace, "--shots", "25:" + shot});
        const e2e::Outcome o = run(args, dir.path());
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "game file " + game + "/" + c.file + ": ends " + std::to_string(c.missing) +
                             " bytes short of a record the game reads; playing on\n");
        const std::vector<e2e::Call> calls = e2e::read_trace(trace);
        EXPECT_GE(e2e::first_after(calls, c.reached, c.from), 0) << c.reached;
        EXPECT_LT(e2e::first_after(calls, "f_04A4_0C33"), 0) << "the game quit";
        // Without its palette the game shows black, on the logo screen too.
        const e2e::Image img = e2e::read_ppm(shot);
        ASSERT_TRUE(img.ok());
        EXPECT_EQ(img.rgb.find_first_not_of('\0') == std::string::npos, c.file == "VAK.DAT" && c.bytes.empty());
        std::filesystem::remove_all(game);
    }
}

// An MZ file of another program (a header that loads, then junk) given as
// the executable: one line names it and why it is not taken, and the run
// is the built-in image's, the same as without the option.
TEST(ForeignExecutableEndToEnd, RunsTheBuiltInImageWithALine) {
    TempDir dir;
    const std::string game = make_game(dir, "g"), exe = dir.file("setup.exe");
    const size_t bytes = 120000;
    std::string mz = random_bytes(bytes, 5);
    const unsigned header[] = {'M' | 'Z' << 8, bytes % 512, (bytes + 511) / 512, 0, 2};  // no relocations
    for (size_t i = 0; i < std::size(header); ++i) {
        mz[2 * i] = char(header[i] & 0xFF);
        mz[2 * i + 1] = char(header[i] >> 8);
    }
    ASSERT_TRUE(e2e::write_file(exe, mz));
    std::string err[2];
    for (int with_exe = 0; with_exe < 2; ++with_exe) {
        const std::string run_dir = dir.file(std::to_string(with_exe));
        std::filesystem::create_directory(run_dir);
        std::vector<std::string> args = e2e::headless_args(game, 25);
        args.insert(args.end(), {"--keys", "20:ESC", "--trace-calls", run_dir + "/trace.txt", "--shots",
                                 "10:" + run_dir + "/a.ppm,24:" + run_dir + "/b.ppm"});
        if (with_exe) args.insert(args.end(), {"--exe", exe});
        const e2e::Outcome o = run(args, run_dir);
        EXPECT_EQ(o.status, 0);
        err[with_exe] = o.err;
    }
    EXPECT_EQ(err[0], "");
    EXPECT_EQ(
        err[1],
        exe + ": not the game's executable (no \"internal.dat\" in its data segment); running the built-in image\n");
    for (const char* name : {"trace.txt", "a.ppm", "b.ppm"}) {
        const std::string without = read_file(dir.file(std::string("0/") + name));
        EXPECT_FALSE(without.empty()) << name;
        EXPECT_TRUE(without == read_file(dir.file(std::string("1/") + name))) << name;
    }
}

// Enter every second gets through the opening and the logo screen and
// starts a game from the title menu: the first stage starts at about 20 s.
std::string enter_every_second(int last) {
    std::vector<std::pair<double, std::string>> keys;
    for (int t = 1; t <= last; ++t) keys.push_back({t, "ENTER"});
    return e2e::timed(keys);
}

// A game file the program cannot go on without ends the run as a failure:
// one line names the file and the reason, the DOS program's own message
// and quit steps still run, and the status is 1. A FIFO in place of a file
// is refused at once instead of waiting for a writer. A game folder that
// cannot be opened fails at the first file the game reads from it.
TEST(GameFileFailuresEndToEnd, EndWithTheFileTheReasonAndStatusOne) {
    TempDir dir;
    enum Damage { REMOVED, FIFO, FOLDER, STAGE_SPRITES_TOO_BIG, GAME_FOLDER_REMOVED, GAME_FOLDER_A_FILE };
    const struct {
        const char* what;
        const char* file;
        Damage damage;
        bool start_a_game;
        std::string line;                // after "game file DIR/", a regular expression
        std::vector<std::string> calls;  // in this order in the trace
    } cases[] = {
        {"VAK.DAT missing", "VAK.DAT", REMOVED, false, "vak\\.dat: No such file or directory", {"f_116B_0004", "exit"}},
        {"the game folder missing",
         "",
         GAME_FOLDER_REMOVED,
         false,
         "vak\\.dat: No such file or directory",
         {"f_116B_0004", "exit"}},
        {"the game folder a file",
         "",
         GAME_FOLDER_A_FILE,
         false,
         "vak\\.dat: Not a directory",
         {"f_116B_0004", "exit"}},
        {"VSPRITE.PAT a FIFO",
         "VSPRITE.PAT",
         FIFO,
         false,
         "VSPRITE\\.PAT: not a regular file",
         {"f_116B_0004", "exit"}},
        {"ADLIB.DAT a folder",
         "ADLIB.DAT",
         FOLDER,
         false,
         "ADLIB\\.DAT: not a regular file",
         {"f_030C_16AA", "f_04A4_0C33", "exit"}},
        {"VOICE.DAT missing",
         "VOICE.DAT",
         REMOVED,
         false,
         "voice\\.dat: No such file or directory",
         {"f_113E_0178", "f_04A4_0C33", "exit"}},
        {"STAGE.DAT a FIFO",
         "STAGE.DAT",
         FIFO,
         true,
         "STAGE\\.DAT: not a regular file",
         {"f_0000_27FF", "f_04A4_0C33", "exit"}},
        // Sprites 130 to 137, which only a stage loads, claim 255 x 257
        // pixels each: memory runs out at the stage start, and the sprite
        // loader draws its message and quits. Their pixels would also run
        // past the end of the file, which the first of them finds.
        {"VSPRITE.PAT with stage sprites too big for memory",
         "VSPRITE.PAT",
         STAGE_SPRITES_TOO_BIG,
         true,
         "VSPRITE\\.PAT: ends [0-9]+ bytes short of a record the game reads; playing on\n"
         "game file .*/VSPRITE\\.PAT: sprite 13[0-7] \\(255 x 257 pixels\\) does not fit in memory",
         {"f_0000_27FF", "f_116B_089D", "f_04A4_0C33", "exit"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string game = make_game(dir, "g"), path = game + "/" + c.file;
        if (c.damage == GAME_FOLDER_REMOVED || c.damage == GAME_FOLDER_A_FILE) {
            std::filesystem::remove_all(game);
            if (c.damage == GAME_FOLDER_A_FILE) {
                ASSERT_TRUE(e2e::write_file(game, "not a folder"));
            }
        } else if (c.damage == STAGE_SPRITES_TOO_BIG) {
            std::string pat = read_file(path);
            const size_t directory = pat.size() - 208 * 6;
            const std::string entry("\xFF\x00\x01\x01\0\0", 6);  // 255 x 257, raw
            for (size_t n = 130; n <= 137; ++n) pat.replace(directory + 6 * n, 6, entry);
            ASSERT_TRUE(e2e::write_file(path, pat));
        } else {
            std::filesystem::remove(path);
            if (c.damage == FIFO) {
                ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
            }
            if (c.damage == FOLDER) std::filesystem::create_directory(path);
        }
        const std::string trace = dir.file("trace.txt");
        std::vector<std::string> args{"--game", game, "--headless", "--seconds", "40", "--trace-calls", trace};
        if (c.start_a_game) args.insert(args.end(), {"--keys", enter_every_second(29)});
        const e2e::Outcome o = run(args, dir.path());
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(std::regex_match(o.err, std::regex("game file " + game + "/" + c.line + "\n"))) << o.err;
        const std::vector<e2e::Call> calls = e2e::read_trace(trace);
        std::string missing;
        EXPECT_TRUE(e2e::in_order(calls, c.calls, 0, &missing)) << "missing " << missing;
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().name, "exit");
        std::filesystem::remove_all(game);
    }
    // The same game on an intact folder passes its stage start and ends
    // with status 0 at its time limit.
    const std::string game = make_game(dir, "g"), trace = dir.file("trace.txt");
    const e2e::Outcome o =
        run({"--game", game, "--headless", "--seconds", "24", "--trace-calls", trace, "--keys", enter_every_second(23)},
            dir.path());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    const std::string calls = read_file(trace);
    EXPECT_EQ(count_of(calls, " 0000:27FF "), 1u) << "the stage start";
    EXPECT_EQ(count_of(calls, " 04A4:0C33 "), 0u) << "the game quit";
}

// A path of n characters below the current folder, in parts of at most 150.
std::string deep_path(size_t n) {
    std::string path;
    while (n - path.size() > 201) path += std::string(150, 'f') + "/";
    return path + std::string(n - path.size(), 'g');
}

std::string shown(const std::string& path) { return path.substr(0, 48) + "..." + path.substr(path.size() - 28); }

// A game folder longer than the program holds (1,023 bytes) ends the run
// at once with one line that names it. In one just short of that, where
// the game files' paths would be longer, the first game file fails with
// the same reason instead of opening a name cut short (VAK.DA beside
// VAK.DAT); a folder where the longest name the game opens (vsprite.pat)
// just fits plays.
TEST(GameFileFailuresEndToEnd, FoldersLongerThanTheProgramHoldsEndWithStatusOne) {
    TempDir dir;
    const std::string too_long = deep_path(1100);
    e2e::Outcome o = run({"--game", too_long, "--headless", "--seconds", "5", "--trace-calls", "t.txt"}, dir.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "game folder " + shown(too_long) + ": too long (1,100 bytes; at most 1,023)\n");
    EXPECT_FALSE(e2e::file_exists(dir.file("t.txt")));
    EXPECT_FALSE(e2e::file_exists(dir.file("vaktolbrin.ini")));

    const std::string game = make_game(dir, "g");
    ASSERT_TRUE(e2e::write_file(game + "/VAK.DA", read_file(game + "/VAK.DAT")));
    for (const size_t length : {size_t(1016), size_t(1011)}) {
        SCOPED_TRACE(length);
        const std::string folder = deep_path(length);
        std::filesystem::create_directories(dir.file(folder).substr(0, dir.file(folder).rfind('/')));
        std::filesystem::rename(length == 1016 ? game : dir.file(deep_path(1016)), dir.file(folder));
        o = run({"--game", folder, "--headless", "--seconds", "5", "--trace-calls", "t.txt"}, dir.path());
        if (length == 1016) {
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.err, "game file " + shown(folder + "/vak.dat") + ": too long (1,024 bytes; at most 1,023)\n");
        } else {
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(o.err, "");
        }
    }
}

// Captures that cannot be written: one line each, once per path, and the
// run's status says so.
TEST(FailedCapturesEndToEnd, ReportedOnceAndEndWithStatusThree) {
    TempDir dir;
    const std::string game = make_game(dir, "g");
    std::string too_long = "long";
    while (too_long.size() < 5000) too_long += "/" + std::string(200, 'x');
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
        {{"--trace-calls", "missing/t.txt"}, "capture: cannot write missing/t.txt: No such file or directory\n"},
        {{"--trace-calls", "/dev/full"}, "capture: cannot write /dev/full: No space left on device\n"},
        // Paths longer than a system takes: refused whole, never written
        // under a name cut short.
        {{"--shots", "0.5:" + too_long + ".ppm"}, "capture: cannot write " + too_long + ".ppm: File name too long\n"},
        {{"--record-frames", too_long}, "capture: cannot write " + too_long + ": File name too long\n"},
        // A shot after the end of the run.
        {{"--shots", "0.5:a.ppm,1.5:late.ppm"}, "capture: cannot write late.ppm: the run ended before 1.500 s\n"},
        // A FIFO that nobody reads: refused at once instead of waiting for
        // a reader.
        {{"--wav", "fifo"}, "capture: cannot write fifo: No such device or address\n"},
        {{"--shots", "0.5:fifo"}, "capture: cannot write fifo: No such device or address\n"},
        {{"--trace-calls", "fifo"}, "capture: cannot write fifo: No such device or address\n"},
    };
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args{"--game", game, "--headless", "--seconds", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const e2e::Outcome o = run(args, dir.path());
        EXPECT_EQ(o.status, 3);
        EXPECT_EQ(o.err, c.message);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("long")));
    const e2e::Outcome launcher = run({"--record-launcher", "missing"}, dir.path());
    EXPECT_EQ(launcher.status, 3);
    EXPECT_EQ(launcher.err, "capture: cannot write missing: No such file or directory\n");
    // The same captures where they can be written end with status 0: a
    // shot at the very end of the run too, and one whose path is longer
    // than the 199 characters a shot's path once was cut at.
    const std::string deep = std::string(150, 'd') + "/" + std::string(150, 'p') + ".ppm";
    std::filesystem::create_directory(dir.file(std::string(150, 'd')));
    const e2e::Outcome written = run({"--game", game, "--headless", "--seconds", "1", "--wav", "x.wav", "--shots",
                                      "0.5:a.ppm,0.7:" + deep + ",1:end.ppm", "--trace-calls", "t.txt"},
                                     dir.path());
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(written.err, "");
    for (const std::string& shot : {std::string("a.ppm"), deep, std::string("end.ppm")}) {
        EXPECT_TRUE(e2e::read_ppm(dir.file(shot)).ok()) << shot;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file(std::string(150, 'd'))),
                            std::filesystem::directory_iterator{}),
              1);
}

// A music letter of no device: one line on stderr, then the game plays on
// without music. Enter every second gets through the opening and the logo
// screen, starts a game from the title menu and keeps firing.
TEST(CommandLineEndToEnd, AnUnknownMusicLetterPlaysOnWithoutMusic) {
    TempDir dir;
    const std::string game = dir.file("game");
    ASSERT_TRUE(e2e::make_folder(game));
    const std::string trace = dir.file("trace.txt");
    const e2e::Outcome o = run({"--game", game, "--headless", "--no-launcher", "--seconds", "30", "--args", " x v",
                                "--keys", enter_every_second(29), "--trace-calls", trace},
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
