// The settings file: where it lives, what is written, how lines are read.
// Every test runs with a temporary folder as the current folder.
#include "launcher/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/host/quit.h"
#include "support/files.h"
#include "support/machine.h"
#include "support/processes.h"
#include "support/users.h"
#include "support/waits.h"

namespace fs = std::filesystem;

namespace {

// Two saves of a record whose game folder (`game`) or executable cannot be
// kept: both refused, one line for both with `why`, the file left `old`.
void expect_refused_once(const Config& c, bool game, const char* why, const std::string& old) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(config_save(&c), -1);
    EXPECT_EQ(config_save(&c), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("settings: vaktolbrin.ini not saved: ") +
                                                          (game ? "the game folder's name" : "the executable's path") +
                                                          why + "\n");
    EXPECT_EQ(read_file("vaktolbrin.ini"), old);
}

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd = fs::current_path();
        fs::current_path(dir.path());
        const char* a = std::getenv("APPDATA");
        had_appdata = a != nullptr;
        if (a) old_appdata = a;
        unsetenv("APPDATA");
        unsetenv("VAK_DEFAULT_GAME");
    }
    void TearDown() override {
        unsetenv("VAK_DEFAULT_GAME");
        fs::current_path(old_cwd);
        if (had_appdata)
            setenv("APPDATA", old_appdata.c_str(), 1);
        else
            unsetenv("APPDATA");
    }
    void write_ini(const std::string& text) { std::ofstream("vaktolbrin.ini", std::ios::binary) << text; }
    Config load(const std::string& text) {
        write_ini(text);
        Config c;
        EXPECT_EQ(config_load(&c), 0);
        return c;
    }

    TempDir dir;
    fs::path old_cwd;
    bool had_appdata = false;
    std::string old_appdata;
};

Config defaults() {
    Config c;
    config_defaults(&c);
    return c;
}

bool same(const Config& a, const Config& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(Settings, DefaultsClearTheWholeRecord) {
    Config c;
    std::memset(&c, 0xAB, sizeof c);
    config_defaults(&c);
    EXPECT_STREQ(c.game_dir, "vak-tolbrin");
    EXPECT_STREQ(c.exe_path, "work/VAK_EN_FINAL.EXE");
    const int32_t numbers[] = {c.scale,         c.aspect_4_3,       c.fullscreen, c.sfx_mode,
                               c.autofire,      c.infinite_shields, c.language,   c.music_type,
                               c.volume_master, c.volume_music,     c.volume_sfx, c.volume_voice};
    const int32_t expected[] = {3, 1, 0, 0, 1, 0, 0, 0, 100, 100, 100, 100};
    EXPECT_EQ(std::memcmp(numbers, expected, sizeof numbers), 0);
    EXPECT_EQ(c.game_dir[sizeof c.game_dir - 1], 0);  // the bytes after the text are zero
    EXPECT_EQ(c.exe_path[100], 0);
}

// The defaults' game folder is the one VAK_DEFAULT_GAME names when it is
// set and not empty, kept as a name from the file is: one longer than the
// program holds is marked too long, not cut to one that fits. A file that
// names a folder replaces it.
TEST_F(Settings, TheEnvironmentNamesTheDefaultGameFolder) {
    const std::string demo = "/home/p/vak/build/demo-game", longest(1023, 'd'), longer(1100, 'e');
    const struct {
        const char* env;  // nullptr: not set
        std::string want;
    } cases[] = {
        {nullptr, "vak-tolbrin"},
        {"", "vak-tolbrin"},
        {demo.c_str(), demo},
        {longest.c_str(), longest},
        {longer.c_str(), longer.substr(0, 1024)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want.substr(0, 40));
        c.env ? setenv("VAK_DEFAULT_GAME", c.env, 1) : unsetenv("VAK_DEFAULT_GAME");
        const Config d = defaults();
        EXPECT_EQ(d.game_dir, c.want);
        EXPECT_EQ(config_name_too_long(d.game_dir), c.want.size() > 1023);
        EXPECT_EQ(load("scale = 2\n").game_dir, c.want);
        EXPECT_STREQ(load("game_dir = mine\n").game_dir, "mine");
    }
}

TEST_F(Settings, WritesTheTwentyFiveLines) {
    Config c = defaults();
    std::strcpy(c.game_dir, "C:\\games\\vak");
    std::strcpy(c.exe_path, "x/VAK.EXE");
    c.scale = 2, c.aspect_4_3 = 0, c.fullscreen = 1, c.sfx_mode = 2, c.autofire = 0, c.infinite_shields = 1;
    c.language = 4, c.music_type = 3, c.volume_master = 10, c.volume_music = 20, c.volume_sfx = 30;
    c.volume_voice = -1;
    ASSERT_EQ(config_save(&c), 0);
    EXPECT_EQ(read_file("vaktolbrin.ini"),
              "# Vak Tolbrin Recomp Configuration\n"
              "\n"
              "[game]\n"
              "game_dir = C:\\games\\vak\n"
              "exe_path = x/VAK.EXE\n"
              "language = 4\n"
              "\n"
              "[video]\n"
              "scale = 2\n"
              "aspect_4_3 = 0\n"
              "fullscreen = 1\n"
              "\n"
              "[audio]\n"
              "sfx_mode = 2\n"
              "music_type = 3\n"
              "volume_master = 10\n"
              "volume_music = 20\n"
              "volume_sfx = 30\n"
              "volume_voice = -1\n"
              "\n"
              "[input]\n"
              "autofire = 0\n"
              "\n"
              "[cheats]\n"
              "infinite_shields = 1\n");
    Config back;
    ASSERT_EQ(config_load(&back), 0);
    EXPECT_TRUE(same(back, c));
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator{}), 1);  // no temporary left
}

