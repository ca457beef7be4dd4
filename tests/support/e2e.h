// What the end-to-end tests of the whole game share: game folders written
// by vak-testgame, runs of build/vaktolbrin, and independent readers of
// what a run leaves behind (screenshots, the call trace, the WAV capture
// through sox, SCORE.DAT), with the pictures that the folder's own sprites,
// fonts and palette predict.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/processes.h"

namespace e2e {

// ---- files and folders --------------------------------------------------------
std::string build_dir();  // VAK_BUILD_DIR
bool write_file(const std::string& path, const std::string& data);
bool file_exists(const std::string& path);
// Runs `build/vak-testgame DIR --seed N [--score]`; true when it worked.
bool make_folder(const std::string& dir, uint32_t seed = 1, bool score = false);
// A command found on PATH (sox, oggenc, ...).
bool have_tool(const char* name);
// The names in a folder ("." and ".." left out).
std::set<std::string> names_in(const std::string& folder);
// What the symbolic link at `path` holds; "" when it is not a link.
std::string link_of(const std::string& path);

// ---- runs ---------------------------------------------------------------------
struct Outcome {
    int status = -1;  // exit status, or -1 when the process did not exit
    int signal = 0;   // the signal that ended it, if any
    std::string err;  // what it printed on stderr
    double wall_s = 0;
    bool exited() const { return status >= 0; }
};
// Variables set in the child after game_child_environment; an empty value
// removes the variable.
using Environment = Variables;
// How a child differs from the usual: its environment, a signal it starts
// with, blocked and already pending (as one sent before the program could
// catch any), and whether it runs as a_player() (support/users.h), so that
// permissions hold as they hold for a player. The folders the game uses
// must let that user in.
struct ChildSetup {
    Environment env;
    int pending_signal = 0;
    bool unprivileged = false;
};
// build/vaktolbrin with `args` in folder `cwd` (a child of start_child's,
// processes.h), stderr kept; a run that outlasts `wall_limit_s` is ended by
// SIGALRM, with a failure that says so.
Outcome run_game(const std::string& cwd, const std::vector<std::string>& args, int wall_limit_s = 300,
                 const ChildSetup& setup = {});
// A shell script (sh -e) in folder `cwd`, as run_game runs the game; the
// limit ends the shell, and what it started is ended with its group.
Outcome run_shell(const std::string& cwd, const std::string& script, int wall_limit_s = 300);
// What run_game and run_scenario share. In the child, before the game
// starts: SDL's dummy drivers, no settings folder from APPDATA, no default
// folder from VAK_DEFAULT_GAME, the host's logs off. In the parent: waits
// for the child started at `start` (by start_child) whose own time limit
// is `wall_limit_s` (a failure when that limit, SIGALRM, ended it; a child
// that the limit could not end, stopped or with SIGALRM blocked, is killed
// HANG_S later, after a failure that says so), ends what is left of its
// process group, and reads its stderr back from `err_path` (when one is
// given).
void game_child_environment();
// The variables that game_child_environment sets, for a child started
// otherwise (spawn_process).
Environment game_environment();
// In a child of start_child's whose descriptors are set:
// game_child_environment, then
// build/vaktolbrin with `args`, ended by SIGALRM after `wall_limit_s`.
// Never returns (status 101 when the program cannot be run).
[[noreturn]] void exec_game(const std::vector<std::string>& args, unsigned wall_limit_s);
Outcome wait_for_game(pid_t pid, std::chrono::steady_clock::time_point start, int wall_limit_s,
                      const std::string& err_path = "");
// The usual headless arguments: folder, headless, no launcher, time limit.
std::vector<std::string> headless_args(const std::string& game, double seconds);
// A "--keys" or "--shots" text from (time, key or file) pairs.
std::string timed(const std::vector<std::pair<double, std::string>>& items);
// The debug chord at time t: the held key 0, the trigger 0.05 s later.
void chord(std::vector<std::pair<double, std::string>>& presses, double t, const std::string& trigger);

// ---- the folder's data --------------------------------------------------------
struct Sprite {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
};
struct GameData {
    std::vector<uint8_t> palette;        // 768 six-bit levels
    std::vector<uint8_t> font8, font16;  // 95 glyphs from 0x20, 8 and 16 bytes each
    std::vector<Sprite> sprites;         // 208
    bool ok() const { return palette.size() == 768 && sprites.size() == 208 && font16.size() == 1520; }
};
// Reads VAK.DAT and VSPRITE.PAT in the formats the game reads.
GameData read_game_data(const std::string& folder);

// ---- pictures -----------------------------------------------------------------
// A 320 x 200 screenshot (P6 PPM as the game writes it).
struct Image {
    int w = 0, h = 0;
    std::string rgb;
    bool ok() const { return w == 320 && h == 200 && rgb.size() == 320u * 200u * 3u; }
};
Image read_ppm(const std::string& path);

struct Rect {
    int x0 = 0, y0 = 0, x1 = 320, y1 = 200;  // x1, y1 exclusive
};

// The picture that a sequence of drawings predicts, in palette indices;
// pixels that nothing predicts (-1) are not compared.
class Picture {
public:
    explicit Picture(const GameData& data, int background = -1);
    // Sprite n centred on (cx, cy), colour 0 transparent, clipped to `clip`.
    Picture& sprite(int n, int cx, int cy, Rect clip = {});
    // Sprite n with its top-left corner at (x, y), every pixel.
    Picture& opaque(int n, int x, int y);
    // Text with the 8x8 or 8x16 font; colour 256 and above paints clear bits 0.
    Picture& text8(int x, int y, int colour, const std::string& s);
    Picture& text16(int x, int y, int colour, const std::string& s);
    Picture& fill(Rect r, int colour);
    int at(int x, int y) const { return px_[size_t(y * 320 + x)]; }

