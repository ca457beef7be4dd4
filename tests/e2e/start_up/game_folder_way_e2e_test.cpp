// The way to the game folder as the whole program takes it, from each
// place that names the folder: a symbolic link on it that another user
// put in a folder that everyone may write ends the start-up with one line
// and status 1 before anything is read through it, and the launcher marks
// such a folder as one it cannot use; the player's own link there leads
// to the game.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_fixture.h"
#include "runtime/host/host_file.h"
#include "support/e2e.h"
#include "support/processes.h"
#include "support/users.h"
#include "support/waits.h"
#include "support/x_client.h"
#include "support/xvfb.h"

using namespace e2e;

namespace {

const std::string GAME = VAK_BUILD_DIR "/vaktolbrin";
const std::string NOT_FOLLOWED = "a symbolic link that another user may have put there is not followed";

// The launcher's status line (at (30, 136) of its screen) for a folder
// that is ready, and for one whose way holds a link it would not follow.
struct Status {
    const char* text;
    uint32_t colour;
};
constexpr Status READY{"Status: DOS Assets Verified & Ready", 0xFF55FF55};
constexpr Status REFUSED{"Folder refused: another user's link", 0xFFFFCC00};
constexpr Status TOO_LONG{"Cannot open folder: File name too long", 0xFFFFCC00};

// Where the status line of frame 40 of a launcher recording (the folder
// checked at frame 36) differs from `want`; "" when it shows it.
std::string recorded_status_differs(const std::string& frames, const Status& want) {
    const std::string ppm = read_file(frames + "/frame_000040.ppm");
    if (ppm.size() != 15 + 640 * 480 * 3) return "no frame 40";
    auto at = [&ppm](int x, int y) {
        const size_t i = 15 + (size_t(y) * 640 + size_t(x)) * 3;
        return 0xFF000000u | uint32_t(uint8_t(ppm[i])) << 16 | uint32_t(uint8_t(ppm[i + 1])) << 8 | uint8_t(ppm[i + 2]);
    };
    return text_differs(at, 30, 136, want.text, want.colour);
}

// The same in the launcher's window, which shows its screen doubled.
std::string window_status_differs(const WindowPicture& shot, const Status& want) {
    auto at = [&shot](int x, int y) {
        unsigned r = 0, g = 0, b = 0;
        std::sscanf(shot.at(2 * x, 2 * y).c_str(), "%u,%u,%u", &r, &g, &b);
        return 0xFF000000u | r << 16 | g << 8 | b;
    };
    return text_differs(at, 30, 136, want.text, want.colour);
}

// In a folder `pub` that everyone may write (1777, root's), the link
// `pub/vak` to a complete game folder is another user's or the player's
// own, and the game folder is named through it by --game (relative to the
// working folder), by VAK_DEFAULT_GAME (absolute) or by the settings
// file's game_dir (relative; only the launcher takes it). Another user's
// link ends the start-up with "game folder NAME: ..." and status 1, and
// nothing of the game runs; for --game and VAK_DEFAULT_GAME the
// launcher's recording marks the folder. For game_dir the launcher shows
// the folder that it checked: marked when the link is there when it
// starts (Esc then ends it), ready when it is the player's link; in a
// group's folder (2775) the other user replaces that link once the
// launcher has checked, and START ends with the line. The player's own
// link plays the folder. --game and VAK_DEFAULT_GAME are taken by root and
// by a player who is not root (whose own link it is, or a third user's).
TEST(GameFolderWay, ALinkAnotherUserPutOnTheWayEndsTheStartUpAndTheLauncherMarksIt) {
    SKIP_UNLESS_ROOT("other users (65534, 65533) plant the links and play");
    enum Source { GAME_OPTION, DEFAULT_GAME, SETTINGS };
    enum Link { OTHERS, OWN, OWN_THEN_OTHERS };  // the last: replaced once the launcher has checked
    const struct {
        const char* what;
        Source source;
        Link link;
        bool as_a_player;  // the game runs as a user who is not root
    } cases[] = {
        {"--game, another's link", GAME_OPTION, OTHERS, false},
        {"--game, the player's own link", GAME_OPTION, OWN, false},
        {"--game, another's link, a player who is not root", GAME_OPTION, OTHERS, true},
        {"--game, the own link of a player who is not root", GAME_OPTION, OWN, true},
        {"VAK_DEFAULT_GAME, another's link", DEFAULT_GAME, OTHERS, false},
        {"VAK_DEFAULT_GAME, the player's own link", DEFAULT_GAME, OWN, false},
        {"VAK_DEFAULT_GAME, another's link, a player who is not root", DEFAULT_GAME, OTHERS, true},
        {"VAK_DEFAULT_GAME, the own link of a player who is not root", DEFAULT_GAME, OWN, true},
        {"game_dir, another's link when the launcher starts", SETTINGS, OTHERS, false},
        {"game_dir, another's link once the launcher has checked", SETTINGS, OWN_THEN_OTHERS, false},
        {"game_dir, the player's own link", SETTINGS, OWN, false},
    };
    // A user who is neither root nor the player who is not root (OTHER_USER).
    constexpr User THIRD_USER{65533, 65533};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // the other user's way in
        ASSERT_TRUE(make_folder(dir.file("real")));
        const std::string pub = dir.file("pub"), link = pub + "/vak";
        ASSERT_EQ(mkdir(pub.c_str(), 0755), 0);
        ASSERT_EQ(chown(pub.c_str(), 0, OTHER_USER.gid), 0);
        ASSERT_EQ(chmod(pub.c_str(), c.link == OWN_THEN_OTHERS ? 02775 : 01777), 0);
        const User player = c.as_a_player ? a_player() : test_user();
        const User other = c.as_a_player ? THIRD_USER : OTHER_USER;
        ASSERT_TRUE(link_as(c.link == OTHERS ? other : player, "../real", link));
        const bool refused = c.link != OWN;
        const std::string named = c.source == DEFAULT_GAME ? link : "pub/vak";
        const std::string line = "game folder " + named + ": " + NOT_FOLLOWED + "\n";

        if (c.source != SETTINGS) {
            ChildSetup setup;
            setup.unprivileged = c.as_a_player;
            std::vector<std::string> args = {"--headless", "--seconds", "3"}, record = {"--record-launcher", "frames"};
            if (c.source == GAME_OPTION) {
                for (auto* a : {&args, &record}) a->insert(a->end(), {"--game", named});
            } else {
                setup.env = {{"VAK_DEFAULT_GAME", named}};
            }
            const Outcome run = run_game(dir.path(), args, 300, setup);
            EXPECT_EQ(run.status, refused ? 1 : 0) << "signal " << run.signal;
            EXPECT_EQ(run.err, refused ? line : "");
            std::filesystem::create_directory(dir.file("frames"));
            ASSERT_EQ(chown(dir.file("frames").c_str(), player.uid, player.gid), 0);
            const Outcome recording = run_game(dir.path(), record, 300, setup);
            EXPECT_EQ(recording.status, 0) << recording.err;
            EXPECT_EQ(recorded_status_differs(dir.file("frames"), refused ? REFUSED : READY), "");
            continue;
        }

        Xvfb x;
        ASSERT_FALSE(x.display().empty()) << x.failure();
        ASSERT_TRUE(write_file(dir.file("vaktolbrin.ini"), "game_dir = pub/vak\n"));
        const Variables env = {{"DISPLAY", x.display()},
                               {"SDL_VIDEODRIVER", "x11"},
                               {"SDL_AUDIODRIVER", "dummy"},
                               {"VAK_DEFAULT_GAME", ""}};
        const pid_t game = spawn_process({GAME, "--verbose", "--seconds", "3"}, dir.path(), env, dir.file("out.txt"),
                                         dir.file("err.txt"));
        XClient xc(x.display());
        const uint32_t window = xc.window_titled(LAUNCHER_TITLE, LAUNCHER_DRAWN);
        if (window) {
            EXPECT_EQ(window_status_differs(xc.picture(window), c.link == OTHERS ? REFUSED : READY), "");
            if (c.link == OWN_THEN_OTHERS) {
                EXPECT_TRUE(link_as(OTHER_USER, "../real", link));
            }
            EXPECT_TRUE(send_key(x.display(), c.link == OTHERS ? "Escape" : "Return"));
        }
        const int status = end_of(game, HANG_S, "the run from the launcher");
        const std::string err = read_file(dir.file("err.txt"));
        const bool played = err.find("loaded ") != std::string::npos;
        switch (c.link) {
        case OTHERS:
            EXPECT_EQ(status, 0) << err;
            EXPECT_FALSE(played) << err;
            EXPECT_EQ(err.find("game folder"), std::string::npos) << err;
            break;
        case OWN_THEN_OTHERS:
            EXPECT_EQ(status, 1) << err;
            EXPECT_FALSE(played) << err;
            EXPECT_NE(err.find(line), std::string::npos) << err;
            break;
        case OWN:
            EXPECT_EQ(status, 0) << err;
            EXPECT_TRUE(played) << err;
            break;
        }
    }
}