TEST_F(Settings, ReadingCases) {
    const std::string long_dir(600, 'd');
    const struct {
        const char* what;
        std::string text;
        void (*edit)(Config&);
    } cases[] = {
        {"no blanks", "scale=2\n", [](Config& c) { c.scale = 2; }},
        {"empty number", "volume_music =\n", [](Config& c) { c.volume_music = 0; }},
        {"empty text", "game_dir = \r\n", [](Config& c) { c.game_dir[0] = 0; }},
        {"trailing text", "scale = 2x\n", [](Config& c) { c.scale = 2; }},
        {"no digits", "scale = x2\n", [](Config& c) { c.scale = 0; }},
        {"negative", "scale = -5\n", [](Config& c) { c.scale = -5; }},
        {"plus sign", "\t fullscreen\t= +1 \r\n", [](Config& c) { c.fullscreen = 1; }},
        {"capital key", "Scale = 2\n", [](Config&) {}},
        {"unknown key and no sign", "[video]\n# scale = 1\nfoo = 1\nscale 2\n\n", [](Config&) {}},
        {"equals in the value", "game_dir = C:\\games\\a=b \n",
         [](Config& c) { std::strcpy(c.game_dir, "C:\\games\\a=b"); }},
        {"last one counts", "scale = 1\nscale = 4\n", [](Config& c) { c.scale = 4; }},
        {"between quotes", "game_dir = \" C:\\a \" \r\n", [](Config& c) { std::strcpy(c.game_dir, " C:\\a "); }},
        {"empty quotes", "game_dir = \"\"\n", [](Config& c) { c.game_dir[0] = 0; }},
        {"a lone quote", "exe_path = \"\n", [](Config& c) { std::strcpy(c.exe_path, "\""); }},
        {"quotes not at both ends", "exe_path = \"a\" b\n", [](Config& c) { std::strcpy(c.exe_path, "\"a\" b"); }},
        {"a number between quotes", "scale = \"2\"\n", [](Config& c) { c.scale = 2; }},
        {"no final newline", "exe_path =  e.exe", [](Config& c) { std::strcpy(c.exe_path, "e.exe"); }},
        {"a long text whole", "exe_path = " + long_dir + "\n", [](Config& c) { std::memset(c.exe_path, 'd', 600); }},
        {"blanks around a key beyond its length", std::string(40, ' ') + "scale" + std::string(40, '\t') + "= 2\n",
         [](Config& c) { c.scale = 2; }},
        {"a key longer than any", std::string(40, 'x') + "scale = 2\n", [](Config&) {}},
        {"a NUL ends the line's text", std::string("scale\0= 2\nfullscreen = 1\0x\n", 27),
         [](Config& c) { c.fullscreen = 1; }},
        {"every number key",
         "scale=1\naspect_4_3=2\nfullscreen=3\nsfx_mode=4\nautofire=5\ninfinite_shields=6\nlanguage=7\n"
         "music_type=8\nvolume_master=9\nvolume_music=10\nvolume_sfx=11\nvolume_voice=12\n",
         [](Config& c) {
             int32_t* f[] = {&c.scale,         &c.aspect_4_3,       &c.fullscreen, &c.sfx_mode,
                             &c.autofire,      &c.infinite_shields, &c.language,   &c.music_type,
                             &c.volume_master, &c.volume_music,     &c.volume_sfx, &c.volume_voice};
             for (int i = 0; i < 12; ++i) *f[i] = i + 1;
         }},
    };
    for (const auto& k : cases) {
        Config expected = defaults();
        k.edit(expected);
        EXPECT_TRUE(same(load(k.text), expected)) << k.what;
    }
}

