// The scenario driver: the game's own start (start_program with the real
// service table) in a forked child, with a hand on it at every frame
// boundary of the host clock. A scenario is a list of steps; each waits
// until a condition on guest memory holds (and then some frames more),
// then acts: presses keys that no "--keys" script can name (F1, F10,
// Backspace, ...), takes screenshots, notes values for the test to check.
// What the child saw comes back through a log file.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace e2e {

// Guest variables, read in the running child.
uint8_t far8(uint16_t off);  // far_data_seg
uint16_t far16(uint16_t off);
uint8_t dg8(uint16_t off);  // DGROUP
uint16_t dg16(uint16_t off);
double game_seconds();  // the host clock

// SDL scancodes of the keys scenarios press.
namespace key {
constexpr int A = 4, Y = 28, N = 17, D = 7, C = 6, ENTER = 40, ESC = 41, BACKSPACE = 42, SPACE = 44, F1 = 58, F10 = 67,
              RIGHT = 79, LEFT = 80, DOWN = 81, UP = 82, LSHIFT = 225;
constexpr int digit(int n) { return n == 0 ? 39 : 29 + n; }
}  // namespace key

class Driver;
using Condition = std::function<bool()>;
using Action = std::function<void(Driver&)>;

class Driver {
public:
    // A key down or up; a key that a tap still holds comes up first. In a
    // window the run holds a release back until the game has run a whole
    // frame with the key down, as it does for the player's keys.
    void press(int sdl);
    void release(int sdl);
    // A key down or up as an event of the window, which the run's event
    // pump takes as it takes the player's (a windowed run).
    void window_key(int sdl, bool down);
    // Down now, up `frames` frame boundaries later.
    void tap(int sdl, int frames = 8);
    // Types a letter or digit (A to Z, 0 to 9), one tap.
    void type(const std::string& text, int frames_apart = 12);
    void shot(const std::string& path);
    void note(const std::string& name, long value);
    // Ends the run at the next poll (status 0).
    void finish();

    // Internals of the frame hook.
    struct Pending {
        int64_t frame;
        int sdl;
        bool down;
    };
    std::vector<Pending> pending;
    int64_t frame = 0;
    FILE* log = nullptr;
};

struct Step {
    std::string name;
    Condition ready;
    int wait_frames;
    Action act;
    double limit_s;  // game seconds the condition may take
};

class Scenario {
public:
    // Step names are single words (the log is split at blanks).
    // Waits until `ready` holds, then `wait_frames` frame boundaries more,
    // then runs `act`. A step whose condition takes longer than `limit_s`
    // game seconds ends the run: the log says where it stuck.
    Scenario& then(const std::string& name, Condition ready, Action act, int wait_frames = 0, double limit_s = 600);
    // Runs `act` at every frame boundary, before the steps (a player that
    // reacts to what it sees).
    Scenario& each_frame(Action act);
    // Runs `setup` in the child on its fresh machine before the start-up,
    // just before the game's routines are registered (to register stand-ins
    // ahead of them: the first registration of an address holds).
    Scenario& before_start(std::function<void()> setup);
    const std::function<void()>& setup() const { return setup_; }
    // Runs `act` in the child once the start-up has returned, the run over
    // (the window closed, the sound stopped), before the child ends.
    Scenario& at_end(Action act);
    const Action& ending() const { return ending_; }
    // Routines whose calls the run reports in order, with their times:
    // the call trace of the routines that matter, without the rest.
    Scenario& watch(const std::vector<std::string>& routines);
    const std::vector<Step>& steps() const { return steps_; }
    const Action& per_frame() const { return per_frame_; }
    const std::vector<std::string>& watched() const { return watched_; }

private:
    std::vector<Step> steps_;
    Action per_frame_;
    std::vector<std::string> watched_;
    std::function<void()> setup_;
    Action ending_;
};

struct ScenarioOutcome {
    Outcome run;
    std::vector<std::string> reached;  // step names, in order
    std::string stuck;                 // the step whose condition never held
    std::map<std::string, long> notes;
    std::map<std::string, double> when;  // game time at which each step acted
    std::vector<Call> calls;             // the watched routines' calls
    long value(const std::string& name) const {
        auto it = notes.find(name);
        return it == notes.end() ? -999999 : it->second;
    }
};

// start_program with `args` in a child of start_child's (processes.h) whose
// folder is `cwd`, driven by the scenario; the child is ended after
// `wall_limit_s`, as wait_for_game tells.
ScenarioOutcome run_scenario(const std::string& cwd, const std::vector<std::string>& args, const Scenario& scenario,
                             int wall_limit_s = 300);

// Calls of a routine (by its registry name) in the run so far, and since
// the previous step acted (the driver counts from the first frame on).
long calls_of(const std::string& routine);
long calls_since_step(const std::string& routine);
// Whether `routine` was called after the last call of `other`.
bool called_since(const std::string& routine, const std::string& other);

// Conditions used everywhere.
Condition play_state_is(uint8_t state);         // play_state
Condition entered(const std::string& routine);  // called since the previous step
Condition always();

}  // namespace e2e
