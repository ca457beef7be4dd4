// The ways a game ends short of the last stage, through the game's own
// start-up in a child process: a player who leaves the ship to its fate
// pauses and resumes (F1, which no "--keys" script can name), loses every
// life, answers the continue prompt
// with Y (the same stage again, score 0, a new ship) and the next time
// with N (game over, then the high-score table); a second game is left
// with Esc, which leads to the table and then the logo screen.
#include <gtest/gtest.h>

#include "image/game_data.h"
#include "support/routes.h"

using namespace e2e;
using namespace routes;
namespace fd = gd::fd;

namespace {

Condition ship_flying() {
    return [] { return far8(fd::play_state) == 1 && far8(fd::player_ship + gd::ship::entry_timer) >= 30; };
}

void note_hud(Driver& d, const std::string& prefix) {
    const Hud h = hud_now();
    d.note(prefix + "_score", long(h.score));
    d.note(prefix + "_stage", h.stage);
    d.note(prefix + "_lives", h.lives);
    d.note(prefix + "_shield", h.shield);
    d.note(prefix + "_frame", far8(fd::player_ship + gd::ship::frame_count));
}

Hud noted_hud(const ScenarioOutcome& o, const std::string& prefix) {
    return {uint32_t(o.value(prefix + "_score")), int(o.value(prefix + "_stage")), int(o.value(prefix + "_lives")),
            int(o.value(prefix + "_shield"))};
}

TEST(GameOver, PauseDeathContinueYesThenNoAndEscOutOfTheNextGame) {
    Folder f(3);
    ASSERT_TRUE(f.ok);
    Scenario s;
    s.watch({"f_0000_1604", "f_0000_27FF", "f_0D81_0002", "f_0D81_03E3", "f_0000_119F", "f_0000_0B00", "f_0000_0E9D"});
    Player passive;
    passive.passive = true;
    s.each_frame(passive);
    to_title(s);
    start_game(s);

    // Pause in play: the game and its picture stand still until F1 again.
    // F1 is seen in the frame wait, so the game stops on the frame it has
    // shown, with the HUD of that moment ("Pause" is drawn only when F1
    // comes in the middle of a frame, before the text's turn).
    s.then(
        "pause", ship_flying(), [](Driver& d) { d.tap(key::F1); }, 20);
    s.then(
        "paused", play_state_is(6),
        [&f](Driver& d) {
            note_hud(d, "paused");
            d.shot(f.file("paused.ppm"));
        },
        20);
    s.then(
        "still_paused", always(),
        [&f](Driver& d) {
            d.note("still_state", far8(fd::play_state));
            d.note("still_frame", far8(fd::player_ship + gd::ship::frame_count));
            d.shot(f.file("still_paused.ppm"));
            d.tap(key::F1);
        },
        140);
    s.then(
        "resumed", play_state_is(1),
        [](Driver& d) { d.note("resumed_frame", far8(fd::player_ship + gd::ship::frame_count)); }, 40);

    // The first game over: Y.
    s.then(
        "game_over_1", play_state_is(4),
        [&f](Driver& d) {
            d.note("over1_stage", far8(fd::stage_index));
            d.note("over1_continues", far8(fd::continues_left));
            d.note("over1_song", dg8(gd::dg::song_number));
            d.shot(f.file("continue.ppm"));
            d.tap(key::Y);
        },
        30, 900);
    s.then("restart", entered("f_0000_27FF"), nullptr);
    s.then(
        "pause_again", ship_flying(), [](Driver& d) { d.tap(key::F1); }, 10);
    s.then(
        "paused_again", play_state_is(6),
        [&f](Driver& d) {
            note_hud(d, "continued");
            d.shot(f.file("continued.ppm"));
            d.tap(key::F1);
        },
        20);

    // The second: N, and the game ends when the game-over song has ended.
    s.then(
        "game_over_2", play_state_is(4),
        [](Driver& d) {
            d.note("over2_continues", far8(fd::continues_left));
            d.tap(key::N);
        },
        30, 900);
    s.then(
        "answered_no", always(), [&f](Driver& d) { d.shot(f.file("answered_no.ppm")); }, 20);
    table_to_logo(s, "table");

    // A second game, left with Esc.
    s.then("logo_frames_again", frames_shown(3), [](Driver& d) { d.tap(key::ENTER); });
    s.then(
        "title_again", entered("f_0000_0E9D"), [](Driver& d) { d.tap(key::ENTER); }, 60);
    s.then(
        "second_game", ship_flying(),
        [](Driver& d) {
            d.note("esc_at", long(game_seconds() * 1000));
            d.tap(key::ESC);
        },
        20);
    table_to_logo(s, "left");
    s.then("end", always(), [](Driver& d) { d.finish(); });

    const ScenarioOutcome o = run_scenario(f.tmp.path(), run_args(f, 1500), s, 600);
    ASSERT_EQ(o.stuck, "") << o.run.err;
    expect_clean(o.run);

    // Paused: nothing moved for two seconds; "Pause" over the frame with the
    // HUD of that moment. Resumed: the frames count on.
    EXPECT_EQ(o.value("still_state"), 6);
    EXPECT_EQ(o.value("still_frame"), o.value("paused_frame"));
    EXPECT_NE(o.value("resumed_frame"), o.value("paused_frame"));
    expect_shows(hud_picture(f.data, noted_hud(o, "paused")), f.file("paused.ppm"));
    EXPECT_TRUE(read_file(f.file("paused.ppm")) == read_file(f.file("still_paused.ppm")));

    // The game-over song and the prompt with continues left.
    EXPECT_EQ(o.value("over1_song"), 3);
    EXPECT_EQ(o.value("over1_continues"), 2);
    EXPECT_EQ(o.value("over2_continues"), 1);
    const Picture prompt = Picture(f.data).text16(96, 70, 3, "Continue? (Y/N)");
    expect_shows(prompt, f.file("continue.ppm"));
    int wrong = 0;
    compare(prompt, f.file("answered_no.ppm"), &wrong);
    EXPECT_GT(wrong, prompt.predicted() / 2) << "the prompt is still shown after N";

    // Y: a new ship (lives and shield of Normal), score 0, the same stage.
    const Hud cont = noted_hud(o, "continued");
    EXPECT_EQ(cont.score, 0u);
    EXPECT_EQ(cont.lives, 5);
    EXPECT_EQ(cont.shield, 6);
    EXPECT_EQ(cont.stage, o.value("over1_stage") + 1);
    expect_shows(hud_picture(f.data, cont), f.file("continued.ppm"));

    // The order of the screens: the stage started again after a ship reset;
    // N led to the table; Esc to the table and then the logo screen, not
    // the title menu.
    const double over = times_of(o.calls, "f_0D81_03E3").empty() ? 0 : times_of(o.calls, "f_0D81_03E3").front();
    std::string missing;
    EXPECT_TRUE(in_order(o.calls,
                         {"f_0D81_0002", "f_0000_27FF", "f_0000_119F", "f_0000_0B00", "f_0000_0E9D", "f_0000_1604",
                          "f_0000_119F", "f_0000_0B00"},
                         over, &missing))
        << "missing " << missing;
    const double esc = double(o.value("esc_at")) / 1000;
    const double table = first_after(o.calls, "f_0000_119F", esc);
    EXPECT_GT(table, esc);
    EXPECT_LT(table, esc + 2);
    EXPECT_LT(first_after(o.calls, "f_0000_0E9D", table), 0) << "the title menu came after Esc";
}

}  // namespace