// Lines are read whole at any length, and a save writes what the next load
// reads back: names up to the longest the program can use (1,023
// characters), whatever the length of their lines.
TEST_F(Settings, LongLinesAreReadWholeAndSavedAsRead) {
    const std::string tail = std::string(500, 'e');
    const struct {
        std::string what, text;
        std::string game_dir, exe_path;  // empty: the default
        int32_t music_type;
    } cases[] = {
        {"600-character line", "game_dir = " + std::string(589, 'g') + "\n", std::string(589, 'g'), "", 0},
        {"a key in a long value stays text", "exe_path = " + tail + "music_type = 1\n", "", tail + "music_type = 1", 0},
        {"502 characters without blanks", "game_dir=" + std::string(502, 'a'), std::string(502, 'a'), "", 0},
        {"the longest name and blanks past it",
         "game_dir = " + std::string(1023, 'g') + std::string(3000, ' ') + "\r\n", std::string(1023, 'g'), "", 0},
        {"the longest names",
         "exe_path = " + std::string(1023, 'e') + "\nmusic_type = 1\ngame_dir = " + std::string(1023, 'g'),
         std::string(1023, 'g'), std::string(1023, 'e'), 1},
    };
    for (size_t n = 501; n <= 511; ++n) {
        Config expected = defaults();
        std::memset(expected.game_dir, 'g', n);
        std::memset(expected.exe_path, 'e', n);
        ASSERT_EQ(config_save(&expected), 0) << n;
        Config back;
        ASSERT_EQ(config_load(&back), 0);
        EXPECT_TRUE(same(back, expected)) << n << " characters";
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Config expected = defaults();
        if (!c.game_dir.empty()) std::strcpy(expected.game_dir, c.game_dir.c_str());
        if (!c.exe_path.empty()) std::strcpy(expected.exe_path, c.exe_path.c_str());
        expected.music_type = c.music_type;
        const Config first = load(c.text);
        EXPECT_TRUE(same(first, expected));
        ASSERT_EQ(config_save(&first), 0);
        Config back;
        ASSERT_EQ(config_load(&back), 0);
        EXPECT_TRUE(same(back, expected));
    }
}

