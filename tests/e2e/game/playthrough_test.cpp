// A whole game as a player meets it, through the game's own start-up in a
// child process: the opening cut short, the logo and the title menu, all
// six stages with their boss warnings, boss fights and stage clears (a
// player lines the ship up with each boss's weak point and keeps it alive
// through the debug chord), both cut scenes, the ending and the staff
// roll, the high-score screen with the new row and its name entry, and
// the quit with left Shift and F10, which writes SCORE.DAT. What happened
// is judged by the order of the routines that ran, by screenshots against
// the pictures that the folder's sprites and fonts predict, and by the
// bytes of SCORE.DAT.
#include <gtest/gtest.h>

#include <cstring>

#include "image/builtin_image.h"
#include "image/game_data.h"
#include "image/sprites.h"
#include "support/routes.h"

using namespace e2e;
using namespace routes;
namespace fd = gd::fd;

namespace {

constexpr int STAGES = 6;

std::string stage_step(const char* what, int s) { return std::string(what) + "_" + std::to_string(s); }

// The staff roll as the ending scrolls it: after `frames` roll frames,
// the rows from the image's staff table at their places in the band
// (rows 40 to 159), only the glyphs' set pixels.
Picture staff_roll_picture(const GameData& g, int frames) {
    int top = 0, roll_y = 170;
    for (int k = 0; k < frames; ++k) {
        if (roll_y + 30 < 40) top += 1, roll_y += 30;
        if (top < 48) roll_y -= 1;
    }
    Picture p(g);
    const uint8_t* image = builtin_image();
    for (int i = 0; i < 5 && top + i < gd::staff_row::count; ++i) {
        const uint8_t* row = image + gd::DGROUP_IMAGE + gd::staff_row_record(top + i);
        const std::string text(reinterpret_cast<const char*>(row), strnlen(reinterpret_cast<const char*>(row), 41));
        p.text16((40 - int(text.size())) * 4, roll_y + 30 * i, row[gd::staff_row::colour], text);
    }
    return p.fill({0, 0, 320, 40}, -1).fill({0, 160, 320, 200}, -1);
}

TEST(WholeGame, SixStagesBossesCutScenesEndingHighScoreAndQuit) {
    Folder f(1, true);
    ASSERT_TRUE(f.ok);
    const std::vector<ScoreRow> before = read_scores(f.game + "/SCORE.DAT");
    ASSERT_EQ(before.size(), 5u);

    Scenario s;
    s.watch({"f_0000_27FF", "f_05FC_000A", "f_05FC_0F08", "f_05FC_15E2", "f_05FC_1691", "f_0EFF_000A", "f_0000_119F",
             "f_0C6A_0A35", "f_04A4_0C33"});
    s.each_frame(Player{});
    to_title(s);
    start_game(s);
    for (int st = 0; st < STAGES; ++st) {
        s.then(
            stage_step("warning", st), play_state_is(9),
            [st, &f](Driver& d) { d.shot(f.file(stage_step("warning", st) + ".ppm")); }, 8);
        s.then(stage_step("boss", st), play_state_is(2),
               [st](Driver& d) { d.note(stage_step("boss_hp", st), int16_t(far16(fd::boss))); });
        s.then(
            stage_step("clear", st), play_state_is(3),
            [st, &f](Driver& d) {
                d.note(stage_step("song", st), dg8(gd::dg::song_number));
                d.note(stage_step("hits", st), calls_of("f_05FC_156C"));
                d.shot(f.file(stage_step("clear", st) + ".ppm"));
            },
            8);
    }
    s.then("ending", entered("f_0EFF_000A"), nullptr);
    s.then(
        "roll_song", [] { return calls_since_step("f_030C_002C") >= 2; }, nullptr);
    s.then(
        "roll", [] { return calls_since_step("f_04A4_1107") >= 120; },
        [&f](Driver& d) {
            d.note("roll_frames", calls_since_step("f_04A4_1107"));
            d.shot(f.file("roll.ppm"));
        });
    s.then(
        "name_entry", entered("f_0C6A_0A35"),
        [&f](Driver& d) {
            const Hud h = hud_now();
            d.note("score_lo", long(h.score & 0xFFFF));
            d.note("score_hi", long(h.score >> 16));
            d.shot(f.file("entry.ppm"));
        },
        10);
    s.then("enter", always(), [](Driver& d) { d.tap(key::ENTER); });
    s.then(
        "table", [] { return calls_since_step("f_04A4_1107") >= 5; }, [&f](Driver& d) { d.shot(f.file("table.ppm")); });
    quit_with_shift_f10(s);
    const ScenarioOutcome o = run_scenario(f.tmp.path(), run_args(f, 1500), s, 600);

    ASSERT_EQ(o.stuck, "") << o.run.err;
    expect_clean(o.run);

    // Each stage: started, its boss started, destroyed, and cleared with the
    // stage-clear song; the cut scenes after the fourth and fifth stage.
    std::vector<std::string> order;
    for (int st = 0; st < STAGES; ++st) {
        order.insert(order.end(), {"f_0000_27FF", "f_05FC_000A", "f_05FC_0F08"});
        if (st == 3) order.push_back("f_05FC_15E2");
        if (st == 4) order.push_back("f_05FC_1691");
    }
    order.insert(order.end(), {"f_0EFF_000A", "f_0000_119F", "f_0C6A_0A35", "f_04A4_0C33"});
    std::string missing;
    EXPECT_TRUE(in_order(o.calls, order, 0, &missing)) << "missing " << missing;
    EXPECT_EQ(times_of(o.calls, "f_0000_27FF").size(), size_t(STAGES));

    long hits = 0;
    for (int st = 0; st < STAGES; ++st) {
        SCOPED_TRACE("stage index " + std::to_string(st));
        EXPECT_EQ(o.value(stage_step("song", st)), 2);  // "Warp", the stage-clear song
        // A hit takes at most 5 hit points, so a boss of n points took n / 5 hits.
        const long stage_hits = o.value(stage_step("hits", st)) - hits;
        hits = o.value(stage_step("hits", st));
        EXPECT_GE(stage_hits, o.value(stage_step("boss_hp", st)) / 5);
        EXPECT_GE(o.value(stage_step("boss_hp", st)), 180);
        expect_shows(Picture(f.data).text16(116, 92, 3, "Warning !!!"), f.file(stage_step("warning", st) + ".ppm"));
        expect_shows(Picture(f.data).text16(112, 92, 3, "STAGE CLEAR"), f.file(stage_step("clear", st) + ".ppm"));
    }

    // The staff roll, at the frame the screenshot caught (or one either side).
    int best = 1 << 30;
    std::string detail;
    for (long k = o.value("roll_frames") - 1; k <= o.value("roll_frames") + 1; ++k) {
        int wrong = 0;
        const std::string d = compare(staff_roll_picture(f.data, int(k)), f.file("roll.ppm"), &wrong);
        if (wrong < best) best = wrong, detail = d;
    }
    EXPECT_EQ(best, 0) << detail;

    // The new row went in below every better score, with the game's level
    // (Normal) and, after Enter alone, no name; SCORE.DAT holds it.
    const uint32_t score = uint32_t(o.value("score_lo")) | uint32_t(o.value("score_hi")) << 16;
    EXPECT_GT(score, 0u);
    size_t row = 0;
    const std::vector<ScoreRow> want = enter_row(before, {score, "", 5}, &row);
    ASSERT_LT(row, want.size()) << "the game's score " << score << " did not enter the table";
    expect_scores(f.game + "/SCORE.DAT", want);
    Picture entry = hiscore_picture(f.data, want);
    entry.text16(132, 40 + 32 * int(row), 0x101, "*");  // the entry's cursor, an opaque cell
    expect_shows(entry, f.file("entry.ppm"));
    expect_shows(hiscore_picture(f.data, want), f.file("table.ppm"));
}

// The debug chord in a "--keys" script of build/vaktolbrin: 0 held and 7
// pressed 0.05 s later loads the next stage at once, six times, which
// leads through the six stage cards to the ending, the staff roll and the
// high-score table. Without SCORE.DAT the table holds the game's defaults.
TEST(DebugChord, SevenSkipsEachStageToTheEndingAndTheDefaultTable) {
    Folder f(2);
    ASSERT_TRUE(f.ok);
    constexpr double START = 19, FIRST_CHORD = 26, APART = 8, CARD_SHOWN = 1.3, TABLE = 242, END = 245;
    std::vector<std::pair<double, std::string>> keys = {{13.5, "ESC"}, {17, "ENTER"}, {START, "ENTER"}};
    std::vector<std::pair<double, std::string>> shots = {{START + 2, f.file("card_0.ppm")},
                                                         {TABLE, f.file("table.ppm")}};
    for (int k = 0; k < STAGES; ++k) {
        chord(keys, FIRST_CHORD + APART * k, "7");
        if (k < STAGES - 1)
            shots.push_back({FIRST_CHORD + APART * k + CARD_SHOWN, f.file(stage_step("card", k + 1) + ".ppm")});
    }
    const std::string trace = f.file("trace.txt");
    const Outcome run = run_game(
        f.tmp.path(), run_args(f, END, {"--keys", timed(keys), "--shots", timed(shots), "--trace-calls", trace}));
    expect_clean(run);
    ASSERT_EQ(run.status, 0);
    const std::vector<Call> t =
        read_trace(trace, {"f_0000_1604", "f_0000_27FF", "f_05FC_000A", "f_0EFF_000A", "f_0000_119F", "f_0C6A_0A35"});
    std::vector<std::string> order(STAGES, "f_0000_27FF");
    order.insert(order.begin(), "f_0000_1604");
    order.insert(order.end(), {"f_0EFF_000A", "f_0000_119F"});
    std::string missing;
    EXPECT_TRUE(in_order(t, order, 0, &missing)) << "missing " << missing;
    const std::vector<double> starts = times_of(t, "f_0000_27FF");
    ASSERT_EQ(starts.size(), size_t(STAGES));
    for (int k = 1; k < STAGES; ++k) {
        EXPECT_GT(starts[size_t(k)], FIRST_CHORD + APART * (k - 1)) << "stage index " << k;
        EXPECT_LT(starts[size_t(k)], FIRST_CHORD + APART * (k - 1) + 0.5) << "stage index " << k;
    }
    EXPECT_GT(first_after(t, "f_0EFF_000A"), FIRST_CHORD + APART * (STAGES - 1));
    EXPECT_EQ(first_after(t, "f_05FC_000A"), -1) << "a boss came";
    EXPECT_EQ(first_after(t, "f_0C6A_0A35"), -1) << "a score below the table asked for a name";
    EXPECT_LT(first_after(t, "f_0000_119F"), TABLE - 1);

    // Each stage card: its two frame sprites and the stage's two.
    for (int k = 0; k < STAGES; ++k) {
        SCOPED_TRACE("stage card " + std::to_string(k));
        Picture card(f.data, 0);
        card.sprite(gd::spr::STAGE_CARD, 160, 100)
            .sprite(gd::spr::STAGE_WORD, 150, 90)
            .sprite(gd::spr::STAGE_DIGIT + 2 * k, 192, 90)
            .sprite(gd::spr::STAGE_NAME + 2 * k, 160, 110);
        expect_shows(card, f.file(stage_step("card", k) + ".ppm"));
    }

    expect_shows(hiscore_picture(f.data, default_table()), f.file("table.ppm"));
}

}  // namespace
