/*
 * Drives the game through scripted sessions and checks what it shows and saves. The route
 * functions append steps to a Scenario, each with a condition to wait for and an optional action
 * on the Driver, so the order of the calls is the order of play. Player is run with the Driver
 * during play and steers by reading the game's variables from guest memory. The picture functions
 * build the expected screen from the game's own data, and expect_shows compares it with a
 * screenshot.
 */
#include "support/routes.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "image/builtin_image.h"
#include "image/game_data.h"
#include "image/object_states.h"
#include "image/sprites.h"

using namespace e2e;
namespace fd = gd::fd;

namespace routes {

Folder::Folder(uint32_t seed, bool score) : game(tmp.file("game")) {
    ok = make_folder(game, seed, score);
    if (ok) data = read_game_data(game);
    // The folder counts as good only when it was made and its data could be read; data stays
    // unread when the making failed.
    ok = ok && data.ok();
}

std::vector<std::string> run_args(const Folder& f, double seconds, const std::vector<std::string>& more) {
    std::vector<std::string> a = headless_args(f.game, seconds);
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// ---- ways through the front end -------------------------------------------------
Condition frames_shown(int n) {
    return [n] { return calls_since_step("f_04A4_1107") >= n; };
}

void to_title(Scenario& s) {
    s.then(
        "opening_text", entered("f_0FD8_0960"), [](Driver& d) { d.tap(key::ESC); }, 20);
    s.then("logo", entered("f_0000_0B00"), nullptr);
    // The logo screen flips once before its clip and then every frame.
    s.then("logo_frames", frames_shown(3), [](Driver& d) { d.tap(key::ENTER); });
    s.then("title", entered("f_0000_0E9D"), nullptr, 60);  // past its fade-in
}

// `name` prefixes the three steps, so a second visit to the table can be told apart from the
// first.
void table_to_logo(Scenario& s, const std::string& name) {
    s.then(name, entered("f_0000_119F"), nullptr);
    s.then(name + "_frames", frames_shown(3), [](Driver& d) { d.tap(key::ENTER); });
    s.then(name + "_logo", entered("f_0000_0B00"), nullptr);
}

void start_game(Scenario& s) {
    s.then("start", always(), [](Driver& d) { d.tap(key::ENTER); });
    // Both conditions are needed: the play routine must have been called and the state must be 1.
    s.then(
        "first_stage", [] { return calls_of("f_0000_1604") > 0 && far8(fd::play_state) == 1; }, nullptr);
}

void quit_with_shift_f10(Scenario& s) {
    s.then("quit", always(), [](Driver& d) {
        // Shift is pressed and not released here, so it is still down throughout the tap of F10.
        d.press(key::LSHIFT);
        d.tap(key::F10, 4);
    });
}

// ---- the high-score table -------------------------------------------------------
std::vector<ScoreRow> enter_row(std::vector<ScoreRow> table, const ScoreRow& row, size_t* at) {
    // The search stops at the first score that is not higher, so a tie goes above the older row.
    // With 500, 400, 300, 200, 100, a new 300 gets index 2 and the 100 drops out. A score below
    // all of them leaves the table as it was, with *at equal to its size.
    size_t i = 0;
    while (i < table.size() && row.score < table[i].score) ++i;
    *at = i;
    if (i < table.size()) {
        table.insert(table.begin() + long(i), row);
        table.pop_back();
    }
    return table;
}

std::vector<ScoreRow> default_table() {
    std::vector<ScoreRow> rows;
    for (int i = 0; i < 5; ++i) {
        const uint8_t* name = builtin_image() + gd::DGROUP_IMAGE + gd::dg::hiscore_default_names[i];
        // Scores run from 50000 down to 10000. The name is read straight from the image up to its
        // terminating zero.
        rows.push_back({uint32_t(5 - i) * 10000, reinterpret_cast<const char*>(name), 5});
    }
    return rows;
}

std::vector<ScoreRow> low_table() {
    std::vector<ScoreRow> rows;
    for (int i = 0; i < 5; ++i) rows.push_back({uint32_t(5 - i) * 100, "ROW" + std::to_string(i + 1), 5});
    return rows;
}

void expect_scores(const std::string& path, const std::vector<ScoreRow>& want) {
    const std::vector<ScoreRow> rows = read_scores(path);
    // A size mismatch ends this function at once, which keeps the loop from indexing past the end
    // of `want`.
    ASSERT_EQ(rows.size(), want.size()) << path;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].score, want[i].score) << "row " << i;
        EXPECT_EQ(rows[i].name, want[i].name) << "row " << i;
        EXPECT_EQ(rows[i].level, want[i].level) << "row " << i;
    }
}

