// Keys through the window's events in a windowed run (SDL's dummy video
// driver, the real clock). On a busy machine a key's press and release can
// come in one batch of events; the title menu looks at the keys once a
// frame, and still sees such a tap.
#include <gtest/gtest.h>

#include "image/game_data.h"
#include "support/routes.h"

using namespace e2e;
using namespace routes;

namespace {

TEST(WindowKeys, ATapWhoseReleaseComesWithItsPressStartsTheGame) {
    Folder f;
    ASSERT_TRUE(f.ok);
    Scenario s;
    to_title(s);
    s.then("tap", always(), [](Driver& d) {
        d.window_key(key::ENTER, true);
        d.window_key(key::ENTER, false);
    });
    // Left alone, the menu would go back to the logo screen after a while.
    s.then(
        "first_stage", [] { return calls_of("f_0000_1604") > 0 && far8(gd::fd::play_state) == 1; },
        [](Driver& d) { d.finish(); }, 0, 20);
    const ScenarioOutcome o = run_scenario(f.tmp.path(), {"--game", f.game, "--no-launcher"}, s, 180);
    EXPECT_EQ(o.stuck, "") << "the title menu did not see the tap of Enter\n" << o.run.err;
    EXPECT_EQ(o.run.status, 0) << o.run.err;
}

}  // namespace
