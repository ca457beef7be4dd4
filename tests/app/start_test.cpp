// The program's start: the command line, the settings file and the
// launcher settling the run, with doubles for the launcher, the host's
// devices and the DOS program's main. Every run has a temporary folder as
// its current folder, so the settings file lands there.
#include "app/start.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/hooks.h"
#include "runtime/dos/dos.h"
#include "runtime/host/quit.h"
#include "support/host_doubles.h"

namespace fs = std::filesystem;

namespace {

// What the launcher's double saw and does.
Config launcher_cfg{};
int launcher_result = 1;
std::function<void(Config*)> launcher_edit;

StartServices doubles() {
    StartServices s{};
    s.launcher_run = [](Config* c) {
        launcher_cfg = *c;
        log_call("launcher");
        if (launcher_edit) launcher_edit(c);
        return launcher_result;
    };
    s.launcher_record = [](const char* out, const char* game) {
        log_call(std::string("record ") + out + " " + game);
        return 17;
    };
    s.host = host_doubles();
    return s;
}

// The folders the player searches for a game folder.
std::string music_folders(const std::string& game) {
    return "music folders " + game + "/enhanced_music enhanced_music vak-tolbrin/enhanced_music";
}

class Start : public HostStartTest {
protected:
    void SetUp() override {
        HostStartTest::SetUp();
        launcher_cfg = Config{};
        launcher_result = 1;
        launcher_edit = nullptr;
    }
    void TearDown() override {
        unsetenv("VAK_DEFAULT_GAME");
        HostStartTest::TearDown();
    }
    // The arguments stay alive after the run, as a process's do: the run
    // options point into them.
    // Each run as a process: on a fresh machine.
    int run(std::vector<std::string> args, const StartServices& services = doubles()) {
        fresh_machine();
        args.insert(args.begin(), "vaktolbrin");
        arg_text = std::move(args);
        argv.clear();
        for (std::string& a : arg_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        return start_program(int(arg_text.size()), argv.data(), services);
    }
    int run_capturing(std::vector<std::string> args, std::string& err) {
        testing::internal::CaptureStderr();
        int status = run(std::move(args));
        err = testing::internal::GetCapturedStderr();
        return status;
    }

    std::vector<std::string> arg_text;
    std::vector<char*> argv;
};

// ---- the command line ----------------------------------------------------------------

TEST_F(Start, UnknownArgumentIsNamedBeforeTheUsage) {
    const std::string usage =
        "usage: vaktolbrin [--game DIR] [--exe FILE] [--args \" a v\"] [--scale N] [--verbose]\n"
        "       [--headless] [--seconds S] [--keys \"T:KEY,...\"] [--shots \"T:f.ppm,...\"]\n"
        "       [--record-frames DIR] [--record-fps FPS] [--record-launcher DIR] [--wav f.wav]\n"
        "       [--no-launcher] [--trace-calls FILE]\n";
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--headless", "--bogus"}, "unknown option \"--bogus\"\n"},
        {{"--gam", "demo", "--headless"}, "unknown option \"--gam\"\n"},
        {{"--game=demo"}, "unknown option \"--game=demo\"\n"},
        {{"--headless", "demo"}, "unknown argument \"demo\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string err;
        EXPECT_EQ(run_capturing(c.args, err), 2);
        EXPECT_EQ(err, c.line + usage);
        EXPECT_FALSE(host_seen.dos_main_ran);
        EXPECT_TRUE(host_seen.calls.empty());
    }
}

TEST_F(Start, OptionWithoutItsValueEndsWithStatusTwo) {
    for (const char* option : {"--game", "--exe", "--args", "--scale", "--record-launcher", "--seconds", "--keys",
                               "--shots", "--record-frames", "--record-fps", "--wav", "--trace-calls"}) {
        EXPECT_EXIT(run({"--headless", option}), testing::ExitedWithCode(2),
                    std::string("^") + option + " needs a value\n$")
            << option;
    }
}

TEST_F(Start, OptionsFillTheRunOptions) {
    ASSERT_EQ(run({"--headless",
                   "--seconds",
                   "2.5",
                   "--wav",
                   "a.wav",
                   "--shots",
                   "1:s.ppm",
                   "--record-frames",
                   "fr",
                   "--record-fps",
                   "30",
                   "--keys",
                   "1:ESC",
                   "--scale",
                   "2",
                   "--scale",
                   "5",
                   "--verbose",
                   "--trace-calls",
                   "t.txt"}),
              0);
    const HostOptions& o = host_options;
    EXPECT_EQ(o.headless, 1);
    EXPECT_EQ(o.seconds, 2.5);
    EXPECT_STREQ(o.wav_path, "a.wav");
    EXPECT_STREQ(o.shots_spec, "1:s.ppm");
    EXPECT_STREQ(o.record_frames_dir, "fr");
    EXPECT_EQ(o.record_fps, 30.0);
    EXPECT_STREQ(o.keys_spec, "1:ESC");
    EXPECT_EQ(o.scale, 5);  // the later one counts
    EXPECT_EQ(o.verbose, 1);
    EXPECT_EQ(o.fullscreen, 0);
    EXPECT_EQ(o.aspect_4_3, 1);
    EXPECT_EQ(o.autofire, 0);
    EXPECT_TRUE(fs::exists("t.txt"));
    EXPECT_EQ(infinite_shields, 0);
}

// ---- settings and launcher -------------------------------------------------------------

TEST_F(Start, LauncherRunsOnlyForAnInteractiveRun) {
    const std::vector<std::string> skipping[] = {
        {"--headless"}, {"--keys", "1:ESC"}, {"--shots", "1:a.ppm"}, {"--record-frames", "f"}, {"--no-launcher"}};
    for (const auto& args : skipping) {
        host_seen = HostSeen{};
        EXPECT_EQ(run(args), 0);
        EXPECT_FALSE(called("launcher")) << args[0];
        EXPECT_TRUE(host_seen.dos_main_ran);
    }

    // Left (0), or its window could not be shown (-1): a failure.
    for (int result : {0, -1}) {
        host_seen = HostSeen{};
        launcher_result = result;
        EXPECT_EQ(run({}), result == 0 ? 0 : 1);
        EXPECT_TRUE(called("launcher"));
        EXPECT_FALSE(host_seen.dos_main_ran);
        EXPECT_EQ(host_seen.calls.size(), 1u);
    }
    EXPECT_STREQ(launcher_cfg.game_dir, "vak-tolbrin");
    EXPECT_STREQ(launcher_cfg.exe_path, "work/VAK_EN_FINAL.EXE");
    EXPECT_EQ(launcher_cfg.scale, 3);
    EXPECT_TRUE(fs::exists("vaktolbrin.ini"));  // the settings were looked for here

    host_seen = HostSeen{};
    StartServices no_launcher = doubles();
    no_launcher.launcher_run = nullptr;
    EXPECT_EQ(run({}, no_launcher), 0);
    EXPECT_TRUE(host_seen.dos_main_ran);
}

TEST_F(Start, LauncherChoicesReachTheRun) {
    fs::create_directory("chosen");
    launcher_edit = [](Config* c) {
        std::strcpy(c->game_dir, "chosen");
        std::strcpy(c->exe_path, "chosen.exe");
        c->scale = 4, c->fullscreen = 1, c->aspect_4_3 = 0, c->autofire = 0, c->infinite_shields = 1;
        c->sfx_mode = 1;
    };
    const std::string loaded = write_exe("chosen.exe");
    std::string err;
    ASSERT_EQ(run_capturing({"--game", "g", "--exe", "e.exe", "--scale", "2", "--verbose"}, err), 0);
    EXPECT_STREQ(launcher_cfg.game_dir, "g");
    EXPECT_STREQ(launcher_cfg.exe_path, "e.exe");
    EXPECT_EQ(launcher_cfg.scale, 2);
    EXPECT_EQ(host_options.scale, 4);
    EXPECT_EQ(host_options.fullscreen, 1);
    EXPECT_EQ(host_options.aspect_4_3, 0);
    EXPECT_EQ(host_options.autofire, 0);
    EXPECT_EQ(infinite_shields, 1);
    EXPECT_TRUE(called(music_folders("chosen")));
    EXPECT_STREQ(dos_game_dir(), "chosen");
    EXPECT_EQ(err.substr(0, err.find('\n') + 1), loaded);
    EXPECT_EQ(host_seen.argv, (std::vector<std::string>{"C:\\VAK\\VAK.EXE", "i", "v"}));

    host_seen = HostSeen{};
    launcher_edit = nullptr;
    ASSERT_EQ(run({"--scale", "0"}), 0);
    EXPECT_EQ(launcher_cfg.scale, 3);  // only a positive scale goes to the launcher
}

TEST_F(Start, WithoutArgumentsTheSettingsFileFeedsTheLauncherAndTheRun) {
    fs::create_directory("saved");
    write("vaktolbrin.ini", "game_dir = saved\nexe_path = saved/x.exe\nscale = 2\nfullscreen = 1\n");
    ASSERT_EQ(run({}), 0);
    EXPECT_STREQ(launcher_cfg.game_dir, "saved");
    EXPECT_STREQ(launcher_cfg.exe_path, "saved/x.exe");
    EXPECT_EQ(launcher_cfg.scale, 2);
    EXPECT_EQ(host_options.scale, 2);
    EXPECT_EQ(host_options.fullscreen, 1);
    EXPECT_STREQ(dos_game_dir(), "saved");
    EXPECT_TRUE(called(music_folders("saved")));
}

TEST_F(Start, CommandTailComesFromTheSettingsUnlessScripted) {
    const struct {
        const char* ini;
        std::vector<std::string> args;
        std::vector<std::string> tail;
    } cases[] = {
        {"", {"--no-launcher", "--args", " x y"}, {"a", "v"}},
        {"sfx_mode = 1\n", {"--no-launcher"}, {"i", "v"}},
        {"sfx_mode = 2\n", {"--no-launcher"}, {"a", "v"}},
        {"music_type = 2\nsfx_mode = 1\n", {"--no-launcher"}, {"m", "v"}},
        {"music_type = 3\n", {"--record-frames", "f"}, {"s", "v"}},
        {"music_type = 2\n", {"--headless", "--args", "q  r\tz"}, {"q", "r", "z"}},
        {"music_type = 2\n", {"--keys", "1:ESC"}, {"a", "v"}},
        {"music_type = 3\n", {"--shots", "1:a.ppm", "--args", "s"}, {"s"}},
    };
    for (const auto& c : cases) {
        write("vaktolbrin.ini", c.ini);
        host_seen = HostSeen{};
        ASSERT_EQ(run(c.args), 0);
        std::vector<std::string> expected{"C:\\VAK\\VAK.EXE"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(host_seen.argv, expected) << c.ini << c.args[0];
    }
}

// A headless run takes the arranged-music switch and the volumes from the
// settings, and its game folder from the command line.
TEST_F(Start, SettingsGiveTheMusicAndVolumesOfEveryRun) {
    write("vaktolbrin.ini",
          "music_type = 1\nvolume_master = 10\nvolume_music = 20\nvolume_sfx = 30\n"
          "volume_voice = 40\ngame_dir = ignored\n");
    ASSERT_EQ(run({"--headless", "--game", "gd"}), 0);
    const std::vector<std::string> settled(host_seen.calls.begin(), host_seen.calls.begin() + 6);
    EXPECT_EQ(settled, (std::vector<std::string>{music_folders("gd"), "arranged 1", "master 10", "music 20", "sfx 30",
                                                 "voice 40"}));
    EXPECT_STREQ(dos_game_dir(), "gd");
}

TEST_F(Start, RecordingTheLauncherRunsNothingElse) {
    EXPECT_EQ(run({"--record-launcher", "frames", "--game", "g"}), 17);
    EXPECT_EQ(host_seen.calls, std::vector<std::string>{"record frames g"});
    EXPECT_EQ(run({"--record-launcher", "frames"}), 17);
    EXPECT_EQ(host_seen.calls.back(), "record frames vak-tolbrin");
    setenv("VAK_DEFAULT_GAME", "/r/demo", 1);
    EXPECT_EQ(run({"--record-launcher", "frames"}), 17);
    EXPECT_EQ(host_seen.calls.back(), "record frames /r/demo");
    EXPECT_FALSE(fs::exists("vaktolbrin.ini"));
}

// Where the start would fall back to its own folder name (no --game, and
// no folder taken from the settings file: the launcher does not run, or
// the file names none), it takes the folder that VAK_DEFAULT_GAME names;
// the launcher shows that folder. An empty VAK_DEFAULT_GAME is not set.
TEST_F(Start, TheEnvironmentNamesTheFolderItWouldFallBackTo) {
    fs::create_directory("saved");
    const struct {
        const char* env;  // nullptr: not set
        const char* settings;
        std::vector<std::string> args;
        const char* shown;  // the launcher's folder; nullptr: no launcher
        const char* played;
    } cases[] = {
        {nullptr, "", {"--headless"}, nullptr, "vak-tolbrin"},
        {"/r/demo", "", {"--headless"}, nullptr, "/r/demo"},
        {"", "", {"--headless"}, nullptr, "vak-tolbrin"},
        {"/r/demo", "game_dir = saved\n", {"--no-launcher"}, nullptr, "/r/demo"},
        {"/r/demo", "game_dir = saved\n", {"--keys", "1:ESC"}, nullptr, "/r/demo"},
        {"/r/demo", "", {"--headless", "--game", "g"}, nullptr, "g"},
        {nullptr, "", {}, "vak-tolbrin", "vak-tolbrin"},
        {"/r/demo", "", {}, "/r/demo", "/r/demo"},
        {"/r/demo", "scale = 2\n", {}, "/r/demo", "/r/demo"},
        {"/r/demo", "game_dir = saved\n", {}, "saved", "saved"},
        {"/r/demo", "game_dir = saved\n", {"--game", "g"}, "g", "g"},
    };
    for (const auto& c : cases) {
        std::string what = std::string(c.env ? c.env : "(not set)") + " " + c.settings;
        for (const std::string& a : c.args) what += " " + a;
        SCOPED_TRACE(what);
        c.env ? setenv("VAK_DEFAULT_GAME", c.env, 1) : unsetenv("VAK_DEFAULT_GAME");
        write("vaktolbrin.ini", c.settings);
        host_seen = HostSeen{};
        launcher_cfg = Config{};
        ASSERT_EQ(run(c.args), 0);
        EXPECT_EQ(called("launcher"), c.shown != nullptr);
        if (c.shown) {
            EXPECT_STREQ(launcher_cfg.game_dir, c.shown);
        }
        EXPECT_STREQ(dos_game_dir(), c.played);
        EXPECT_TRUE(called(music_folders(c.played)));
    }
}

// ---- names longer than the program holds -------------------------------------------------

// A name as the messages show one longer than 80 characters.
std::string shown(const std::string& name) { return name.substr(0, 48) + "..." + name.substr(name.size() - 28); }

// A path of n characters whose every part differs.
std::string long_path(size_t n) {
    std::string p;
    for (size_t i = 0; p.size() < n; ++i) p.append("d").append(std::to_string(i)).append("/");
    return p.substr(0, n);
}

// A game folder longer than the program holds ends the run with a line that
// names it, from the command line (before anything else) or from the
// settings through the launcher; an executable path that long is passed
// over with a line, as one that is not there. Nothing is cut to a shorter
// name that could open something else.
TEST_F(Start, NamesLongerThanTheProgramHolds) {
    const std::string folder = long_path(1100), exe = long_path(1100) + ".exe";
    std::string err;
    EXPECT_EQ(run_capturing({"--headless", "--game", folder}, err), 1);
    EXPECT_EQ(err, "game folder " + shown(folder) + ": too long (1,100 bytes; at most 1,023)\n");
    EXPECT_TRUE(host_seen.calls.empty());
    EXPECT_FALSE(fs::exists("vaktolbrin.ini"));

    const std::string longest = long_path(1023);
    EXPECT_EQ(run_capturing({"--headless", "--game", longest}, err), 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(dos_game_dir(), longest);

    const std::string loaded = write_exe("g/VAK_EN_FINAL.EXE");
    host_seen = HostSeen{};
    EXPECT_EQ(run_capturing({"--headless", "--verbose", "--game", "g", "--exe", exe}, err), 0);
    EXPECT_EQ(err.substr(0, err.find(loaded) + loaded.size()),
              "executable " + shown(exe) + ": too long (1,104 bytes; at most 1,023)\n" + loaded);
    EXPECT_TRUE(host_seen.dos_main_ran);

    // From the settings file, which keeps 1,024 characters of each.
    write("vaktolbrin.ini", "game_dir = g\nexe_path = " + exe + "\n");
    host_seen = HostSeen{};
    EXPECT_EQ(run_capturing({"--verbose"}, err), 0);
    EXPECT_EQ(err.substr(0, err.find(loaded) + loaded.size()),
              "executable " + shown(exe.substr(0, 1024)) + ": too long (more than 1,023 bytes)\n" + loaded);
    EXPECT_TRUE(host_seen.dos_main_ran);

    write("vaktolbrin.ini", "game_dir = " + folder + "\n");
    host_seen = HostSeen{};
    EXPECT_EQ(run_capturing({}, err), 1);
    EXPECT_EQ(err, "game folder " + shown(folder.substr(0, 1024)) + ": too long (more than 1,023 bytes)\n");
    EXPECT_EQ(host_seen.calls, std::vector<std::string>{"launcher"});

    // The folder of VAK_DEFAULT_GAME, without --game, as --game: the run
    // ends before the settings file is looked for, with or without the
    // launcher. With --game it is not taken, and not looked at.
    fs::remove("vaktolbrin.ini");
    setenv("VAK_DEFAULT_GAME", folder.c_str(), 1);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--headless"}, std::vector<std::string>{}}) {
        host_seen = HostSeen{};
        EXPECT_EQ(run_capturing(args, err), 1);
        EXPECT_EQ(err, "game folder " + shown(folder) + ": too long (1,100 bytes; at most 1,023)\n");
        EXPECT_TRUE(host_seen.calls.empty());
        EXPECT_FALSE(fs::exists("vaktolbrin.ini"));
    }
    EXPECT_EQ(run_capturing({"--headless", "--game", "g"}, err), 0);
    EXPECT_EQ(err, "");
    EXPECT_STREQ(dos_game_dir(), "g");
    setenv("VAK_DEFAULT_GAME", longest.c_str(), 1);
    EXPECT_EQ(run_capturing({"--headless"}, err), 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(dos_game_dir(), longest);
}

// ---- the executable ----------------------------------------------------------------

// The chosen file, then the start-up's names in the game folder, then the
// work copy; the launcher's other names are not taken.
TEST_F(Start, ExecutableSearchOrder) {
    const std::string builtin = "loaded built-in image at 0800: 118640 bytes, 0 relocs; heap 38CD-9FFF\n";
    const char* const all[] = {"mine.exe",          "g/VAK_EN_FINAL.EXE", "g/VAK_EN.EXE", "work/VAK_EN_FINAL.EXE",
                               "g/VAK_UNP2.EXE",    "work/VAK_UNP2.EXE",  "g/VAK.EXE",    "g/vak_en.exe",
                               "g/Vak_En_Final.Exe"};
    const struct {
        std::vector<const char*> present;
        const char* loaded;  // null: the built-in image
        bool small = false;  // the present files are too small to be taken
    } cases[] = {
        {{"mine.exe", "g/VAK_EN_FINAL.EXE"}, "mine.exe"},
        {{"g/VAK_EN_FINAL.EXE", "g/VAK_EN.EXE", "work/VAK_EN_FINAL.EXE"}, "g/VAK_EN_FINAL.EXE"},
        {{"g/VAK_EN.EXE", "work/VAK_EN_FINAL.EXE"}, "g/VAK_EN.EXE"},
        {{"work/VAK_EN_FINAL.EXE"}, "work/VAK_EN_FINAL.EXE"},
        // The names in any case, as the game's own files.
        {{"g/vak_en.exe", "work/VAK_EN_FINAL.EXE"}, "g/vak_en.exe"},
        {{"g/Vak_En_Final.Exe", "g/VAK_EN.EXE"}, "g/Vak_En_Final.Exe"},
        {{}, nullptr},
        {{"g/VAK_UNP2.EXE", "work/VAK_UNP2.EXE", "g/VAK.EXE"}, nullptr},
        // The chosen file opens, so it is the one tried; the loader passes
        // it over for the built-in image, which the line then names.
        {{"mine.exe", "g/VAK_EN_FINAL.EXE"}, nullptr, true},
    };
    for (const auto& c : cases) {
        for (const char* p : all) fs::remove(p);
        std::string want = builtin;
        for (const char* p : c.present) {
            const std::string line = c.small ? (write(p, "small"), builtin) : write_exe(p);
            if (c.loaded && std::string(p) == c.loaded) want = line;
        }
        std::string err;
        ASSERT_EQ(run_capturing({"--headless", "--verbose", "--game", "g", "--exe", "mine.exe"}, err), 0);
        EXPECT_EQ(err.substr(0, err.find('\n') + 1), want);
    }
}

// ---- an end asked for before the DOS program runs ---------------------------------------

// The signal handlers come first of all. An end asked for before the DOS
// program runs is a plain stop at the start's next step, with status 0:
// before the settings file is looked for, or after the launcher.
// The step at which a signal asks for the end (null: none does).
const char* end_at = nullptr;

TEST_F(Start, SignalHandlersComeFirstAndAnEarlyEndIsAPlainStop) {
    StartServices services = doubles();
    services.quit_signals_install = [] {
        log_call("signals");
        if (end_at && !std::strcmp(end_at, "signals")) quit_request();
    };
    launcher_edit = [](Config*) {
        if (end_at && !std::strcmp(end_at, "launcher")) quit_request();
    };
    const std::vector<std::string> devices = {music_folders("vak-tolbrin"),
                                              "arranged 0",
                                              "master 100",
                                              "music 100",
                                              "sfx 100",
                                              "voice 100",
                                              "video 0",
                                              "audio 44100 1",
                                              "bios",
                                              "dos main",
                                              "video shutdown",
                                              "audio close",
                                              "music shutdown"};
    std::vector<std::string> whole_run = {"signals"};
    whole_run.insert(whole_run.end(), devices.begin(), devices.end());
    std::vector<std::string> with_launcher = {"signals", "launcher"};
    with_launcher.insert(with_launcher.end(), devices.begin(), devices.end());
    const struct {
        const char* at;
        std::vector<std::string> args;
        std::vector<std::string> calls;
        bool settings_looked_for;
    } cases[] = {
        {nullptr, {"--no-launcher"}, whole_run, true},      {nullptr, {}, with_launcher, true},
        {"signals", {"--no-launcher"}, {"signals"}, false}, {"signals", {}, {"signals"}, false},
        {"launcher", {}, {"signals", "launcher"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.at ? c.at : "no end asked") + (c.args.empty() ? " with the launcher" : ""));
        fs::remove("vaktolbrin.ini");
        quit_reset();
        host_seen = HostSeen{};
        end_at = c.at;
        EXPECT_EQ(run(c.args, services), 0);
        EXPECT_EQ(host_seen.calls, c.calls);
        EXPECT_EQ(fs::exists("vaktolbrin.ini"), c.settings_looked_for);
    }
    end_at = nullptr;
    quit_reset();
}

}  // namespace