// ---- a player -------------------------------------------------------------------
void chord(Driver& d, int trigger_sdl) {
    // The 0 key encloses the trigger: it goes down now, the trigger is down from frame +2 to +6,
    // and 0 comes up at +8. The later events wait in the driver's queue, so this returns
    // immediately.
    d.press(key::digit(0));
    d.pending.push_back({d.frame + 2, trigger_sdl, true});
    d.pending.push_back({d.frame + 6, trigger_sdl, false});
    d.pending.push_back({d.frame + 8, key::digit(0), false});
}

// Keys are pressed or released only when the wanted state changes; the members remember what is
// held from one call to the next.
void Player::operator()(Driver& d) {
    if (passive || calls_of("f_0000_1604") == 0) return;
    const uint8_t state = far8(fd::play_state);
    const bool playing = state == 1 || state == 2 || state == 9;
    if (playing != fire_) {
        for (int k : {key::D, key::C}) playing ? d.press(k) : d.release(k);
        fire_ = playing;
    }
    // Up and down towards the boss's weak point (mid-screen otherwise).
    const int target = state == 2 ? int16_t(far16(fd::boss + gd::enemy_rec::y)) : 100;
    // A band of 3 either side of the target keeps the ship from jittering: for target 100, up is
    // held above 103, down below 97, and neither between.
    const int y = int16_t(far16(fd::player_ship + gd::ship::y));
    const bool want_up = playing && y > target + 3, want_down = playing && y < target - 3;
    if (want_up != up_) {
        want_up ? d.press(key::UP) : d.release(key::UP);
        up_ = want_up;
    }
    if (want_down != down_) {
        want_down ? d.press(key::DOWN) : d.release(key::DOWN);
        down_ = want_down;
    }
    // This return comes after the key handling, so that leaving play has already released the fire
    // and arrow keys.
    if (!playing) return;
    const int stage = far8(fd::stage_index);
    // The skip is sent once per stage, early in it, and more than 12 frames after the last chord;
    // a chord takes 8 frames, so two don't overlap. It also restarts the 140-frame wait for the
    // refill.
    if (skip && state == 1 && stage != skipped_stage_ && int16_t(far16(fd::stage_progress)) < 250 &&
        d.frame - last_refill_ > 12) {
        chord(d, key::digit(9));  // the timeline to its end
        skipped_stage_ = stage;
        last_refill_ = d.frame;
    } else if (d.frame - last_refill_ > 140) {
        chord(d, key::digit(8));  // shield, gun, weapons, pods, barrier
        last_refill_ = d.frame;
    }
}

// ---- pictures -------------------------------------------------------------------
Picture title_picture(const GameData& g, int cursor) {
    Picture p(g, 0);
    return p.sprite(gd::spr::MENU_BOX, 160, 80).sprite(gd::spr::MENU, 165, 100).text8(120, 77 + 20 * cursor, 1, ">");
}