// Whatever a name holds, the next load reads back what a save wrote: a name
// that begins or ends with a blank or a double quote is written between
// quotes. A name with a line break cannot be held by a line of the file:
// the save writes nothing and says why in one line, once after each load.
TEST_F(Settings, EveryNameSavedReadsBackOrIsRefused) {
    const struct {
        std::string name;
        std::string line;  // as written, when it is not the name itself
    } kept[] = {
        {"/tmp/g ", "\"/tmp/g \""},
        {" /tmp/g", "\" /tmp/g\""},
        {"\t/g\t", "\"\t/g\t\""},
        {"a\tb c", ""},
        {"\"/g", "\"\"/g\""},
        {"/g\"", "\"/g\"\""},
        {"a\"b", ""},
        {"\"", "\"\"\""},
        {"\"\"", "\"\"\"\""},
        {" ", "\" \""},
        {"", ""},
        {"a = b", ""},
        {"# x", ""},
        {"\f\v", ""},
        {std::string(1022, 'g') + " ", ""},
        {"\"" + std::string(1022, 'q'), ""},
        {"\t" + std::string(1021, 'q') + "\t", ""},
    };
    for (const auto& k : kept) {
        for (const bool game : {true, false}) {
            SCOPED_TRACE((game ? "game_dir [" : "exe_path [") + k.name.substr(0, 40) + "]");
            Config c = defaults();
            std::strcpy(game ? c.game_dir : c.exe_path, k.name.c_str());
            c.scale = 2;
            testing::internal::CaptureStderr();
            ASSERT_EQ(config_save(&c), 0);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            const std::vector<std::string> lines = [] {
                std::vector<std::string> v;
                std::istringstream in(read_file("vaktolbrin.ini"));
                for (std::string l; std::getline(in, l);) v.push_back(l);
                return v;
            }();
            ASSERT_EQ(lines.size(), 25u);
            if (k.name.size() < 100) {
                EXPECT_EQ(lines[game ? 3 : 4],
                          (game ? "game_dir = " : "exe_path = ") + (k.line.empty() ? k.name : k.line));
            }
            Config back;
            ASSERT_EQ(config_load(&back), 0);
            EXPECT_TRUE(same(back, c));
        }
    }

    const std::string old = read_file("vaktolbrin.ini");
    const char* refused[] = {"a\nb", "a\rb", "/g\n", "\r", "\r\n/g"};
    for (const char* name : refused) {
        for (const bool game : {true, false}) {
            SCOPED_TRACE(std::string(game ? "game_dir " : "exe_path ") + (name[0] == '\r' ? "CR first" : name));
            Config c;
            ASSERT_EQ(config_load(&c), 0);
            std::strcpy(game ? c.game_dir : c.exe_path, name);
            c.scale = 4;
            expect_refused_once(c, game, " holds a line break", old);
        }
    }
    // Both names refused: each reason once, one line a save.
    Config c;
    ASSERT_EQ(config_load(&c), 0);
    std::strcpy(c.game_dir, "a\nb");
    std::memset(c.exe_path, 'e', CONFIG_PATH_MAX + 1);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(config_save(&c), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "settings: vaktolbrin.ini not saved: the game folder's name holds a line break\n"
              "settings: vaktolbrin.ini not saved: the executable's path is too long (more than 1,023 bytes)\n");
    EXPECT_EQ(read_file("vaktolbrin.ini"), old);
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator{}), 1);  // no temporary left
}

// A save that fails names the file and the reason in one line (once while
// it goes on failing) and leaves the old file as it was: a folder the
// program may not write in (the child that saves runs as an unprivileged
// user when the test runs as root, for whom every folder is writable), and
// a file that cannot grow to its length (the file size limit, caught when
// the file is closed). The reasons are the C library's own texts.
TEST_F(Settings, AFailedSaveSaysWhyAndKeepsTheOldFile) {
    const struct {
        const char* what;
        mode_t folder_mode, file_mode;
        rlim_t size_limit;
        bool as_root;  // the child keeps the test's user
        int error;
    } cases[] = {
        {"read-only folder", 0555, 0666, RLIM_INFINITY, false, EACCES},
        {"file size limit", 0777, 0666, 100, false, EFBIG},
        // A file without a write bit is read-only for root too.
        {"read-only file", 0777, 0444, RLIM_INFINITY, true, EACCES},
    };
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string folder = dir.file(std::to_string(k.error) + (k.as_root ? "r" : ""));
        fs::create_directory(folder);
        const std::string old = "# by hand\nscale = 2\n";
        std::ofstream(folder + "/vaktolbrin.ini") << old;
        // The player may write the file itself unless its mode says not:
        // only the folder or the disk refuses the save.
        chmod((folder + "/vaktolbrin.ini").c_str(), k.file_mode);
        chmod(folder.c_str(), k.folder_mode);
        // The child's stderr, opened before it becomes the player.
        const std::string err = folder + ".err";
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const int status = run_as(k.as_root ? test_user() : a_player(), [&] {
            if (dup2(fd, 2) < 0 || chdir(folder.c_str()) != 0) return 2;
            ignore_write_signals();  // as the program does from its start
            const rlimit limit{k.size_limit, k.size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 4;
            Config c;
            if (config_load(&c) != 0 || c.scale != 2) return 5;
            c.scale = 4;
            const bool failed = config_save(&c) == -1 && config_save(&c) == -1;
            return failed ? 0 : 1;
        });
        close(fd);
        chmod(folder.c_str(), 0755);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(read_file(err),
                  std::string("settings: cannot save vaktolbrin.ini: ") + std::strerror(k.error) + "\n");
        EXPECT_EQ(read_file(folder + "/vaktolbrin.ini"), old);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 1);  // no temporary left
    }
}

