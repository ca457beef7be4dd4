// The screens that loop without waiting for the frame latch, and the
// logo screen's quit prompt, through the game's own start-up in a child
// process: the options screen (level, shield, the music test, Exit) and
// the new settings in the next game; the name entry of the high-score
// table (letters, Shift, Backspace, Left, Enter) and the name in
// SCORE.DAT; F10 on the logo screen answered N and then Y.
#include <gtest/gtest.h>

#include "image/game_data.h"
#include "support/routes.h"

using namespace e2e;
using namespace routes;
namespace fd = gd::fd;

namespace {

// In the middle of a screen's frame: the page copy has begun and the page
// has not been flipped yet.
Condition copying_page() {
    return [] { return called_since("f_04A4_1121", "f_04A4_1107"); };
}

// Keys a screen that loops without a frame wait acts on once per press:
// one tap, then some frames of the host clock for the screen to see it.
void press(Scenario& s, const std::string& name, int sdl) {
    s.then(
        name, always(), [sdl](Driver& d) { d.tap(sdl, 6); }, 12);
}

// The options screen never waits for the frame latch: the host's clock
// must go on in it all the same.
TEST(Options, LevelShieldMusicTestAndExitThenTheNextGame) {
    Folder f;
    ASSERT_TRUE(f.ok);
    Scenario s;
    s.watch({"f_0000_0367", "f_0000_0E9D", "f_030C_002C", "f_0000_1604"});
    to_title(s);
    s.then(
        "to_option", always(), [](Driver& d) { d.tap(key::DOWN); }, 20);
    s.then(
        "open", always(), [](Driver& d) { d.tap(key::ENTER); }, 20);
    s.then(
        "options", entered("f_0000_0367"), [&f](Driver& d) { d.shot(f.file("options.ppm")); }, 80);
    press(s, "level_easy", key::RIGHT);
    press(s, "to_shield", key::DOWN);
    press(s, "shield_hard", key::LEFT);
    press(s, "to_music", key::DOWN);
    press(s, "warning_song", key::RIGHT);
    s.then("changed", always(), [&f](Driver& d) {
        d.shot(f.file("changed.ppm"));
        d.note("level", dg8(gd::dg::level_option));
        d.note("shield", dg8(gd::dg::shield_option));
        d.tap(key::ENTER);
    });
    s.then(
        "music_test", entered("f_030C_002C"),
        [](Driver& d) {
            d.note("song", dg8(gd::dg::song_number));
            d.note("playing", far8(fd::music_playing));
        },
        5);
    press(s, "to_exit", key::DOWN);
    s.then("exit", always(), [](Driver& d) { d.tap(key::ENTER); });
    s.then(
        "title_again", entered("f_0000_0E9D"), [](Driver& d) { d.tap(key::ENTER); }, 60);
    s.then(
        "flying", [] { return far8(fd::play_state) == 1 && far8(fd::player_ship + gd::ship::entry_timer) >= 30; },
        [](Driver& d) { d.tap(key::F1); });
    s.then(
        "paused", play_state_is(6),
        [&f](Driver& d) {
            const Hud h = hud_now();
            d.note("lives", h.lives);
            d.note("ship_shield", h.shield);
            d.note("score", long(h.score));
            d.shot(f.file("hud.ppm"));
            d.finish();
        },
        10);
    const ScenarioOutcome o = run_scenario(f.tmp.path(), run_args(f, 600), s, 120);
    ASSERT_EQ(o.stuck, "") << o.run.err;
    expect_clean(o.run);

    expect_shows(options_picture(f.data, 1, "Normal", "Normal", "Music Off"), f.file("options.ppm"));
    expect_shows(options_picture(f.data, 3, "Easy", "Hard", "Warning"), f.file("changed.ppm"));
    EXPECT_EQ(o.value("level"), 7);
    EXPECT_EQ(o.value("shield"), 3);
    EXPECT_EQ(o.value("song"), 0);
    EXPECT_EQ(o.value("playing"), 1);
    std::string missing;
    EXPECT_TRUE(in_order(o.calls, {"f_0000_0367", "f_030C_002C", "f_0000_0E9D", "f_0000_1604"}, 0, &missing))
        << "missing " << missing;
    // Easy gives seven lives, Hard a shield of three.
    EXPECT_EQ(o.value("lives"), 7);
    EXPECT_EQ(o.value("ship_shield"), 3);
    expect_shows(hud_picture(f.data, {uint32_t(o.value("score")), 1, 7, 3}), f.file("hud.ppm"));
}

// The name entry redraws its cursor without a pause while a key is held:
// the host's clock must go on in it all the same.
TEST(NameEntry, LettersBackspaceLeftAndEnterGoToScoreDat) {
    Folder f;
    ASSERT_TRUE(f.ok);
    const std::vector<ScoreRow> before = low_table();
    ASSERT_TRUE(write_file(f.game + "/SCORE.DAT", score_file(before)));

    Scenario s;
    s.watch({"f_0000_119F", "f_0C6A_0A35", "f_04A4_0C33"});
    Player player;
    player.skip = false;
    s.each_frame(player);
    to_title(s);
    start_game(s);
    s.then(
        "scored", [] { return hud_now().score > 600; }, [](Driver& d) { d.tap(key::ESC); }, 0, 600);
    s.then(
        "entry", entered("f_0C6A_0A35"),
        [](Driver& d) {
            d.note("score", long(hud_now().score));
            d.type("AB");  // "ab": without Shift the letters are small
        },
        20);
    press(s, "backspace", key::BACKSPACE);  // "a"
    s.then(
        "c", always(), [](Driver& d) { d.type("C"); }, 12);  // "ac"
    press(s, "left", key::LEFT);                             // "a"
    s.then(
        "shift", always(), [](Driver& d) { d.press(key::LSHIFT); }, 4);
    s.then(
        "de", always(), [](Driver& d) { d.type("DE"); }, 4);  // "aDE", typed while Shift is held
    s.then(
        "unshift", always(),
        [&f](Driver& d) {
            d.release(key::LSHIFT);
            d.shot(f.file("typed.ppm"));
        },
        30);
    s.then(
        "enter", always(), [](Driver& d) { d.tap(key::ENTER); }, 4);
    s.then("shown", frames_shown(5), [&f](Driver& d) { d.shot(f.file("table.ppm")); });
    quit_with_shift_f10(s);
    const ScenarioOutcome o = run_scenario(f.tmp.path(), run_args(f, 900), s, 180);
    ASSERT_EQ(o.stuck, "") << o.run.err;
    expect_clean(o.run);

    size_t row = 0;
    const std::vector<ScoreRow> want = enter_row(before, {uint32_t(o.value("score")), "aDE", 5}, &row);
    EXPECT_EQ(row, 0u);
    expect_scores(f.game + "/SCORE.DAT", want);
    // While typing: the row's name and the cursor after it, an opaque cell.
    std::vector<ScoreRow> typing = want;
    typing[0].name = "";
    Picture typed = hiscore_picture(f.data, typing);
    typed.text16(132, 40, 0x101, "aDE*");
    expect_shows(typed, f.file("typed.ppm"));
    expect_shows(hiscore_picture(f.data, want), f.file("table.ppm"));
}

TEST(QuitPrompt, F10OnTheLogoAnsweredNThenY) {
    Folder f;  // no SCORE.DAT: the quit writes the default table
    ASSERT_TRUE(f.ok);
    Scenario s;
    s.watch({"f_0000_0B00", "f_0000_0E9D", "f_04A4_0C33"});
    s.then(
        "opening_text", entered("f_0FD8_0960"), [](Driver& d) { d.tap(key::ESC); }, 20);
    s.then("logo", entered("f_0000_0B00"), nullptr);
    // F10 is looked at after the page is shown; a key that comes in the
    // frame wait ends the screen instead. So F10 goes down while the
    // frame's page copy runs.
    s.then("still", frames_shown(30), nullptr);
    s.then("f10", copying_page(), [](Driver& d) { d.tap(key::F10); });
    s.then(
        "prompt", [] { return far8(fd::key_scan) == 0 && calls_since_step("f_116B_089D") > 0; },
        [&f](Driver& d) { d.shot(f.file("prompt.ppm")); }, 4);
    s.then(
        "no", always(), [](Driver& d) { d.tap(key::N); }, 4);
    s.then("going_on", frames_shown(10), [&f](Driver& d) {
        d.note("title_menus", calls_of("f_0000_0E9D"));
        d.shot(f.file("going_on.ppm"));
    });
    s.then("f10_again", copying_page(), [](Driver& d) { d.tap(key::F10); });
    s.then(
        "prompt_again", [] { return calls_since_step("f_116B_089D") > 0; }, [](Driver& d) { d.tap(key::Y); }, 4);
    const ScenarioOutcome o = run_scenario(f.tmp.path(), run_args(f, 120), s, 60);
    ASSERT_EQ(o.stuck, "") << o.run.err;
    expect_clean(o.run);

    expect_shows(Picture(f.data).text8(0, 180, 1, "Quit (Y/N)"), f.file("prompt.ppm"));
    // N: the logo screen goes on, the prompt is gone and no title menu came.
    EXPECT_EQ(o.value("title_menus"), 0);
    int wrong = 0;
    compare(Picture(f.data).text8(0, 180, 1, "Quit (Y/N)"), f.file("going_on.ppm"), &wrong);
    EXPECT_GT(wrong, 0) << "the prompt is still shown";
    // Y: the quit routine wrote SCORE.DAT and the program ended with 0.
    EXPECT_FALSE(times_of(o.calls, "f_04A4_0C33").empty());
    expect_scores(f.game + "/score.dat", default_table());  // the file has the name the game gives it
}

}  // namespace
