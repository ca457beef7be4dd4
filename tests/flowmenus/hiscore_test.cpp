// The high-score screen over the front-end fixture, with a table of five
// rows written by the test and the rows' texts checked against the host
// C library's formatting.
#include <cstdio>

#include "screen_fixture.h"

namespace {

namespace hr = gd::hiscore_rec;

// The score is the stored number; the screen shows it times ten (see row_text). The defaulted
// comparison lets whole tables be checked at once.
struct Row {
    uint32_t score;
    std::string name;
    uint8_t level;
    bool operator==(const Row&) const = default;
};

// In falling order of score, with the level bytes 3 and 5 and two others, so that each of the
// three level words is shown.
const std::vector<Row> TABLE = {
    {500, "ANN", 3}, {400, "BEN", 5}, {300, "CID", 7}, {200, "DOT", 5}, {100, "EDDIE", 9},
};

uint16_t row_addr(int i) { return uint16_t(gd::fd::hiscore_table + hr::size * i); }

// The rows must number at least hr::count. A score is stored as two words, the low one first.
void write_table(const std::vector<Row>& rows) {
    for (int i = 0; i < hr::count; ++i) {
        const uint16_t at = row_addr(i);
        mem_write16(fs(), at, uint16_t(rows[i].score));
        mem_write16(fs(), uint16_t(at + 2), uint16_t(rows[i].score >> 16));
        // The rest of the name field is filled with zeros, which wipes an earlier, longer name and
        // gives read_table its end mark.
        for (int k = 0; k < hr::name_bytes; ++k)
            mem_write8(fs(), uint16_t(at + hr::name + k), k < int(rows[i].name.size()) ? rows[i].name[k] : 0);
        mem_write8(fs(), uint16_t(at + hr::level), rows[i].level);
    }
}

std::vector<Row> read_table() {
    std::vector<Row> rows;
    for (int i = 0; i < hr::count; ++i) {
        const uint16_t at = row_addr(i);
        Row r{uint32_t(mem_read16(fs(), at) | mem_read16(fs(), uint16_t(at + 2)) << 16), "",
              mem_read8(fs(), uint16_t(at + hr::level))};
        // Stops at the zero byte and not at the field's width, so a name needs a zero after it.
        for (uint16_t k = 0; uint8_t c = mem_read8(fs(), uint16_t(at + hr::name + k)); ++k) r.name += char(c);
        rows.push_back(r);
    }
    return rows;
}

// Builds the full line with padded columns. The product is cut to 32 bits before it is widened, so
// a large score wraps the same way on hosts whose long has 64 bits.
std::string row_text(int i, const Row& r) {
    const char* level = r.level == 3 ? "HARD" : r.level == 5 ? "NORMAL" : "EASY";
    char s[100];
    std::snprintf(s, sizeof s, "%d. %-10lu %-11s    %-6s", i + 1, (unsigned long)(uint32_t(r.score * 10)),
                  r.name.c_str(), level);
    return s;
}

class HiscoreTest : public ScreenTest {
protected:
    // Tests with several cases call this again for each one, to get back the unchanged table. The
    // level option 7 is what a new row must carry as its level.
    void SetUp() override {
        ScreenTest::SetUp();
        write_table(TABLE);
        mem_write8(fs(), gd::fd::frame_latch, 1);
        mem_write8(dg(), gd::dg::level_option, 7);
    }
    void set_score(uint32_t v) {
        mem_write16(fs(), gd::fd::score, uint16_t(v));
        mem_write16(fs(), uint16_t(gd::fd::score + 2), uint16_t(v >> 16));
    }
    // Hides the base's run, so that each test here starts the routine at 0x119F.
    void run(const std::vector<int>& script) { ScreenTest::run(0x119F, script); }
    // The texts that the text entry drew (the 0x101 colour), in order.
    static std::vector<Text> typed_texts() {
        std::vector<Text> v;
        // Goes through the frames in order, so the first element is the first text the entry drew.
        for (const std::vector<Text>& f : seen.frames)
            for (const Text& t : f)
                if (t.colour == 0x101) v.push_back(t);
        return v;
    }
};

TEST_F(HiscoreTest, ScoreGoesIntoTheTableWhereItBelongs) {
    struct Case {
        const char* name;
        uint32_t score;
        int row;  // -1: none
        std::vector<Row> table;
    };
    // A tie goes above the older row: with 300 the new row takes row 2, the old 300 and 200 move
    // down one, and EDDIE's 100 drops out. A score below the last row leaves the table alone.
    const Case cases[] = {
        {"above row 0", 900, 0, {{900, "", 7}, TABLE[0], TABLE[1], TABLE[2], TABLE[3]}},
        {"equal to row 2", 300, 2, {TABLE[0], TABLE[1], {300, "", 7}, TABLE[2], TABLE[3]}},
        {"equal to row 4", 100, 4, {TABLE[0], TABLE[1], TABLE[2], TABLE[3], {100, "", 7}}},
        {"below every row", 99, -1, TABLE},
        {"a visit from the logo", 0, -1, TABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_score(c.score);
        // Enter is the only key typed, so the new row keeps an empty name.
        seen.typed = {ENTER};
        run({NONE, NONE, ESC});
        EXPECT_EQ(read_table(), c.table);
        const std::vector<Text> typed = typed_texts();
        if (c.row < 0) {
            EXPECT_TRUE(typed.empty());
            EXPECT_EQ(seen.frames.size(), 1u + 3u);  // the static page, then a frame per script byte
        } else {
            ASSERT_FALSE(typed.empty());
            EXPECT_EQ(typed[0].x, 132);
            EXPECT_EQ(typed[0].y, 40 + 32 * c.row);
        }
        EXPECT_EQ(mem_read8(dg(), gd::dg::screen_state), 2);
    }
}

TEST_F(HiscoreTest, StaticPageShowsEveryRowWithItsLevel) {
    run({NONE, ESC});
    std::vector<Text> expected;
    // With the score left unset no new row is made, so the expected texts come straight from
    // TABLE.
    for (int i = 0; i < hr::count; ++i) expected.push_back({20, uint16_t(40 + 32 * i), 0x1F, row_text(i, TABLE[i])});
    ASSERT_FALSE(seen.frames.empty());
    EXPECT_EQ(seen.frames[0], expected);
    EXPECT_EQ(expected[4].s, "5. 1000       EDDIE          EASY  ");  // any other level byte is EASY
    // The whole list is compared, so an extra, missing or reordered load, fade or song call fails
    // too.
    const std::vector<std::string> events = {"release",      "load sprites 9B:0 AD:1", "load songs 1",
                                             "opaque AD at 0,0 on A800", "play 11", "fade 0", "fade 1", "stop"};
    EXPECT_EQ(seen.events, events);
    EXPECT_EQ(mem_read8(fs(), gd::fd::song_loop), 0);
}

TEST_F(HiscoreTest, TypedNameGoesIntoTheNewRowWithEnterOrEsc) {
    for (int end : {ENTER, ESC}) {
        SCOPED_TRACE(end);
        SetUp();
        // 450 falls between 500 and 400, so ANN stays on top, the next three rows move down and
        // EDDIE drops out.
        set_score(450);  // row 1
        // Each key goes down and up again; the two letters arrive in the table as lower-case "ab".
        // Both end keys must keep the name.
        seen.typed = {0x1E, release(0x1E), 0x30, release(0x30), end, release(end)};
        run({NONE, NONE, ESC});
        std::vector<Row> table = {TABLE[0], {450, "ab", 7}, TABLE[1], TABLE[2], TABLE[3]};
        EXPECT_EQ(read_table(), table);
        // The row is written again without its level column over A800.
        bool redrawn = false;
        for (const std::vector<Text>& f : seen.frames)
            for (const Text& t : f) redrawn = redrawn || t == Text{20, 72, 0x1F, "2. 4500       ab"};
        EXPECT_TRUE(redrawn);
        EXPECT_EQ(mem_read8(fs(), gd::fd::song_loop), 0);
        EXPECT_EQ(mem_read8(dg(), gd::dg::screen_state), 2);
    }
}

// The frame counts follow the song: one seen over at frame 5 gives 6 frames, at frame 3 gives 4.
// Without music the screen ends after 3.
TEST_F(HiscoreTest, SongEndWithoutAKeyRunsTheOpeningFirst) {
    struct Case {
        const char* name;
        bool music;
        int song_ends;  // frame at whose flip the song is seen over, or -1
        bool key_held_at_start;
        size_t frames;
    };
    const Case cases[] = {
        // The static page's texts come first, then one frame per page copy.
        {"song ends", true, 5, false, 6},
        {"no music", false, -1, false, 3},
        {"a key held at the start does not end the screen", true, 3, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        seen.music = c.music;
        seen.on_frame = [&c](int frame) {
            if (frame == c.song_ends) mem_write8(fs(), gd::fd::music_playing, 0);
        };
        // The key goes down before the screen starts and is not released, so the screen finds it
        // already held.
        if (c.key_held_at_start) key_byte(&cpu, 0x1E);
        // Twenty script bytes without a key are far more than any case uses, so the screen has to
        // end by itself.
        run(std::vector<int>(20, NONE));
        EXPECT_EQ(seen.frames.size(), c.frames);
        const std::vector<std::string> tail = {"fade 1", "opening", "fade 1", "fade 1", "stop"};
        ASSERT_GE(seen.events.size(), tail.size());
        // Only the last five events are compared, as the cases differ in what comes before them.
        EXPECT_EQ(std::vector<std::string>(seen.events.end() - 5, seen.events.end()), tail);
        EXPECT_EQ(mem_read8(dg(), gd::dg::screen_state), 2);
    }
}

}  // namespace
