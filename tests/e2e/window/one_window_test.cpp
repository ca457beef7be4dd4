// Each window the program shows is made once, for the renderer that draws
// into it: on the test's own X server the launcher, the game, and the
// launcher's START into the game each map one titled window per start,
// and no window of its size is made beside it. The software renderer still
// draws the picture where it is asked for, or where OpenGL cannot make a
// context (a stand-in OpenGL library that SDL loads in place of the
// system's). What the windows show is read from the X server: the
// launcher's frame, and the game's opening pictures as a headless run of
// the same folder saves them.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/host/video_out.h"
#include "support/e2e.h"
#include "support/machine.h"
#include "support/processes.h"
#include "support/waits.h"
#include "support/x_client.h"
#include "support/xvfb.h"

using namespace e2e;

namespace {

const std::string GAME = VAK_BUILD_DIR "/vaktolbrin";

// The game's window at its default scale, 3, in 4:3: each of the picture's
// 320 x 200 pixels is 3 wide and 3.6 tall.
constexpr int GAME_W = 960, GAME_H = 720;

// Whether the window shows `shot`, compared in the middle of each of the
// picture's pixels (where no rounding of the scaling can fall).
bool shows(const WindowPicture& p, const Image& shot) {
    if (p.w != GAME_W || p.h != GAME_H) return false;
    for (int y = 0; y < 200; ++y) {
        const int wy = int((y + 0.5) * GAME_H / 200);
        for (int x = 0; x < 320; ++x) {
            const size_t at = (size_t(wy) * GAME_W + size_t(x) * 3 + 1) * 3;
            if (p.rgb.compare(at, 3, shot.rgb, (size_t(y) * 320 + size_t(x)) * 3, 3) != 0) return false;
        }
    }
    return true;
}

TEST(OneWindow, EachStartMapsOneWindowMadeForItsRenderer) {
    ASSERT_TRUE(std::filesystem::exists(GAME));
    if (!have_tool("Xvfb")) GTEST_SKIP() << "Xvfb missing";
    TempDir dir;
    ASSERT_TRUE(make_folder(dir.file("game")));

    // The opening's two title pictures, each still for seconds: the first
    // from 2 s to 7.5 s of game time, the second from 8.5 s to 12.5 s.
    const Outcome headless =
        run_game(dir.path(), {"--game", "game", "--headless", "--seconds", "11", "--shots", "5:a.ppm,10:b.ppm"});
    ASSERT_EQ(headless.status, 0) << headless.err;
    const Image first = read_ppm(dir.file("a.ppm")), second = read_ppm(dir.file("b.ppm"));
    ASSERT_TRUE(first.ok() && second.ok());
    const Showing opening = {"a title picture of the opening",
                             [&](const WindowPicture& p) { return shows(p, first) || shows(p, second); }};

    const std::string without_contexts = GL_WITHOUT_CONTEXTS;
    const struct {
        const char* what;
        std::vector<std::string> args;
        Variables env;
        bool launcher, game;  // the windows it shows, in this order
    } cases[] = {
        {"the launcher", {"--game", "game"}, {}, true, false},
        {"the game", {"--game", "game", "--no-launcher"}, {}, false, true},
        {"the launcher's START into the game", {"--game", "game"}, {}, true, true},
        {"the game, the software renderer named",
         {"--game", "game", "--no-launcher"},
         {{"SDL_RENDER_DRIVER", "software"}},
         false,
         true},
        {"the game, OpenGL without contexts",
         {"--game", "game", "--no-launcher"},
         {{"SDL_OPENGL_LIBRARY", without_contexts}},
         false,
         true},
        {"the launcher, OpenGL without contexts",
         {"--game", "game"},
         {{"SDL_OPENGL_LIBRARY", without_contexts}},
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Xvfb x;
        ASSERT_FALSE(x.display().empty()) << x.failure();
        XClient xc(x.display());
        xc.watch_top_level();
        Variables env = {{"DISPLAY", x.display()},     {"SDL_VIDEODRIVER", "x11"},
                         {"SDL_AUDIODRIVER", "dummy"}, {"APPDATA", ""},
                         {"VAK_DEFAULT_GAME", ""},     {"SDL_RENDER_DRIVER", ""},
                         {"SDL_OPENGL_LIBRARY", ""},   {"SDL_FRAMEBUFFER_ACCELERATION", ""}};
        env.insert(env.end(), c.env.begin(), c.env.end());
        std::filesystem::remove(dir.file("vaktolbrin.ini"));
        std::vector<std::string> argv = {GAME};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const pid_t pid = spawn_process(argv, dir.path(), env, "/dev/null", dir.file("err.txt"));

        std::vector<uint32_t> shown;
        if (c.launcher) shown.push_back(xc.window_titled(LAUNCHER_TITLE, LAUNCHER_DRAWN));
        if (c.launcher && c.game && shown.back()) {
            EXPECT_TRUE(send_key(x.display(), "Return"));  // START
        }
        if (c.game && (shown.empty() || shown.back())) shown.push_back(xc.window_titled(WINDOW_TITLE, opening));
        const std::vector<TopLevelEvent> events = xc.top_level_events();
        kill(pid, SIGTERM);
        EXPECT_EQ(0, end_of(pid, HANG_S, "the run")) << read_file(dir.file("err.txt"));
        EXPECT_EQ("", read_file(dir.file("err.txt")));
        if (std::count(shown.begin(), shown.end(), 0u) > 0) continue;  // the lookup failed, and said why

        // Only the windows found were ever mapped, each once; none was
        // made again at its size.
        std::vector<uint32_t> mapped;
        for (const TopLevelEvent& e : events)
            if (e.kind == TopLevelEvent::MAPPED) mapped.push_back(e.window);
        EXPECT_EQ(mapped, shown);
        for (uint32_t w : shown) {
            const auto made = std::find_if(events.begin(), events.end(), [&](const TopLevelEvent& e) {
                return e.kind == TopLevelEvent::CREATED && e.window == w;
            });
            if (made == events.end()) {
                ADD_FAILURE() << "no window " << w << " was made";
                continue;
            }
            EXPECT_EQ(1, std::count_if(events.begin(), events.end(),
                                       [&](const TopLevelEvent& e) {
                                           return e.kind == TopLevelEvent::CREATED && e.w == made->w && e.h == made->h;
                                       }))
                << made->w << " x " << made->h;
        }
    }
}

}  // namespace