// A name longer than the program can use is never kept cut: the record
// holds one character past the limit, which marks it as too long, and a
// save writes nothing, so the file keeps the whole name.
// The save says so in one line, once however often it is asked.
TEST_F(Settings, NamesTooLongToUseAreMarkedAndNeverSavedCut) {
    for (const size_t n : {size_t(1024), size_t(5000)}) {
        for (const char* key : {"game_dir", "exe_path"}) {
            for (const char* quote : {"", "\""}) {
                SCOPED_TRACE(std::string(key) + " of " + std::to_string(n) + (*quote ? " between quotes" : ""));
                const std::string text =
                    std::string(key) + " = " + quote + std::string(n, 'n') + quote + "\nscale = 2\n";
                Config c = load(text);
                const bool game = std::strcmp(key, "game_dir") == 0;
                const char* name = game ? c.game_dir : c.exe_path;
                EXPECT_EQ(std::string(name), std::string(CONFIG_PATH_MAX + 1, 'n'));
                EXPECT_TRUE(config_name_too_long(name));
                EXPECT_EQ(c.scale, 2);
                c.scale = 4;
                expect_refused_once(c, game, " is too long (more than 1,023 bytes)", text);
            }
        }
    }
    Config c = defaults();
    EXPECT_FALSE(config_name_too_long(c.game_dir));
    std::memset(c.game_dir, 'n', CONFIG_PATH_MAX);
    EXPECT_FALSE(config_name_too_long(c.game_dir));
}

