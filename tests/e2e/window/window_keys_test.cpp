// Keys through the window's events in a windowed run (SDL's dummy video
// driver, the real clock). On a busy machine a key's press and release can
// come in one batch of events; the title menu looks at the keys once a
// frame, and still sees such a tap.
#include <SDL.h>
#include <gtest/gtest.h>

#include "image/game_data.h"
#include "support/routes.h"

using namespace e2e;
using namespace routes;

namespace {

void push_window_key(uint32_t type, SDL_Scancode sdl) {
    SDL_Event ev{};
    ev.type = type;
    ev.key.keysym.scancode = sdl;
    ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&ev);
}

TEST(WindowKeys, ATapWhoseReleaseComesWithItsPressStartsTheGame) {
    Folder f;
    ASSERT_TRUE(f.ok);
    Scenario s;
    to_title(s);
    s.then("tap", always(), [](Driver&) {
        push_window_key(SDL_KEYDOWN, SDL_SCANCODE_RETURN);
        push_window_key(SDL_KEYUP, SDL_SCANCODE_RETURN);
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
