// Files beside the game's own that the program opens, with a FIFO in
// their place: the settings file, an arranged track, the executable. None
// of them is waited on. The run goes on as without the file (the settings'
// defaults, the FM song, the built-in image), the FIFO stays a FIFO, and
// the game ends at its time limit; the launcher's folder check passes the
// track over as well.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/machine.h"

namespace {

bool is_fifo(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

TEST(NonRegularInputsEndToEnd, AreNeverWaitedOn) {
    const struct {
        const char* what;
        const char* fifo;  // below the run's folder
        std::vector<std::string> args;
        const char* settings;  // the settings file's text, unless it is the FIFO
    } cases[] = {
        {"the settings file", "vaktolbrin.ini", {"--headless", "--seconds", "3"}, nullptr},
        {"an arranged track",
         "game/enhanced_music/title.ogg",
         {"--headless", "--seconds", "25", "--keys", "20:ESC"},
         "music_type = 1\n"},
        {"the executable", "setup.exe", {"--headless", "--seconds", "3", "--exe", "setup.exe"}, nullptr},
        {"an arranged track, in the launcher's check",
         "game/enhanced_music/track_05.wav",
         {"--record-launcher", "frames"},
         "music_type = 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string game = dir.file("game");
        ASSERT_TRUE(e2e::make_folder(game));
        std::filesystem::create_directories(dir.file("game/enhanced_music"));
        std::filesystem::create_directories(dir.file("frames"));
        ASSERT_EQ(mkfifo(dir.file(c.fifo).c_str(), 0644), 0);
        if (c.settings) {
            ASSERT_TRUE(e2e::write_file(dir.file("vaktolbrin.ini"), c.settings));
        }
        std::vector<std::string> args{"--game", game};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The wall limit stands for "waited for good".
        const e2e::Outcome o = e2e::run_game(dir.path(), args, 120);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_TRUE(is_fifo(dir.file(c.fifo)));
    }
}

}  // namespace