// Something that is not a regular file in the settings file's place counts
// as a file that does not read: the defaults, without waiting on a FIFO
// for a writer (a deadline catches a wait). A save never replaces it, and
// it stays the settings file when APPDATA is set.
TEST_F(Settings, ANonRegularFileGivesTheDefaultsAndIsNotReplaced) {
    const fs::path appdata = fs::absolute("appdata");
    fs::create_directory(appdata);
    setenv("APPDATA", appdata.c_str(), 1);
    const struct {
        const char* what;
        void (*make)();
        bool (*still)();
    } cases[] = {
        {"FIFO", [] { ASSERT_EQ(mkfifo("vaktolbrin.ini", 0644), 0); }, [] { return fs::is_fifo("vaktolbrin.ini"); }},
        {"device", [] { fs::create_symlink("/dev/null", "vaktolbrin.ini"); },
         [] { return fs::is_symlink("vaktolbrin.ini"); }},
        {"folder", [] { fs::create_directory("vaktolbrin.ini"); }, [] { return fs::is_directory("vaktolbrin.ini"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("vaktolbrin.ini");
        c.make();
        char path[512];
        config_path(path, sizeof path);
        EXPECT_STREQ(path, "vaktolbrin.ini");
        Config loaded;
        std::memset(&loaded, 0xAB, sizeof loaded);
        {
            const FifoDeadline deadline({"vaktolbrin.ini"}, "the load and the save to pass the settings file by");
            EXPECT_EQ(config_load(&loaded), -1);
            EXPECT_TRUE(same(loaded, defaults()));
            EXPECT_EQ(config_save(&loaded), -1);
        }
        EXPECT_TRUE(c.still());
    }
    EXPECT_TRUE(fs::is_empty(appdata));
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator{}), 2);  // no temporary left
}

// When a link or a file that is not trusted was put in the settings file's
// place: before the load, or after it.
enum When { BEFORE_THE_LOAD, AFTER_THE_LOAD };

// What a load and two saves after it gave when the settings file was not
// trusted for `reason`: put there before the load, the load's line and the
// defaults; put there after it, the first save's line. Nothing saved.
void expect_refused(When when, int load, const Config& loaded, const int saves[2], const std::string& err,
                    const std::string& reason) {
    EXPECT_EQ(saves[0], -1);
    EXPECT_EQ(saves[1], -1);
    if (when == BEFORE_THE_LOAD) {
        EXPECT_EQ(load, -1);
        EXPECT_TRUE(same(loaded, defaults()));
        EXPECT_EQ(err, "settings: vaktolbrin.ini neither read nor saved: " + reason);
    } else {
        EXPECT_EQ(load, 0);
        EXPECT_EQ(err, "settings: cannot save vaktolbrin.ini: " + reason);
    }
}

// A link in the settings file's place that another user may have put there
// (here in a working folder that everyone may write) is not followed: one
// line when the file is loaded, the defaults, no save, and nothing read,
// written or made through it, also where the link leads nowhere; the file
// stays here even with APPDATA set. A link planted after the load refuses
// the save with its line. The player's own link is followed. Links of
// another user are made as root (lchown).
TEST_F(Settings, ALinkAnotherUserMayHavePutThereIsNeitherReadNorSaved) {
    SKIP_UNLESS_ROOT("links owned by other users are made with lchown");
    ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
    fs::create_directory("appdata");
    setenv("APPDATA", fs::absolute("appdata").c_str(), 1);
    fs::create_directory("targets");
    const std::string target = fs::absolute("targets/settings").string(), text = "# by hand\nscale = 2\n";
    const std::string reason = "a symbolic link that another user may have put there is not followed\n";
    const struct {
        const char* what;
        uid_t owner;
        bool target_there;
        When when;
    } cases[] = {
        {"another's link", OTHER_USER.uid, true, BEFORE_THE_LOAD},
        {"another's link that leads nowhere", OTHER_USER.uid, false, BEFORE_THE_LOAD},
        {"another's link planted after the load", OTHER_USER.uid, true, AFTER_THE_LOAD},
        {"the player's own link", 0, true, BEFORE_THE_LOAD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool followed = c.owner == geteuid();
        fs::remove("vaktolbrin.ini");
        fs::remove(target);
        if (c.target_there) {
            std::ofstream(target) << text;
            ASSERT_EQ(chmod(target.c_str(), 0600), 0);
        }
        const auto plant = [&] {
            fs::create_symlink(target, "vaktolbrin.ini");
            ASSERT_EQ(lchown("vaktolbrin.ini", c.owner, c.owner), 0);
        };
        if (c.when == BEFORE_THE_LOAD)
            plant();
        else
            write_ini(text);
        testing::internal::CaptureStderr();
        Config loaded;
        const int load = config_load(&loaded);
        if (c.when == AFTER_THE_LOAD) {
            fs::remove("vaktolbrin.ini");
            plant();
        }
        Config changed = loaded;
        changed.volume_sfx = 40;
        const int saves[2] = {config_save(&changed), config_save(&changed)};
        char path[512];
        config_path(path, sizeof path);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_STREQ(path, "vaktolbrin.ini");
        EXPECT_TRUE(fs::is_symlink("vaktolbrin.ini"));
        EXPECT_EQ(fs::is_regular_file(target), c.target_there);
        if (followed) {
            EXPECT_EQ(load, 0);
            EXPECT_EQ(loaded.scale, 2);
            EXPECT_EQ(saves[0], 0);
            const std::string saved = read_file(target);
            EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 25);
            EXPECT_EQ(err, "");
            continue;
        }
        expect_refused(c.when, load, loaded, saves, err, reason);
        if (c.target_there) {
            EXPECT_EQ(read_file(target), text);
        }
        EXPECT_TRUE(fs::is_empty("appdata"));
        EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator{}), 3) << "nothing beside";
        EXPECT_EQ(std::distance(fs::directory_iterator("targets"), fs::directory_iterator{}), c.target_there ? 1 : 0);
    }
}

