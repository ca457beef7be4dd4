// A windowed run with no display to show its window on: SDL would draw
// into memory unseen and the run would never end (the launcher) or end as
// if it had been played. It ends at once, says why in one line, and fails;
// a driver without a screen that the user names is used as asked, and
// headless runs need no display at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/machine.h"

using namespace e2e;

namespace {

TEST(NoDisplay, WindowedRunsFailAtOnceUnlessTheDriverIsNamed) {
    TempDir dir;
    ASSERT_TRUE(make_folder(dir.file("game")));
    std::filesystem::create_directory(dir.file("runtime"));
    // Nothing to reach: no X server, no Wayland, no driver asked for. The
    // runtime folder only keeps the Wayland client from complaining that
    // it has none.
    const Environment no_display = {
        {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"XDG_RUNTIME_DIR", dir.file("runtime")}, {"SDL_VIDEODRIVER", ""}};
    Environment dummy_named = no_display, x11_named = no_display;
    dummy_named.back().second = "dummy";
    x11_named.back().second = "x11";
    const std::string why = "no display: cannot open a window (run with --headless, or set SDL_VIDEODRIVER)\n";
    const struct {
        const char* what;
        std::vector<std::string> args;
        const Environment& env;
        int status;
        std::string err;  // the whole of stderr; empty: no word of a display
    } cases[] = {
        {"the launcher", {"--game", "game"}, no_display, 1, "launcher: " + why},
        {"the game window", {"--game", "game", "--no-launcher", "--seconds", "3"}, no_display, 1, "video: " + why},
        {"the game window, dummy named", {"--game", "game", "--no-launcher", "--seconds", "1"}, dummy_named, 0, ""},
        {"headless", headless_args("game", 1), no_display, 0, ""},
        // The driver asked for has no display to reach: the window cannot
        // be opened, which fails the launcher as it fails the game.
        {"the launcher, x11 named", {"--game", "game"}, x11_named, 1, "launcher: SDL_Init failed: "},
        {"the game window, x11 named",
         {"--game", "game", "--no-launcher", "--seconds", "1"},
         x11_named,
         1,
         "SDL_Init: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = run_game(dir.path(), c.args, 60, {c.env});
        EXPECT_EQ(o.signal, 0) << "the run did not end by itself";
        EXPECT_EQ(o.status, c.status) << o.err;
        if (c.err.empty())
            EXPECT_EQ(count_of(o.err, "display"), 0u) << o.err;
        else if (c.err.back() == '\n')
            EXPECT_EQ(o.err, c.err);
        else
            EXPECT_EQ(o.err.rfind(c.err, 0), 0u) << o.err;
    }
}

}  // namespace
