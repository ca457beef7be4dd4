// Keys typed at the game's window as a player types them: the game's own
// start-up in a child process, windowed on the tests' own X server, and
// the keys sent through the tests' own X connection (XTEST), which the X
// server itself spaces, so that a busy test does not move them. The child
// reads the game's own state at every frame of its host: the ship's
// position, the title menu's cursor, the play state, the game's frame
// count, and when each key reached the window. The DOS game looks at the
// keys once a frame: a tap, however short and however it came (its press
// and release in one batch of events), is seen at exactly one look, a key
// held longer at every look while it is down, and no key waits behind
// another key's tap.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/hooks.h"
#include "image/game_data.h"
#include "runtime/host/input.h"
#include "runtime/host/video_out.h"
#include "runtime/memory/memory.h"
#include "support/files.h"
#include "support/routes.h"
#include "support/x_client.h"
#include "support/xvfb.h"

using namespace e2e;
using namespace routes;
namespace fd = gd::fd;

namespace {

// X keysyms of the keys typed.
constexpr uint32_t XK_UP = 0xff52, XK_DOWN = 0xff54, XK_LEFT = 0xff51, XK_RIGHT = 0xff53, XK_RETURN = 0xff0d,
                   XK_F1 = 0xffbe;
using Keys = std::vector<XClient::Key>;

// ---- what the child measures --------------------------------------------------------
// The ship moves 10 pixels sideways and 7 up or down at each of the game's
// looks at the keys while a direction is down.
constexpr int STEP_X = 10, STEP_Y = 7;

uint16_t ship(uint16_t field) { return far16(uint16_t(fd::player_ship + field)); }
// The game's frames: every screen flips its pages once a frame, right
// after it has looked at the keys.
long frames_shown() { return calls_of("f_04A4_1107"); }

// One row's measures, counted from the row's start.
struct Meter {
    long right = 0, left = 0, up = 0, down = 0;  // the ship's steps
    long moves = 0;                              // the title menu's cursor moves
    long passes = 0;                             // the game's frames (its looks at the keys)
    long looks_down = 0;                         // of them, with a key down at the window
    long f1_passes = -1;                         // frames from F1's arrival until paused
    long f1_ms = -1;                             // and milliseconds
    long paused = 0;                             // the game paused during the row
};

struct Child {
    std::string commands;  // the file through which the test says which row is next
    Meter m;
    bool watching = false;
    int16_t x = 0, y = 0;
    long frames = 0;
    uint8_t cursor = 0, state = 0;
    int keys_down = 0;     // at the window, as SDL's events tell
    bool f1_came = false;  // F1 reached the window; its frames are counted until the pause
    double f1_s = 0;
    double last_key_s = 0;  // when the last key event reached the window
    long passes_at_last_key = 0;
} child;

// Every key event as it reaches the program (SDL's event watch runs as the
// game's event pump takes them).
int watch_keys(void*, SDL_Event* ev) {
    if ((ev->type != SDL_KEYDOWN && ev->type != SDL_KEYUP) || ev->key.repeat) return 0;
    child.keys_down += ev->type == SDL_KEYDOWN ? 1 : -1;
    if (ev->type == SDL_KEYDOWN && ev->key.keysym.scancode == SDL_SCANCODE_F1 && !child.f1_came) {
        child.f1_came = true;
        child.f1_s = game_seconds();
        child.m.f1_passes = 0;
    }
    child.last_key_s = game_seconds();
    child.passes_at_last_key = child.m.passes;
    return 0;
}

void start_row() {
    child.m = Meter{};
    child.watching = true;
    child.f1_came = false;
    child.x = int16_t(ship(gd::ship::x));
    child.y = int16_t(ship(gd::ship::y));
    child.frames = frames_shown();
    child.cursor = dg8(gd::dg::screen_state);
    child.state = far8(fd::play_state);
    child.passes_at_last_key = 0;
}

std::string command();

// At every frame of the host: what changed since the one before. A test
// that gave up ends the run.
void measure(Driver& d) {
    if (command() == "quit") return d.finish();
    if (!child.watching) return;
    Meter& m = child.m;
    const long frames = frames_shown(), passes = frames - child.frames;
    const uint8_t cursor = dg8(gd::dg::screen_state), state = far8(fd::play_state);
    m.passes += passes;
    if (child.keys_down > 0) m.looks_down += passes;
    const bool paused = state == gd::play::PAUSED || state == gd::play::BOSS_PAUSED;
    if (child.f1_came && m.paused == 0) m.f1_passes += passes;
    if (paused && m.paused == 0 && child.f1_came) m.f1_ms = std::lround((game_seconds() - child.f1_s) * 1000);
    if (paused) m.paused = 1;
    if (cursor != child.cursor && cursor < 2) ++m.moves;
    const int16_t x = int16_t(ship(gd::ship::x)), y = int16_t(ship(gd::ship::y));
    const int dx = x - child.x, dy = y - child.y;
    if (child.state == gd::play::PLAYING || child.state == gd::play::BOSS_FIGHT) {
        (dx > 0 ? m.right : m.left) += (std::abs(dx) + STEP_X / 2) / STEP_X;
        (dy > 0 ? m.down : m.up) += (std::abs(dy) + STEP_Y / 2) / STEP_Y;
    }
    child.x = x, child.y = y, child.frames = frames, child.cursor = cursor, child.state = state;
}

std::string command() {
    std::ifstream in(child.commands);
    std::string line;
    std::getline(in, line);
    return line;
}

// The test's side: says what comes next through a file the child reads.
void say(const std::string& dir, const std::string& what) {
    const std::string path = dir + "/commands", tmp = path + ".new";
    {
        std::ofstream out(tmp);
        out << what << "\n";
    }
    std::rename(tmp.c_str(), path.c_str());
}

// ---- the rows -----------------------------------------------------------------------
Keys burst(uint32_t key) { return {{key, true, 0}, {key, false, 0}}; }
Keys tap(uint32_t key, uint32_t ms) { return {{key, true, 0}, {key, false, ms}}; }
// `count` taps of `keys` in turn, `per_second` of them a second, each held
// for half the time between two.
Keys taps(const std::vector<uint32_t>& keys, int count, int per_second) {
    Keys out;
    const uint32_t apart = uint32_t(1000 / per_second), down = apart / 2;
    for (int i = 0; i < count; ++i) {
        const uint32_t k = keys[size_t(i) % keys.size()];
        out.push_back({k, true, i == 0 ? 0 : apart - down});
        out.push_back({k, false, down});
    }
    return out;
}
Keys then(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Row {
    std::string name;
    Keys keys;
    int taps = 1;  // of the keys (for the figures)
    // What the ship did: steps right, left, up, down (-1: not checked).
    long right = -1, left = -1, up = -1, down = -1;
    bool held = false;   // as many steps as the game's looks while the key was down, within one
    bool pause = false;  // the F1 at its end paused the game within two of its frames
    bool menu = false;   // on the title menu: the cursor moved once per key
};

std::vector<Row> menu_rows() {
    std::vector<Row> rows;
    for (uint32_t k : {XK_DOWN, XK_DOWN, XK_UP, XK_UP, XK_LEFT, XK_RIGHT}) {
        Row r{"menu_" + std::to_string(rows.size()), burst(k)};
        r.menu = true;
        rows.push_back(r);
    }
    return rows;
}

// `count` taps of `key`, each `ms` long (0: its release with its press),
// 0.6 s apart: several of the game's frames.
Keys spaced(uint32_t key, uint32_t ms, int count) {
    Keys out;
    for (int i = 0; i < count; ++i) {
        out.push_back({key, true, i == 0 ? 0 : 600 - ms});
        out.push_back({key, false, ms});
    }
    return out;
}

// Many taps, then F1, then F1 again to go on.
Keys then_f1(Keys taps) { return then(then(taps, burst(XK_F1)), {{XK_F1, true, 1000}, {XK_F1, false, 0}}); }

// The rows whose figures bench/window_keys.sh prints (VAK_KEY_FIGURES):
// steps per tap of taps of each length, and how late F1 pauses the game
// after ten seconds of taps.
std::vector<Row> figure_rows() {
    std::vector<Row> rows;
    for (uint32_t ms : {0, 30, 50, 70, 90, 110, 160}) {
        Row r{ms ? "taps_of_" + std::to_string(ms) + "ms" : "bursts", spaced(XK_RIGHT, ms, 5)};
        r.taps = 5;
        rows.push_back(r);
    }
    for (int per_second : {10, 15, 20}) {
        Row r{"f1_after_taps_" + std::to_string(per_second) + "_a_second",
              then_f1(taps({XK_RIGHT, XK_LEFT}, 10 * per_second, per_second))};
        r.pause = false;
        rows.push_back(r);
    }
    return rows;
}

std::vector<Row> play_rows() {
    if (std::getenv("VAK_KEY_FIGURES")) return figure_rows();
    std::vector<Row> rows;
    rows.push_back({.name = "burst_right", .keys = burst(XK_RIGHT), .right = 1, .left = 0, .up = 0, .down = 0});
    rows.push_back({.name = "burst_left", .keys = burst(XK_LEFT), .right = 0, .left = 1, .up = 0, .down = 0});
    rows.push_back({.name = "burst_up", .keys = burst(XK_UP), .right = 0, .left = 0, .up = 1, .down = 0});
    rows.push_back({.name = "burst_down", .keys = burst(XK_DOWN), .right = 0, .left = 0, .up = 0, .down = 1});
    rows.push_back({.name = "tap_30ms", .keys = tap(XK_RIGHT, 30), .right = 1, .left = 0, .up = 0, .down = 0});
    rows.push_back({.name = "tap_50ms", .keys = tap(XK_DOWN, 50), .right = 0, .left = 0, .up = 0, .down = 1});
    rows.push_back(
        {.name = "ten_taps_20ms_apart", .keys = taps({XK_RIGHT}, 10, 50), .right = 10, .left = 0, .up = 0, .down = 0});
    Row held{"held_half_a_second", tap(XK_LEFT, 500)};
    held.held = true;
    rows.push_back(held);
    Row alternating{"left_right_15_a_second_then_f1", then_f1(taps({XK_LEFT, XK_RIGHT}, 150, 15))};
    alternating.pause = true;
    rows.push_back(alternating);
    Row one_key{"right_15_a_second_then_f1", then_f1(taps({XK_RIGHT}, 150, 15))};
    one_key.pause = true;
    rows.push_back(one_key);
    return rows;
}

// Game seconds within which the game is where a row begins, and within
// which a row's keys have all reached the game and been looked at once the
// test has typed them: a row types for eleven seconds at most. The figures
// wait for as long as keys may take.
double step_limit_s() { return std::getenv("VAK_KEY_FIGURES") ? 300 : 60; }

// An older build can leave the game paused after a row (its F1 lost in a
// full queue, the second F1 then pausing it): the figures go on from play.
bool paused_for_figures() { return std::getenv("VAK_KEY_FIGURES") && far8(fd::play_state) == gd::play::PAUSED; }
void set_far8(uint16_t off, uint8_t v) { mem_write8(uint16_t(load_segment + gd::FAR_DATA_REL), off, v); }
void set_far16(uint16_t off, uint16_t v) { mem_write16(uint16_t(load_segment + gd::FAR_DATA_REL), off, v); }

// The child's steps for one row: it begins once the test says so (the
// ship set in the middle of the screen for a row in play), and ends once
// the test has typed its keys, they have all reached the game and it has
// looked at them.
void row_steps(Scenario& s, const Row& r, int n) {
    const std::string id = std::to_string(n);
    const bool menu = r.menu;
    s.then(
        "row_" + id,
        [id, menu] {
            return command() == "row " + id &&
                   (menu || far8(fd::play_state) == gd::play::PLAYING || paused_for_figures());
        },
        [menu](Driver&) {
            if (paused_for_figures()) set_far8(fd::play_state, gd::play::PLAYING);
            if (!menu) {
                set_far16(uint16_t(fd::player_ship + gd::ship::x), 160);
                set_far16(uint16_t(fd::player_ship + gd::ship::y), 100);
            }
            start_row();
        },
        0, step_limit_s());
    s.then(
        "end_" + id,
        [id] {
            // A game that stays paused looks at nothing more.
            const uint8_t state = far8(fd::play_state);
            const bool paused = state == gd::play::PAUSED || state == gd::play::BOSS_PAUSED;
            return command() == "end " + id && child.keys_down == 0 && key_queue_empty() &&
                   (child.m.passes - child.passes_at_last_key >= 4 ||
                    (paused && game_seconds() - child.last_key_s > 2));
        },
        [id](Driver& d) {
            const Meter& m = child.m;
            child.watching = false;
            for (const auto& [name, value] : std::map<std::string, long>{{"right", m.right},
                                                                         {"left", m.left},
                                                                         {"up", m.up},
                                                                         {"down", m.down},
                                                                         {"moves", m.moves},
                                                                         {"looks_down", m.looks_down},
                                                                         {"f1_passes", m.f1_passes},
                                                                         {"f1_ms", m.f1_ms},
                                                                         {"paused", m.paused},
                                                                         {"held_at_end", far16(fd::key_bits) & 0x3F}})
                d.note(id + "_" + name, value);
        },
        0, step_limit_s());
}

TEST(WindowKeys, ATapIsSeenAtOneLookOfTheGameAndNoKeyWaitsBehindAnother) {
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.failure();
    Folder f;
    ASSERT_TRUE(f.ok);
    const std::string dir = f.tmp.path(), display = x.display();
    say(dir, "none");
    child.commands = dir + "/commands";
    const std::vector<Row> menu = menu_rows(), play = play_rows();

    Scenario s;
    s.before_start([display] {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
    });
    s.each_frame(measure);
    to_title(s);
    s.then("title_keys", always(), [](Driver&) { SDL_AddEventWatch(watch_keys, nullptr); });
    int n = 0;
    for (const Row& r : menu) row_steps(s, r, n++);
    s.then(
        "in_play",
        [] {
            return far8(fd::play_state) == gd::play::PLAYING &&
                   far8(uint16_t(fd::player_ship + gd::ship::entry_timer)) >= gd::ship::ENTRY_FRAMES;
        },
        [](Driver&) { set_infinite_shields(1); });
    for (const Row& r : play) row_steps(s, r, n++);
    s.then(
        "quit", [] { return command() == "quit"; }, [](Driver& d) { d.finish(); });

    ScenarioOutcome o;
    std::thread game([&] { o = run_scenario(dir, {"--game", f.game, "--no-launcher", "--scale", "1"}, s, 600); });
    // The test types as a player: at the window, once the game has come to
    // where the row begins.
    XClient xc(display);
    // A step the game's run reached, or gave up on (a row whose keys did
    // not all come, or left the game somewhere it never looks again).
    const auto reached = [&](const std::string& step) {
        GrowingFile log(dir + "/scenario.log"), gave_up(dir + "/scenario.log");
        bool stuck = false;
        return wait_until("the game to reach its step " + step, 300,
                          [&] { return log.holds("step " + step + " ") || (stuck = gave_up.holds("\nstuck ")); }) &&
               !stuck;
    };
    // Each row: the test says it, waits until the game is there, types its
    // keys, says it is done and waits until the game has measured it.
    std::string failed;  // where the typing stopped
    const auto type_row = [&](const Keys& keys, int row) {
        const std::string id = std::to_string(row);
        say(dir, "row " + id);
        if (!reached("row_" + id) || !xc.type(keys)) return false;
        say(dir, "end " + id);
        return reached("end_" + id);
    };
    n = 0;
    if (!reached("title_keys") || !xc.window_titled(WINDOW_TITLE)) failed = "the title menu";
    for (const Row& r : menu)
        if (failed.empty() && !type_row(r.keys, n++)) failed = r.name;
    // A burst of Enter starts the game; the figures, which older builds
    // print too, press it for a moment, which any build takes.
    const Keys start = std::getenv("VAK_KEY_FIGURES") ? tap(XK_RETURN, 200) : burst(XK_RETURN);
    if (failed.empty() && (!xc.type(start) || !reached("in_play"))) failed = "START";
    for (const Row& r : play)
        if (failed.empty() && !type_row(r.keys, n++)) failed = r.name;
    say(dir, "quit");
    game.join();
    EXPECT_EQ(failed, "") << "the rows stopped there: " << xc.failure() << "\n" << o.run.err;
    EXPECT_EQ(o.stuck, "") << o.run.err;
    EXPECT_EQ(o.run.status, 0) << o.run.err;

    if (const char* figures = std::getenv("VAK_KEY_FIGURES")) {
        std::ofstream out(figures, std::ios::app);
        n = 0;
        for (const std::vector<Row>* rows : {&menu, &play})
            for (const Row& r : *rows) {
                const std::string id = std::to_string(n++) + "_";
                out << r.name << " taps " << r.taps;
                for (const char* what : {"right", "left", "up", "down", "moves", "looks_down", "f1_passes", "f1_ms"})
                    out << " " << what << " " << o.value(id + what);
                out << "\n";
            }
        return;
    }
    n = 0;
    for (const Row& r : menu) {
        const std::string id = std::to_string(n++) + "_";
        if (!o.notes.count(id + "held_at_end")) return;  // not measured: the failure above says where it stopped
        EXPECT_EQ(o.value(id + "moves"), 1) << r.name << ": the cursor moves once per tap";
        EXPECT_EQ(o.value(id + "held_at_end"), 0) << r.name;
    }
    for (const Row& r : play) {
        SCOPED_TRACE(r.name);
        const std::string id = std::to_string(n++) + "_";
        if (!o.notes.count(id + "held_at_end")) return;
        const std::map<std::string, long> expected{
            {"right", r.right}, {"left", r.left}, {"up", r.up}, {"down", r.down}};
        for (const auto& [what, steps] : expected) {
            if (steps < 0) continue;
            EXPECT_EQ(o.value(id + what), steps) << "steps " << what;
        }
        if (r.held) {
            EXPECT_GT(o.value(id + "looks_down"), 0);
            EXPECT_NEAR(double(o.value(id + "left")), double(o.value(id + "looks_down")), 1.0)
                << "as many steps as the game's looks while the key was down";
        }
        if (r.pause) {
            EXPECT_EQ(o.value(id + "paused"), 1) << "F1 paused the game";
            EXPECT_GE(o.value(id + "f1_passes"), 0);
            EXPECT_LE(o.value(id + "f1_passes"), 2) << "within two of the game's frames of F1";
        }
        EXPECT_EQ(o.value(id + "held_at_end"), 0) << "no key stays down";
    }
}

}  // namespace
