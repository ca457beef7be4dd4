// What the game's end-to-end routes share: the ways through the front end,
// a player for the stages, and the pictures that the folder's own sprites
// and fonts predict for the screens.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/machine.h"
#include "support/scenario.h"

namespace routes {

// A temporary folder with a vak-testgame folder "game" in it and the
// folder's data read back.
struct Folder {
    explicit Folder(uint32_t seed = 1, bool score = false);
    TempDir tmp;
    std::string game;
    e2e::GameData data;
    bool ok = false;
    std::string file(const std::string& name) const { return tmp.file(name); }
};

// The arguments of a headless run of `seconds` on the folder.
std::vector<std::string> run_args(const Folder& f, double seconds, const std::vector<std::string>& more = {});

// ---- ways through the front end -------------------------------------------------
// A screen has shown `n` frames since the previous step (its page flips).
e2e::Condition frames_shown(int n);
// On the high-score table, a key once it shows, then the logo screen.
void table_to_logo(e2e::Scenario& s, const std::string& name);
// Left Shift held and F10: the keyboard handler's quit, which writes
// SCORE.DAT and ends the program.
void quit_with_shift_f10(e2e::Scenario& s);

// ---- the high-score table -------------------------------------------------------
// The table after the high-score screen has entered `row`: above the first
// row whose score it reaches, the last row dropped; `at` is its place (5
// when it did not enter).
std::vector<e2e::ScoreRow> enter_row(std::vector<e2e::ScoreRow> table, const e2e::ScoreRow& row, size_t* at);
// The table of a folder without SCORE.DAT: 500,000 down to 100,000 points
// on Normal, with the image's default names.
std::vector<e2e::ScoreRow> default_table();
// A table of low scores of our own (5,000 down to 1,000 points, names ROW1
// to ROW5, on Normal), so that a short game enters it.
std::vector<e2e::ScoreRow> low_table();
// Expects the SCORE.DAT file to hold these rows.
void expect_scores(const std::string& path, const std::vector<e2e::ScoreRow>& want);
// Esc during the opening's first text, a key on the logo screen once its
// clip has played, and the title menu up and waiting.
void to_title(e2e::Scenario& s);
// Enter on START from the title menu; ready when the first stage plays.
void start_game(e2e::Scenario& s);

// ---- a player -------------------------------------------------------------------
// Plays the stages from what it reads: fires both weapons, lines the ship
// up with the boss's weak point, refills the ship through the debug chord
// every two seconds and, when `skip` is set, jumps each stage's timeline to
// its end. With `passive` it only watches (the ship is left to its fate).
struct Player {
    bool passive = false;
    bool skip = true;
    void operator()(e2e::Driver& d);

private:
    bool up_ = false, down_ = false, fire_ = false;
    int64_t last_refill_ = -1000;
    int skipped_stage_ = -1;
};

// The debug chord: the held key down, the trigger 2 frames later.
void chord(e2e::Driver& d, int trigger_sdl);

// ---- pictures -------------------------------------------------------------------
// The title menu with its cursor on START (0) or OPTION (1).
e2e::Picture title_picture(const e2e::GameData& g, int cursor);
// The options screen: its page (its backdrop and the four entries), the
// cursor's entry (1 to 4) drawn again in colour 3, the level, shield and
// song names over their shadows.
e2e::Picture options_picture(const e2e::GameData& g, int cursor, const char* level, const char* shield,
                             const char* song);
// The high-score table over its picture, as SCORE.DAT rows give it.
e2e::Picture hiscore_picture(const e2e::GameData& g, const std::vector<e2e::ScoreRow>& rows);
// The head-up display's texts and pips (only their set pixels).
struct Hud {
    uint32_t score;  // tens of points
    int stage;       // 1..6
    int lives, shield;
};
e2e::Picture hud_picture(const e2e::GameData& g, const Hud& h);
// The HUD as the game's memory holds it now (in the running child).
Hud hud_now();

// A run that ended with status 0 and printed no fault or sanitizer report.
void expect_clean(const e2e::Outcome& run);

// The screenshot's mismatches against a picture, with where the first is
// and the file, for a failure message.
std::string compare(const e2e::Picture& want, const std::string& shot, int* wrong, e2e::Rect r = {});
// Expects the screenshot to show every pixel the picture predicts.
void expect_shows(const e2e::Picture& want, const std::string& shot, e2e::Rect r = {});

}  // namespace routes