// The settings file itself, in a working folder that others may write, is
// read and saved only when it belongs to the player or to the folder's
// owner: another user's file there is neither read nor saved, and is told
// in one line (the defaults apply, nothing is made in APPDATA instead); one
// put there after the load refuses the save with its line. A file that
// another user owns in a folder that only its owner writes is used, and
// root's save keeps its owner. Files of another user are made as root
// (chown).
TEST_F(Settings, AFileAnotherUserMayHavePutThereIsNeitherReadNorSaved) {
    SKIP_UNLESS_ROOT("files of other users are made with chown");
    constexpr uid_t OTHER = 65534;
    fs::create_directory("appdata");
    setenv("APPDATA", fs::absolute("appdata").c_str(), 1);
    const std::string text = "# by hand\nscale = 2\n";
    const std::string reason = "a file that another user may have put there is not used\n";
    const struct {
        const char* what;
        mode_t folder_mode;
        uid_t folder_owner, file_owner;
        When when;
        bool used;
    } cases[] = {
        {"1777, another's file", 01777, 0, OTHER, BEFORE_THE_LOAD, false},
        {"2775, another's file", 02775, 0, OTHER, BEFORE_THE_LOAD, false},
        {"1777, another's file put there after the load", 01777, 0, OTHER, AFTER_THE_LOAD, false},
        {"1777, the player's own file", 01777, 0, 0, BEFORE_THE_LOAD, true},
        {"1777 of another, that user's file", 01777, OTHER, OTHER, BEFORE_THE_LOAD, true},
        {"0755 of another, that user's file", 0755, OTHER, OTHER, BEFORE_THE_LOAD, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(chown(dir.path().c_str(), c.folder_owner, OTHER), 0);
        ASSERT_EQ(chmod(dir.path().c_str(), c.folder_mode), 0);
        const auto plant = [&] {
            fs::remove("vaktolbrin.ini");
            write_ini(text);
            ASSERT_EQ(chown("vaktolbrin.ini", c.file_owner, c.file_owner), 0);
            ASSERT_EQ(chmod("vaktolbrin.ini", 0644), 0);
        };
        if (c.when == BEFORE_THE_LOAD) {
            plant();
        } else {
            write_ini(text);
            ASSERT_EQ(chown("vaktolbrin.ini", 0, 0), 0);
        }
        testing::internal::CaptureStderr();
        Config loaded;
        const int load = config_load(&loaded);
        if (c.when == AFTER_THE_LOAD) plant();
        Config changed = loaded;
        changed.volume_sfx = 40;
        const int saves[2] = {config_save(&changed), config_save(&changed)};
        const std::string err = testing::internal::GetCapturedStderr();
        struct stat st;
        ASSERT_EQ(stat("vaktolbrin.ini", &st), 0);
        EXPECT_EQ(st.st_uid, c.file_owner) << "the owner kept";
        EXPECT_TRUE(fs::is_empty("appdata"));
        EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator{}), 2) << "nothing beside";
        if (c.used) {
            EXPECT_EQ(load, 0);
            EXPECT_EQ(loaded.scale, 2);
            EXPECT_EQ(saves[0], 0);
            const std::string saved = read_file("vaktolbrin.ini");
            EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 25);
            EXPECT_EQ(err, "");
            continue;
        }
        expect_refused(c.when, load, loaded, saves, err, reason);
        EXPECT_EQ(read_file("vaktolbrin.ini"), text);
    }
}

// Root's save of the player's settings file keeps its owner, group and
// permission bits, so that the player's own next save is not refused.
TEST_F(Settings, RootsSaveOfThePlayersFileKeepsItsOwnerAndThePlayersNextSaveWorks) {
    SKIP_UNLESS_ROOT("a second user (65534) owns the file that root saves");
    static constexpr uid_t PLAYER = 65534;
    ASSERT_EQ(chown(dir.path().c_str(), PLAYER, PLAYER), 0);  // the player's working folder
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    write_ini("scale = 2\n");
    ASSERT_EQ(chown("vaktolbrin.ini", PLAYER, PLAYER), 0);
    ASSERT_EQ(chmod("vaktolbrin.ini", 0640), 0);
    const auto expect_the_players = [] {
        struct stat st;
        ASSERT_EQ(stat("vaktolbrin.ini", &st), 0);
        EXPECT_EQ(st.st_uid, PLAYER);
        EXPECT_EQ(st.st_gid, PLAYER);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    };
    Config c;
    ASSERT_EQ(config_load(&c), 0);
    c.scale = 4;
    EXPECT_EQ(config_save(&c), 0);
    expect_the_players();

    testing::internal::CaptureStderr();
    const int saved = run_as(User{PLAYER, PLAYER}, [] {
        Config mine;
        if (config_load(&mine) != 0 || mine.scale != 4) return 4;
        mine.scale = 5;
        return config_save(&mine) == 0 ? 0 : 1;
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(saved, 0);
    Config back;
    EXPECT_EQ(config_load(&back), 0);
    EXPECT_EQ(back.scale, 5) << "the player's save";
    expect_the_players();
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator{}), 1) << "nothing beside";
}

