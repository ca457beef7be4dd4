// The title menu over the front-end fixture.
#include <algorithm>

#include "image/sprites.h"
#include "screen_fixture.h"

namespace {

class TitleMenuTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // With the latch shut, the first frame has to wait too, and frame_waits counts one poll
        // for it.
        mem_write8(fs(), gd::fd::frame_latch, 1);  // the previous frame's
    }
    // Hides the base class's run and fixes the menu's entry offset.
    void run(const std::vector<int>& script) { ScreenTest::run(0x0E9D, script); }

    static uint8_t next_screen() { return mem_read8(dg(), gd::dg::screen_state); }
    // Each frame has to begin with the cursor; at(0) throws if a frame drew no text. The rows are
    // 77 for the upper entry and 97 for the lower one.
    static std::vector<uint16_t> cursor_rows() {
        std::vector<uint16_t> v;
        for (const std::vector<Text>& f : seen.frames) {
            EXPECT_EQ(f.at(0).s, "> (8x8)");
            EXPECT_EQ(f.at(0).x, 120);
            EXPECT_EQ(f.at(0).colour, 1);
            v.push_back(f.at(0).y);
        }
        return v;
    }
    // The poll double opens the latch at the first poll of this wait, so the count equals the
    // number of frames waited for.
    static long frame_waits() { return std::count(seen.polls.begin(), seen.polls.end(), image_address(0, 0x1024)); }
};

const std::vector<std::string> MENU_PAGE = {"fill 0 on A800", blit_event(false, gd::spr::MENU_BOX, 160, 80),
                                            blit_event(false, gd::spr::MENU, 165, 100), "fade 0"};

// Puts the events of the menu's build-up before those that a test expects of its own.
std::vector<std::string> with_menu_page(std::vector<std::string> tail) {
    tail.insert(tail.begin(), MENU_PAGE.begin(), MENU_PAGE.end());
    return tail;
}

TEST_F(TitleMenuTest, EnterOnStartPreparesANewGame) {
    run({ENTER});
    EXPECT_EQ(seen.frames.size(), 1u);
    EXPECT_EQ(frame_waits(), 1);
    EXPECT_EQ(seen.events, with_menu_page({"ship reset", "items free", "fade 1"}));
    EXPECT_EQ(next_screen(), 0);
    EXPECT_EQ(mem_read8(fs(), gd::fd::stage_index), 0xFF);
    EXPECT_EQ(mem_read8(fs(), gd::fd::continues_left), 3);
    EXPECT_EQ(mem_read8(fs(), gd::fd::play_state), 5);
    EXPECT_EQ(mem_read8(fs(), gd::fd::key_scan), ENTER);  // left for the next screen
}

TEST_F(TitleMenuTest, SpaceOnOptionDrawsTheOptionsBackground) {
    run({DOWN, NONE, SPACE});
    EXPECT_EQ(cursor_rows(), (std::vector<uint16_t>{77, 77, 97}));  // a move shows in the next frame
    EXPECT_EQ(seen.events, with_menu_page({"release", load_event(1, 0),
                                           blit_event(true, gd::spr::OPTIONS_BACKDROP, 0, 0), "fade 1"}));
    const std::vector<Text> names = {
        {40, 40, 31, "Level"}, {40, 60, 31, "Shield"}, {40, 80, 31, "Music Test"}, {40, 100, 31, "Exit OPTION"}};
    // Text 0 is the cursor, so the comparison starts at text 1.
    EXPECT_EQ(std::vector<Text>(seen.frames.back().begin() + 1, seen.frames.back().end()), names);
    EXPECT_EQ(next_screen(), 1);
    EXPECT_EQ(mem_read8(fs(), gd::fd::key_scan), SPACE);
}

TEST_F(TitleMenuTest, EveryArrowMovesToTheOtherEntryAndEscEndsTowardsTheLogo) {
    // With two entries, each arrow switches to the other one. Esc arrives at the fifth flip, and a
    // sixth frame is still drawn before the screen ends; NONE fills that flip.
    run({UP, LEFT, DOWN, RIGHT, ESC, NONE});
    EXPECT_EQ(cursor_rows(), (std::vector<uint16_t>{77, 77, 97, 77, 97, 77}));
    EXPECT_EQ(frame_waits(), 6);
    EXPECT_EQ(seen.events, with_menu_page({"fade 1"}));
    EXPECT_EQ(next_screen(), 2);
    EXPECT_EQ(mem_read8(fs(), gd::fd::key_scan), 0);
}

TEST_F(TitleMenuTest, NinetyTwoFramesWithoutAKeyEndTheScreen) {
    // More entries than the screen should use, because an exhausted script would press Esc and
    // hide a missing timeout.
    run(std::vector<int>(200, NONE));
    EXPECT_EQ(seen.frames.size(), 92u);
    EXPECT_EQ(next_screen(), 2);
}

TEST_F(TitleMenuTest, AHeldKeyKeepsTheScreenUp) {
    std::vector<int> script(300, NONE);
    script[0] = 0x1E;           // A down in the first frame
    script[119] = 0x1E | 0x80;  // and up again in frame 119
    run(script);
    // That makes 210 frames, against 92 without a key: the idle count cannot run out while the key
    // is down.
    EXPECT_EQ(seen.frames.size(), 119u + 91u);
    EXPECT_EQ(next_screen(), 2);
}

TEST_F(TitleMenuTest, ACodeLeftInKeyScanActsInTheFirstFrame) {
    struct Case {
        uint8_t left_over;
        uint8_t next;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {ESC, 2, with_menu_page({"fade 1"})},
        {SPACE, 0, with_menu_page({"ship reset", "items free", "fade 1"})},
        {ENTER, 0, with_menu_page({"ship reset", "items free", "fade 1"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left_over);
        // Each case needs a new machine and an empty record. The left-over code is written
        // afterwards, since SetUp prepares guest memory again.
        SetUp();
        mem_write8(fs(), gd::fd::key_scan, c.left_over);
        run({NONE, NONE});
        // The menu ends after one frame although the script holds no key, so the code must have
        // come from key_scan.
        EXPECT_EQ(seen.frames.size(), 1u);
        EXPECT_EQ(next_screen(), c.next);
        EXPECT_EQ(seen.events, c.events);
    }
}

}  // namespace