    // Pixels predicted inside `r` whose colour differs in the screenshot;
    // `where` names the first of them.
    int mismatches(const Image& shot, Rect r = {}, std::string* where = nullptr) const;
    // Predicted pixels inside `r`.
    int predicted(Rect r = {}) const;
    // The RGB that the DAC shows for a palette index.
    std::string rgb_of(int index) const;

private:
    void glyph(const uint8_t* rows, int nrows, int x, int y, int colour);
    const GameData& data_;
    std::vector<int16_t> px_;
};

// The logo screen's still picture (page A800 once the emblem and both
// slides are stamped): the title picture and the corner picture copied
// whole, the emblem and the two slides with colour 0 clear.
Picture logo_picture(const GameData& g);

// ---- the call trace -------------------------------------------------------------
struct Call {
    double t;
    std::string name;
};
// The calls of "--trace-calls" whose routine name is in `names` (all when
// empty), in order.
std::vector<Call> read_trace(const std::string& path, const std::set<std::string>& names = {});
std::vector<double> times_of(const std::vector<Call>& trace, const std::string& name);
// First call of `name` at or after `from`; -1 when there is none.
double first_after(const std::vector<Call>& trace, const std::string& name, double from = 0);
// Whether `names` occur in this order (not necessarily next to each other)
// from time `from` on; `missing` names the first that did not.
bool in_order(const std::vector<Call>& trace, const std::vector<std::string>& names, double from = 0,
              std::string* missing = nullptr);

// ---- sound through sox ----------------------------------------------------------
struct Level {
    double rms = 0;      // RMS amplitude, 0..1
    double max = 0;      // largest absolute sample, 0..1
    double peak_hz = 0;  // the strongest line of sox's spectrum, Hz
};
// sox's "stat" and "stat -freq" of the left channel of `wav` from t0 for
// `seconds` (at least 0.1 s for a spectrum); the peak is placed between
// its neighbouring lines (about 1 Hz for a steady tone).
Level sox_level(const std::string& wav, double t0, double seconds);
// The length of a sound file as sox reads it; -1 when it cannot.
double sox_seconds(const std::string& wav);
// A tone as an .ogg file made by sox and oggenc; true when it worked.
bool make_ogg_tone(const std::string& path, double hz, double seconds);

// ---- songs through midicsv --------------------------------------------------------
struct Note {
    long start, end;  // ticks
    int channel, key;
};
struct Song {
    std::vector<Note> notes;
    std::vector<std::pair<long, long>> bends;  // (tick, value 0..0x3FFF, 0x2000 = none)
    bool ok = false;
};
// Song `number` of a song file (a table of twenty sizes, then the songs,
// each byte XORed with `scramble`), read by midicsv.
Song read_song(const std::string& song_file, int number, uint8_t scramble);
// The frequency of a MIDI key in equal temperament (A4 = 440 Hz).
double key_hz(int key);

// ---- SCORE.DAT ------------------------------------------------------------------
struct ScoreRow {
    uint32_t score;  // tens of points
    std::string name;
    uint8_t level;
};
std::vector<ScoreRow> read_scores(const std::string& path);  // empty unless 85 bytes
// The bytes of a SCORE.DAT file that holds `rows` (five of them).
std::string score_file(const std::vector<ScoreRow>& rows);

}  // namespace e2e