TEST_F(Settings, WhereTheFileLives) {
    char path[512];
    config_path(path, sizeof path);  // creates an empty file in a writable folder
    EXPECT_STREQ(path, "vaktolbrin.ini");
    EXPECT_TRUE(fs::exists("vaktolbrin.ini"));
    Config c;
    EXPECT_EQ(config_load(&c), 0);
    EXPECT_TRUE(same(c, defaults()));

    // A current folder where nothing can be created (it is gone): the
    // APPDATA folder, when set, takes the file.
    fs::create_directory("gone");
    fs::create_directory("appdata");
    const fs::path appdata = fs::absolute("appdata");
    const fs::path gone = fs::absolute("gone");
    fs::current_path(gone);
    fs::remove(gone);
    EXPECT_EQ(config_load(&c), -1);
    EXPECT_TRUE(same(c, defaults()));
    config_path(path, sizeof path);
    EXPECT_STREQ(path, "vaktolbrin.ini");
    EXPECT_EQ(config_save(&c), -1);  // no APPDATA: nowhere to write
    setenv("APPDATA", appdata.c_str(), 1);
    config_path(path, sizeof path);
    EXPECT_EQ(std::string(path), appdata.string() + "/VakTolbrin/vaktolbrin.ini");
    EXPECT_TRUE(fs::is_directory(appdata / "VakTolbrin"));
    EXPECT_EQ(config_load(&c), -1);  // the folder exists, the file not yet
    c.scale = 4;
    EXPECT_EQ(config_save(&c), 0);
    Config back;
    EXPECT_EQ(config_load(&back), 0);
    EXPECT_EQ(back.scale, 4);
}

TEST_F(Settings, SavingReplacesTheFileWhole) {
    write_ini(std::string(5000, '#'));
    Config c = defaults();
    ASSERT_EQ(config_save(&c), 0);
    const std::string text = read_file("vaktolbrin.ini");
    EXPECT_EQ(text.substr(0, 35), "# Vak Tolbrin Recomp Configuration\n");
    EXPECT_LT(text.size(), 400u);
}

}  // namespace

namespace {

// The settings file reaches the disk before it replaces the old one, and
// the rename reaches it too: traced with strace, the temporary file is
// synced before the rename (made through the folder's handle) and the
// folder after it. The test runs its own
// program again under strace with a probe switch.
TEST(SettingsOnDisk, TheFileIsSyncedBeforeTheRenameAndTheFolderAfter) {
    if (const char* probe = std::getenv("VAK_SYNC_PROBE_DIR")) {
        ASSERT_EQ(chdir(probe), 0);
        Config c;
        config_defaults(&c);
        EXPECT_EQ(config_save(&c), 0);
        return;
    }
    if (run_command("command -v strace").empty()) GTEST_SKIP() << "strace is not installed (Debian package strace)";
    TempDir dir;
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string log = dir.file("trace.txt");
    run_command("env -u APPDATA VAK_SYNC_PROBE_DIR=" + dir.path() +
                " strace -f -y -e trace=fsync,rename,renameat,renameat2 -o " + log + " " + self +
                " --gtest_filter=SettingsOnDisk.* >/dev/null 2>&1");
    std::ifstream in(log);
    std::string line;
    int file_synced = -1, renamed = -1, folder_synced = -1;
    std::string rename_line;
    for (int n = 0; std::getline(in, line); ++n) {
        if (line.find("fsync(") != std::string::npos && line.find("vaktolbrin.ini.") != std::string::npos &&
            line.find(".tmp>") != std::string::npos && line.find("= 0") != std::string::npos)
            file_synced = n;
        else if (line.find("rename") != std::string::npos && line.find("\"vaktolbrin.ini.") != std::string::npos &&
                 line.find("= 0") != std::string::npos)
            renamed = n, rename_line = line;
        else if (line.find("fsync(") != std::string::npos && line.find("<" + dir.path() + ">") != std::string::npos)
            folder_synced = n;
    }
    EXPECT_GE(file_synced, 0);
    EXPECT_GT(renamed, file_synced);
    EXPECT_GT(folder_synced, renamed);
    // The rename goes through the handle of the folder, held since the open:
    // renameat(3</dir>, "vaktolbrin.ini.k3J9xQ.tmp", 3</dir>, "vaktolbrin.ini").
    const std::string held = "<" + dir.path() + ">, \"vaktolbrin.ini";
    EXPECT_NE(rename_line.find("renameat("), std::string::npos) << rename_line;
    EXPECT_NE(rename_line.find(held), rename_line.rfind(held)) << rename_line;
}

}  // namespace