Picture options_picture(const GameData& g, int cursor, const char* level, const char* shield, const char* song) {
    static const char* const entries[] = {"Level", "Shield", "Music Test", "Exit OPTION"};
    Picture p(g, 0);
    p.opaque(gd::spr::OPTIONS_BACKDROP, 0, 0);
    for (int i = 0; i < 4; ++i) p.text16(40, 40 + 20 * i, 31, entries[i]);
    // The cursor counts from 1 to 4. The chosen entry is drawn again over itself in another
    // colour: cursor 2 gives y 60, where the loop put entries[1].
    p.text16(40, 20 + 20 * cursor, 3, entries[cursor - 1]);
    const char* values[] = {level, shield, song};
    // The copy one pixel right and down goes first, so that the second pass covers it and leaves
    // only a shadow.
    for (int i = 0; i < 3; ++i) p.text16(201, 41 + 20 * i, 240, values[i]);
    for (int i = 0; i < 3; ++i) p.text16(200, 40 + 20 * i, 1, values[i]);
    return p;
}

Picture hiscore_picture(const GameData& g, const std::vector<ScoreRow>& rows) {
    Picture p(g, 0);
    p.opaque(gd::spr::HISCORE_BACKDROP, 0, 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        const char* level = rows[i].level == 3 ? "HARD" : rows[i].level == 5 ? "NORMAL" : "EASY";
        char row[128];
        // Scores are held in tenths of what is shown: 5000 appears as 50000.
        std::snprintf(row, sizeof row, "%d. %-10lu %-11s    %-6s", int(i + 1), (unsigned long)(rows[i].score * 10u),
                      rows[i].name.c_str(), level);
        p.text16(20, 40 + 32 * int(i), 0x1F, row);
    }
    return p;
}

Picture hud_picture(const GameData& g, const Hud& h) {
    Picture p(g);
    char text[32];
    // The last digit is a literal 0 here, so a score of 0 reads "00".
    std::snprintf(text, sizeof text, "%lu0", (unsigned long)h.score);
    p.text8(16, 11, 0x2F, text);
    std::snprintf(text, sizeof text, "STAGE %d", h.stage);
    p.text8(256, 11, 0x2F, text);
    // One mark per shield point, the first at x 248, capped at a full shield; a value of SPENT or
    // above draws none.
    for (int i = 1; i <= gd::hp::FULL_SHIELD && i <= h.shield && h.shield < gd::hp::SPENT; ++i)
        p.text8((i + 30) * 8, 188, 3, "~");
    std::snprintf(text, sizeof text, "%d", h.lives);
    return p.text8(24, 188, 3, text);
}

Hud hud_now() {
    Hud h;
    // The score spans two words, low word first: 0x0001 then 0x0002 makes 0x00020001.
    h.score = uint32_t(far16(fd::score)) | uint32_t(far16(uint16_t(fd::score + 2))) << 16;
    h.stage = far8(fd::stage_index) + 1;
    h.lives = far8(fd::player_ship + gd::ship::lives);
    h.shield = int16_t(far16(fd::player_ship + gd::ship::shield));
    return h;
}

std::string compare(const Picture& want, const std::string& shot, int* wrong, Rect r) {
    std::string where;
    *wrong = want.mismatches(read_ppm(shot), r, &where);
    return shot + ": " + std::to_string(*wrong) + " of " + std::to_string(want.predicted(r)) +
           " predicted pixels differ, the first at " + where;
}

void expect_clean(const Outcome& run) {
    EXPECT_EQ(run.status, 0) << "signal " << run.signal << "\n" << run.err;
    // The error output is searched even after a zero status, since a report there need not change
    // how the program exits.
    for (const char* report : {"fault", "Sanitizer", "runtime error", "far_call:"})
        EXPECT_EQ(run.err.find(report), std::string::npos) << run.err;
}

void expect_shows(const Picture& want, const std::string& shot, Rect r) {
    int wrong = 0;
    const std::string detail = compare(want, shot, &wrong, r);
    // Without a predicted pixel in the rectangle there would be nothing to differ, and the
    // comparison would pass without testing anything.
    EXPECT_GT(want.predicted(r), 0) << shot;
    EXPECT_EQ(wrong, 0) << detail;
}

}  // namespace routes