// A short link to a game folder whose real path is as long as the program
// holds, or a byte shorter: the way the link spells is held whole or not
// at all. The longer one ends the start-up with one line and status 1, and
// the launcher's recording shows the reason in full on its status line;
// the shorter one plays.
TEST(GameFolderWay, AFolderWhoseRealPathIsLongerThanTheProgramHoldsIsRefusedWithTheReason) {
    for (const size_t length : {HOST_PATH_MAX, HOST_PATH_MAX - 1}) {
        SCOPED_TRACE(std::to_string(length) + " bytes");
        TempDir dir;
        std::string real = dir.file("deep");
        while (real.size() + 1 + 200 + 1 + 20 < length) real += "/" + std::string(200, 'd');
        real += '/';
        real.append(length - real.size(), 'g');
        ASSERT_EQ(real.size(), length);
        std::filesystem::create_directories(real);
        ASSERT_TRUE(make_folder(real));
        std::filesystem::create_directory_symlink(real, dir.file("short"));
        const bool refused = length >= HOST_PATH_MAX;
        const Outcome run = run_game(dir.path(), {"--headless", "--seconds", "3", "--game", "short"});
        EXPECT_EQ(run.status, refused ? 1 : 0) << "signal " << run.signal;
        EXPECT_EQ(run.err, refused ? "game file short/vak.dat: File name too long\n" : "");
        std::filesystem::create_directory(dir.file("frames"));
        const Outcome recording = run_game(dir.path(), {"--record-launcher", "frames", "--game", "short"});
        EXPECT_EQ(recording.status, 0) << recording.err;
        EXPECT_EQ(recorded_status_differs(dir.file("frames"), refused ? TOO_LONG : READY), "");
    }
}

}  // namespace
