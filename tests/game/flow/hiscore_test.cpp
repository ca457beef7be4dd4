// The high-score screen over the front-end fixture, with a table of five
// rows written by the test and the rows' texts checked against the host
// C library's formatting.
#include <cstdio>
#include <fstream>

#include "image/sprites.h"
#include "runtime/clib/clib.h"
#include "runtime/dos/dos.h"
#include "screen_fixture.h"

namespace {

namespace hr = gd::hiscore_rec;

struct Row {
    uint32_t score;
    std::string name;
    uint8_t level;
    bool operator==(const Row&) const = default;
};

const std::vector<Row> TABLE = {
    {500, "ANN", 3}, {400, "BEN", 5}, {300, "CID", 7}, {200, "DOT", 5}, {100, "EDDIE", 9},
};

uint16_t row_addr(int i) { return uint16_t(gd::fd::hiscore_table + hr::size * i); }

void write_table(const std::vector<Row>& rows) {
    for (int i = 0; i < hr::count; ++i) {
        const uint16_t at = row_addr(i);
        mem_write16(fs(), at, uint16_t(rows[i].score));
        mem_write16(fs(), uint16_t(at + 2), uint16_t(rows[i].score >> 16));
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
        for (uint16_t k = 0; uint8_t c = mem_read8(fs(), uint16_t(at + hr::name + k)); ++k) r.name += char(c);
        rows.push_back(r);
    }
    return rows;
}

// The program's texts: the level names and the row format.
struct Texts {
    const char *hard = "HARD", *normal = "NORMAL", *easy = "EASY";
    const char* row = "%d. %-10lu %-11s    %-6s";
};

std::string row_text(int i, const Row& r, const Texts& t = {}) {
    const char* level = r.level == 3 ? t.hard : r.level == 5 ? t.normal : t.easy;
    char s[100];
    std::snprintf(s, sizeof s, t.row, i + 1, (unsigned long)(uint32_t(r.score * 10)), r.name.c_str(), level);
    return s;
}

class HiscoreTest : public ScreenTest {
protected:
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
    void run(const std::vector<int>& script) { ScreenTest::run(0x119F, script); }
    // The texts that the text entry drew (the 0x101 colour), in order.
    static std::vector<Text> typed_texts() {
        std::vector<Text> v;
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
    for (int i = 0; i < hr::count; ++i) expected.push_back({20, uint16_t(40 + 32 * i), 0x1F, row_text(i, TABLE[i])});
    ASSERT_FALSE(seen.frames.empty());
    EXPECT_EQ(seen.frames[0], expected);
    EXPECT_EQ(expected[4].s, "5. 1000       EDDIE          EASY  ");  // any other level byte is EASY
    const std::vector<std::string> events = {
        "release", load_event(0, 1), "load songs 1", blit_event(true, gd::spr::HISCORE_BACKDROP, 0, 0),
        "play 11", "fade 0",         "fade 1",       "stop"};
    EXPECT_EQ(seen.events, events);
    EXPECT_EQ(mem_read8(fs(), gd::fd::song_loop), 0);
}

TEST_F(HiscoreTest, TextsAreTheProgramsOwn) {
    // Other texts of the same lengths in their places: the screen shows them.
    const Texts t{"hard", "normal", "easy", "%d) %-10lu %-11s  | %-6s"};
    auto put = [](uint16_t at, const std::string& text) {
        for (size_t k = 0; k <= text.size(); ++k) mem_write8(dg(), uint16_t(at + k), k < text.size() ? text[k] : 0);
    };
    put(0x163A, t.hard);
    put(0x163F, t.normal);
    put(0x1646, t.easy);
    put(0x164B, t.row);
    put(0x1668, "%d) %-10lu %s");
    set_score(450);  // row 1
    seen.typed = {0x1E, release(0x1E), ENTER, release(ENTER)};
    run({NONE, ESC});
    const std::vector<Row> table = {TABLE[0], {450, "a", 7}, TABLE[1], TABLE[2], TABLE[3]};
    ASSERT_FALSE(seen.frames.empty());
    for (int i = 0; i < hr::count; ++i) {
        ASSERT_GT(seen.frames[0].size(), size_t(i));
        // The new row is drawn with its name still empty.
        EXPECT_EQ(seen.frames[0][size_t(i)].s, row_text(i, i == 1 ? Row{450, "", 7} : table[size_t(i)], t));
    }
    EXPECT_EQ(seen.frames[0][0].s, "1) 5000       ANN          | hard  ");
    bool redrawn = false;
    for (const std::vector<Text>& f : seen.frames)
        for (const Text& x : f) redrawn = redrawn || x == Text{20, 72, 0x1F, "2) 4500       a"};
    EXPECT_TRUE(redrawn);
}

TEST_F(HiscoreTest, TypedNameGoesIntoTheNewRowWithEnterOrEsc) {
    for (int end : {ENTER, ESC}) {
        SCOPED_TRACE(end);
        SetUp();
        set_score(450);  // row 1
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
        if (c.key_held_at_start) key_byte(&cpu, 0x1E);
        run(std::vector<int>(20, NONE));
        EXPECT_EQ(seen.frames.size(), c.frames);
        const std::vector<std::string> tail = {"fade 1", "opening", "fade 1", "fade 1", "stop"};
        ASSERT_GE(seen.events.size(), tail.size());
        EXPECT_EQ(std::vector<std::string>(seen.events.end() - 5, seen.events.end()), tail);
        EXPECT_EQ(mem_read8(dg(), gd::dg::screen_state), 2);
    }
}

TEST_F(HiscoreTest, ADamagedScoreFileShowsCutNamesAndWritesNothingAboveTheRowBuffer) {
    // A score file of 85 'A's: no name ends in a zero byte. The start-up
    // loading reads it (the other files are empty, so it reads nothing
    // else) and cuts every name at its twelfth byte.
    TempDir dir;
    std::ofstream(dir.file("SCORE.DAT"), std::ios::binary) << std::string(85, 'A');
    for (const char* empty : {"VAK.DAT", "VSPRITE.PAT"}) std::ofstream(dir.file(empty), std::ios::binary);
    dos_set_game_dir(dir.path().c_str());
    clib_files_reset();
    call_guest(&cpu, 0x116B, 0x0004);
    const Row cut{0x41414141, std::string(11, 'A'), 'A'};
    const std::vector<Row> table(hr::count, cut);
    EXPECT_EQ(read_table(), table);

    // The guest stack from the row buffer up: the level name buffer, the
    // caller's saved BP, the return address and the caller's own words.
    constexpr uint8_t UNTOUCHED = 0xCC;
    const uint16_t sp = cpu.SP, bp = 0x2CAE;
    cpu.BP = bp;
    for (uint16_t at = uint16_t(sp - 0x100); at != uint16_t(sp + 0x40); ++at) mem_write8(cpu.SS, at, UNTOUCHED);
    set_score(0);  // no new row
    run({NONE, ESC});
    EXPECT_EQ(cpu.BP, bp);

    std::vector<Text> rows;
    for (int i = 0; i < hr::count; ++i) rows.push_back({20, uint16_t(40 + 32 * i), 0x1F, row_text(i, cut)});
    ASSERT_FALSE(seen.frames.empty());
    EXPECT_EQ(seen.frames[0], rows);
    EXPECT_EQ(rows[0].s, "1. 2358021258 AAAAAAAAAAA    EASY  ");  // the score wraps in 32 bits

    const uint16_t frame_bp = uint16_t(sp - 6), level_name = uint16_t(frame_bp - 0x0A);
    std::vector<uint8_t> want = {'E',       'A',       'S',       'Y',       0,           UNTOUCHED,
                                 UNTOUCHED, UNTOUCHED, UNTOUCHED, UNTOUCHED, uint8_t(bp), uint8_t(bp >> 8),
                                 0xF0,      0xFF,      0x00,      0xF0};
    want.resize(want.size() + 0x40, UNTOUCHED);
    std::vector<uint8_t> got;
    for (uint16_t at = level_name; at != uint16_t(sp + 0x40); ++at) got.push_back(mem_read8(cpu.SS, at));
    EXPECT_EQ(got, want);
}

}  // namespace
