// The front end as build/vaktolbrin plays it with a "--keys" script: the
// whole opening, the logo screen, the title menu's cursor and its return
// to the logo when left alone, the logo's song running out into the
// high-score table, the table's song running out into the opening as an
// attract show, and that opening cut short with Esc. Judged by the call
// trace and by screenshots against the pictures that the folder's sprites,
// fonts and SCORE.DAT predict.
#include <gtest/gtest.h>

#include "support/routes.h"

using namespace e2e;
using namespace routes;

namespace {

// The script's times (seconds of game time), each well inside the phase it
// belongs to; the trace shows when the phases came.
constexpr double LOGO_STILL = 251.5;  // the logo screen, its emblem and slides stamped
constexpr double ENTER = 252, DOWN = 254, UP = 255.5;
constexpr double TITLE_START = 253.7, TITLE_OPTION = 254.8;  // the cursor's two places, faded in
constexpr double TABLE = 273.5;                              // the high-score table, after the logo's song
constexpr double ESC = 303;                                  // in the attract opening's second text
constexpr double END = 306;

std::string phases(const std::vector<Call>& trace) {
    std::string s;
    for (const Call& c : trace)
        if (c.name.rfind("f_0000_", 0) == 0 || c.name == "f_0FD8_000E") s += " " + c.name + "@" + std::to_string(c.t);
    return s;
}

TEST(FrontEnd, OpeningLogoTitleIdleHighScoresAttractAndEsc) {
    Folder f(1, true);
    ASSERT_TRUE(f.ok);
    const std::string trace = f.file("trace.txt");
    const std::string keys = timed({{ENTER, "ENTER"}, {DOWN, "DOWN"}, {UP, "UP"}, {ESC, "ESC"}});
    const std::string shots = timed({{LOGO_STILL, f.file("logo.ppm")},
                                     {TITLE_START, f.file("start.ppm")},
                                     {TITLE_OPTION, f.file("option.ppm")},
                                     {TABLE, f.file("table.ppm")}});
    const Outcome run =
        run_game(f.tmp.path(), run_args(f, END, {"--trace-calls", trace, "--keys", keys, "--shots", shots}));
    expect_clean(run);
    ASSERT_EQ(run.status, 0);
    const std::vector<Call> t =
        read_trace(trace, {"f_0FD8_000E", "f_0FD8_0960", "f_0FD8_0C75", "blit_sprite_mono", "f_0000_0B00",
                           "f_0000_0E9D", "f_0000_119F", "f_0000_1604", "f_0000_0367"});
    SCOPED_TRACE("screens:" + phases(t));

    // The whole opening: ten typed texts, three story scenes typing theirs,
    // the final animation's rising silhouettes, then the logo screen.
    std::vector<std::string> opening = {"f_0FD8_000E"};
    opening.insert(opening.end(), 10, "f_0FD8_0960");
    for (int scene = 0; scene < 3; ++scene) opening.insert(opening.end(), {"f_0FD8_0C75", "f_0FD8_0960"});
    opening.insert(opening.end(), {"blit_sprite_mono", "f_0000_0B00"});
    std::string missing;
    EXPECT_TRUE(in_order(t, opening, 0, &missing)) << "missing " << missing;
    const double logo = first_after(t, "f_0000_0B00");
    EXPECT_LT(logo, LOGO_STILL - 3);

    // Logo, then title menu on a key, back to the logo when left alone for
    // 92 frames (about 5 s at 18.2 frames a second), then the high-score
    // table when the logo's song ends, the opening as an attract show when
    // the table's song ends, and the logo again after Esc.
    EXPECT_TRUE(in_order(t, {"f_0000_0B00", "f_0000_0E9D", "f_0000_0B00", "f_0000_119F", "f_0FD8_000E", "f_0000_0B00"},
                         logo, &missing))
        << "missing " << missing;
    EXPECT_EQ(first_after(t, "f_0000_1604"), -1) << "a game started";
    EXPECT_EQ(first_after(t, "f_0000_0367"), -1) << "the options screen opened";
    const double title = first_after(t, "f_0000_0E9D", logo);
    EXPECT_GT(title, ENTER);
    EXPECT_LT(title, ENTER + 1.5);
    const double idle_end = first_after(t, "f_0000_0B00", title);
    EXPECT_GT(idle_end - UP, 92 / 18.2);
    EXPECT_LT(idle_end - UP, 92 / 18.2 + 1.5);
    const double table = first_after(t, "f_0000_119F", idle_end);
    EXPECT_LT(table, TABLE);
    const double attract = first_after(t, "f_0FD8_000E", table);
    EXPECT_GT(attract, TABLE);
    const double after_esc = first_after(t, "f_0000_0B00", attract);
    EXPECT_GT(after_esc, ESC);
    EXPECT_LT(after_esc, ESC + 3);
    EXPECT_EQ(first_after(t, "blit_sprite_mono", attract), -1) << "the attract opening ran to its final animation";
    EXPECT_EQ(times_of(t, "f_0FD8_0960").size(), 13u + 2u) << "the attract opening stopped in its second text";

    expect_shows(logo_picture(f.data), f.file("logo.ppm"));
    expect_shows(title_picture(f.data, 0), f.file("start.ppm"));
    expect_shows(title_picture(f.data, 1), f.file("option.ppm"));
    // A visit from the logo screen enters nothing (score 0): the folder's table.
    expect_shows(hiscore_picture(f.data, read_scores(f.game + "/SCORE.DAT")), f.file("table.ppm"));
}

}  // namespace
