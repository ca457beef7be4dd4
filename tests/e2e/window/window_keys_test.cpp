// Keys through the window's events in a windowed run (SDL's dummy video
// driver, the real clock). On a busy machine a key's press and release can
// come in one batch of events; the title menu looks at the keys once a
// frame, the arrows while it draws and Enter after its frame's wait, and
// still sees such a tap.
#include <gtest/gtest.h>

#include <string>

#include "image/game_data.h"
#include "support/routes.h"

using namespace e2e;
using namespace routes;

namespace {

// The menu has flipped its page since it last drew one (it has read the
// arrows of this frame), its frame latch is shut and its timer opens it
// again no sooner than two ticks from now: a tap now comes while the menu
// waits for its next frame.
Condition menu_waits_for_its_frame() {
    return [] {
        return called_since("f_04A4_1107", "f_04A4_1121") && far8(gd::fd::frame_latch) != 0 &&
               dg16(gd::dg::frame_tick_count) + 2 < dg16(gd::dg::frame_ticks);
    };
}

void burst_tap(Driver& d, int sdl) {
    d.window_key(sdl, true);
    d.window_key(sdl, false);
}

TEST(WindowKeys, TapsWhoseReleaseComesWithTheirPressMoveTheMenuCursorAndStartTheGame) {
    Folder f;
    ASSERT_TRUE(f.ok);
    const struct Tap {
        const char* name;
        int sdl;
        uint8_t cursor;  // after the tap: 0 START, 1 OPTION
    } taps[] = {{"down", key::DOWN, 1}, {"down_wraps", key::DOWN, 0}, {"up", key::UP, 1}, {"up_wraps", key::UP, 0}};
    Scenario s;
    to_title(s);
    for (const Tap& t : taps) {
        const int sdl = t.sdl;
        const uint8_t cursor = t.cursor;
        s.then(t.name, menu_waits_for_its_frame(), [sdl](Driver& d) { burst_tap(d, sdl); });
        // Left alone, the menu would go back to the logo screen after a
        // while: a tap it missed leaves the cursor there.
        s.then(
            std::string(t.name) + "_seen", [cursor] { return dg8(gd::dg::screen_state) == cursor; }, nullptr, 0, 20);
    }
    s.then("enter", menu_waits_for_its_frame(), [](Driver& d) { burst_tap(d, key::ENTER); });
    s.then(
        "first_stage", [] { return calls_of("f_0000_1604") > 0 && far8(gd::fd::play_state) == 1; },
        [](Driver& d) { d.finish(); }, 0, 20);
    const ScenarioOutcome o = run_scenario(f.tmp.path(), {"--game", f.game, "--no-launcher"}, s, 180);
    EXPECT_EQ(o.stuck, "") << "the title menu did not see the tap\n" << o.run.err;
    EXPECT_EQ(o.run.status, 0) << o.run.err;
}

}  // namespace
