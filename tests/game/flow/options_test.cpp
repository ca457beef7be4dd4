// The options screen over the front-end fixture.
#include "screen_fixture.h"

namespace {

// Runs the options screen from a script of key bytes and checks the texts, events and memory bytes
// it leaves. A frame is recorded before its script entry acts, so the result of entry n first
// shows in frame n + 1, and a script ending in ESC gives as many frames as it has entries.
class OptionsTest : public ScreenTest {
protected:
    void run(const std::vector<int>& script) { ScreenTest::run(0x0367, script); }

    uint8_t level() const { return mem_read8(dg(), gd::dg::level_option); }
    uint8_t shield() const { return mem_read8(dg(), gd::dg::shield_option); }
    // The value drawn in colour 1 at row y (40 level, 60 shield, 80 song) in a frame.
    static std::string value(size_t frame, uint16_t y) {
        // The colour test is needed as well as y: the cursor text in colour 3 can share row 40
        // with the level value. A frame that was not recorded makes at() throw.
        for (const Text& t : seen.frames.at(frame))
            if (t.colour == 1 && t.y == y) return t.s;
        return "?";
    }
    // Relies on the draw order, in which the cursor's text comes before the shadows and values.
    static Text cursor(size_t frame) { return seen.frames.at(frame).at(0); }
    // Events other than the ones every run has.
    static std::vector<std::string> music_events() {
        std::vector<std::string> v;
        // rfind with position 0 is a prefix test, so "play 0" and "play 11" both match. Leaving
        // the screen also logs a "stop", so these lists end with one even when no song was
        // started.
        for (const std::string& e : seen.events)
            if (e.rfind("play", 0) == 0 || e == "stop") v.push_back(e);
        return v;
    }
};

TEST_F(OptionsTest, FirstFrameDrawsCursorShadowsAndValuesAndLoadsTheSongs) {
    run({ESC});
    ASSERT_EQ(seen.frames.size(), 1u);
    // Texts compare in draw order as x, y, colour and string: the cursor, three shadows, then the
    // three values.
    const std::vector<Text> expected = {
        {40, 40, 3, "Level"},   {201, 41, 240, "Normal"}, {201, 61, 240, "Normal"},  {201, 81, 240, "Music Off"},
        {200, 40, 1, "Normal"}, {200, 60, 1, "Normal"},   {200, 80, 1, "Music Off"},
    };
    EXPECT_EQ(seen.frames[0], expected);
    EXPECT_EQ(seen.shows, 1);
    // Songs 0 to 11 are flagged as needed, and the byte after them must stay 0, which catches a
    // loop that runs one too far.
    for (uint16_t i = 0; i < 12; ++i) EXPECT_EQ(mem_read8(fs(), uint16_t(gd::fd::song_needed + i)), 1) << i;
    EXPECT_EQ(mem_read8(fs(), uint16_t(gd::fd::song_needed + 12)), 0);
    const std::vector<std::string> order = {"release", "load songs 1", "fade 0", "title", "stop", "fade 1"};
    EXPECT_EQ(seen.events, order);
    EXPECT_EQ(mem_read8(dg(), gd::dg::screen_state), 3);
    EXPECT_EQ(mem_read8(fs(), gd::fd::key_scan), 1);
}

// Each arrow key acts once: the screen clears key_scan, and the release
// code that follows changes nothing.
TEST_F(OptionsTest, SettingsCycleThroughTheirThreeValues) {
    struct Case {
        const char* name;
        std::vector<int> keys;
        std::vector<std::string> level_shown;  // level value of frames 1, 3, 5 ...
        uint8_t level, shield;
    };
    // Level 5 is Normal and 7 is Easy; shield 6 is Normal and 9 is Easy. Right goes from Normal to
    // Easy, left from Normal to Hard, so one step right and two steps left both end on shield 9.
    const Case cases[] = {
        {"right on level",
         {RIGHT, release(RIGHT), RIGHT, release(RIGHT), RIGHT, release(RIGHT), ESC},
         {"Easy", "Hard", "Normal"},
         5,
         6},
        {"left on level", {LEFT, release(LEFT), LEFT, NONE, ESC}, {"Hard", "Easy"}, 7, 6},
        {"left on shield", {DOWN, NONE, LEFT, NONE, LEFT, NONE, ESC}, {"Normal", "Normal", "Normal"}, 5, 9},
        {"right on shield", {DOWN, NONE, RIGHT, NONE, ESC}, {"Normal", "Normal"}, 5, 9},
        {"enter and space on the settings",
         {ENTER, release(ENTER), SPACE, release(SPACE), DOWN, ENTER, ESC},
         {"Normal", "Normal", "Normal"},
         5,
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework calls SetUp once per test, so it is repeated here to give each case the
        // default settings and an empty record.
        SetUp();
        run(c.keys);
        std::vector<std::string> shown;
        // Keys that change something sit at even script positions, so the odd frames show their
        // results.
        for (size_t f = 1; f < seen.frames.size(); f += 2) shown.push_back(value(f, 40));
        EXPECT_EQ(shown, c.level_shown);
        EXPECT_EQ(level(), c.level);
        EXPECT_EQ(shield(), c.shield);
        EXPECT_EQ(mem_read8(dg(), gd::dg::screen_state), 3);
    }
}

TEST_F(OptionsTest, ShieldStepsShowTheirNames) {
    run({DOWN, LEFT, LEFT, LEFT, RIGHT, ESC});
    std::vector<std::string> shown;
    // Frame 1 follows DOWN alone and still shows Normal; the four steps after it show in frames 2
    // to 5.
    for (size_t f = 1; f < seen.frames.size(); ++f) shown.push_back(value(f, 60));
    const std::vector<std::string> expected = {"Normal", "Hard", "Easy", "Normal", "Easy"};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(shield(), 9);
}

TEST_F(OptionsTest, CursorWrapsAtBothEnds) {
    // UP from Level wraps to Exit OPTION, and NONE leaves it there. The fifth DOWN wraps from Exit
    // OPTION back to Level.
    run({UP, NONE, DOWN, DOWN, DOWN, DOWN, DOWN, UP, ESC});
    std::vector<Text> cursors;
    for (size_t f = 0; f < seen.frames.size(); ++f) cursors.push_back(cursor(f));
    const std::vector<Text> expected = {
        {40, 40, 3, "Level"},        {40, 100, 3, "Exit OPTION"}, {40, 100, 3, "Exit OPTION"},
        {40, 40, 3, "Level"},        {40, 60, 3, "Shield"},       {40, 80, 3, "Music Test"},
        {40, 100, 3, "Exit OPTION"}, {40, 40, 3, "Level"},        {40, 100, 3, "Exit OPTION"},
    };
    EXPECT_EQ(cursors, expected);
}

TEST_F(OptionsTest, MusicTestIndexWrapsBothWays) {
    run({DOWN, DOWN, LEFT, RIGHT, RIGHT, RIGHT, LEFT, LEFT, ESC});
    std::vector<std::string> shown;
    // Frame 2 is the first with the cursor on the music test. Music Off lies between the last song
    // and the first, so left gives Top Member and right gives Warning.
    for (size_t f = 2; f < seen.frames.size(); ++f) shown.push_back(value(f, 80));
    const std::vector<std::string> expected = {"Music Off", "Top Member", "Music Off", "Warning",
                                               "Boss",      "Warning",    "Music Off"};
    EXPECT_EQ(shown, expected);
    // The shadow follows the value one pixel down and right.
    EXPECT_EQ(seen.frames[5][3], (Text{201, 81, 240, "Warning"}));
}

TEST_F(OptionsTest, EnterOnMusicTestStartsTheSongOnceWhileItPlays) {
    // Two frames to the music test, Boss chosen, Enter held for three frames.
    run({DOWN, DOWN, RIGHT, RIGHT, ENTER, NONE, NONE, release(ENTER), ESC});
    const std::vector<std::string> expected = {"play 1", "stop"};  // the stop is the one on leaving
    EXPECT_EQ(music_events(), expected);
    // Warning is song 0, so two steps right from Music Off choose song 1.
    EXPECT_EQ(mem_read8(dg(), gd::dg::song_number), 1);
}

TEST_F(OptionsTest, HeldEnterRestartsASongThatHasEnded) {
    // Clearing the playing flag stands in for the song's end while Enter is still down. The
    // restart sets the flag again, so the remaining held frames add no third "play 0".
    seen.on_frame = [](int frame) {
        if (frame == 5) mem_write8(fs(), gd::fd::music_playing, 0);  // Warning ends
    };
    run({DOWN, DOWN, RIGHT, ENTER, NONE, NONE, NONE, release(ENTER), ESC});
    const std::vector<std::string> expected = {"play 0", "play 0", "stop"};
    EXPECT_EQ(music_events(), expected);
}

TEST_F(OptionsTest, SpaceChoosesAnotherSongAndMusicOffStops) {
    run({DOWN, DOWN, RIGHT, SPACE, release(SPACE), RIGHT, SPACE, release(SPACE), LEFT, LEFT, SPACE, release(SPACE),
         NONE, ESC});
    // Choosing Boss over Warning logs no "stop" between the two plays. The first "stop" is Space
    // on Music Off, the second is leaving the screen.
    const std::vector<std::string> expected = {"play 0", "play 1", "stop", "stop"};
    EXPECT_EQ(music_events(), expected);
    EXPECT_EQ(value(seen.frames.size() - 1, 80), "Music Off");
    EXPECT_EQ(seen.frames.size(), 14u);  // Music Off kept the screen up
}

TEST_F(OptionsTest, EnterOnExitLeavesLikeEsc) {
    run({UP, ENTER});
    EXPECT_EQ(seen.frames.size(), 2u);
    const std::vector<std::string> tail = {"title", "stop", "fade 1"};
    EXPECT_EQ(std::vector<std::string>(seen.events.end() - 3, seen.events.end()), tail);
    EXPECT_EQ(mem_read8(dg(), gd::dg::screen_state), 3);
    // The last key was Enter, yet key_scan ends as 1, the scan code of Esc, as it does when Esc
    // itself leaves the screen.
    EXPECT_EQ(mem_read8(fs(), gd::fd::key_scan), 1);
}

TEST_F(OptionsTest, EscWhileASongPlaysStopsItAndReturnsToTheTitle) {
    run({DOWN, DOWN, LEFT, ENTER, ESC});
    // One step left of Music Off is song 11. It plays on until the title has been drawn, and the
    // "stop" comes before the final fade.
    const std::vector<std::string> expected = {"release", "load songs 1", "fade 0", "play 11",
                                               "title",   "stop",         "fade 1"};
    EXPECT_EQ(seen.events, expected);
    EXPECT_EQ(mem_read8(fs(), gd::fd::music_playing), 0);
}

}  // namespace
