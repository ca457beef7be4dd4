// The game executable's start-up with the real main: on a folder that
// vak-testgame writes, a headless run gets through the start-up into the
// opening logo screen, whose still picture (after the zoom and the two
// slide-ins) is compared pixel for pixel with the picture computed from
// the folder's palette and sprites. The opening sequence and the
// high-score screen get stand-ins registered ahead of the game's table.
#include <gtest/gtest.h>

#include "runtime/calls/recomp.h"
#include "support/machine.h"
#include "support/scenario.h"

namespace {

using namespace e2e;

void opening_stand_in(CpuState* cpu) { recomp::retf(cpu); }
// The high-score screen stand-in waits, polling, until the time limit.
void hiscore_stand_in(CpuState* cpu) {
    for (;;) recomp::back_edge(cpu, 0x11A0);
}

TEST(LogoScreenRun, StartUpLeadsToTheLogoScreenWithItsStillPicture) {
    TempDir tmp;
    const std::string game = tmp.file("game");
    ASSERT_TRUE(make_folder(game));
    const GameData g = read_game_data(game);
    ASSERT_TRUE(g.ok());
    const std::string shot = tmp.file("logo.ppm");
    Scenario s;
    s.before_start([] {
        far_register(0x0FD8, 0x000E, opening_stand_in, "opening_stand_in", 0);
        far_register(0x0000, 0x119F, hiscore_stand_in, "hiscore_stand_in", 0);
    });
    const ScenarioOutcome o = run_scenario(
        tmp.path(), {"--game", game, "--headless", "--no-launcher", "--seconds", "6.5", "--shots", "6:" + shot}, s, 60);
    EXPECT_EQ(o.run.status, 0) << o.run.err;

    std::string where;
    EXPECT_EQ(logo_picture(g).mismatches(read_ppm(shot), {}, &where), 0) << "first at " << where << "\n" << o.run.err;
}

}  // namespace
