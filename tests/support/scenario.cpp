/*
 * Runs the game in a forked child and steers it from inside: on_frame replaces the host's
 * record_frame hook and, at each frame boundary, sends the key events that are due, runs the
 * per-frame action and then looks at the current step. From the first frame on, count_call sits in
 * trace_hook and keeps the call counts that conditions such as entered read. The child reports
 * through scenario.log, one line per event, and run_scenario parses that file in the parent once
 * the child has ended. The file-scope state is filled in after the fork, so counts and guest reads
 * mean something only inside the child.
 */
#include "support/scenario.h"

#include <SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "app/services.h"
#include "image/game_data.h"
#include "runtime/calls/calls.h"
#include "runtime/host/clock.h"
#include "runtime/host/input.h"
#include "runtime/host/options.h"
#include "runtime/host/poll.h"
#include "runtime/memory/memory.h"

namespace e2e {

uint8_t far8(uint16_t off) { return mem_read8(uint16_t(load_segment + gd::FAR_DATA_REL), off); }
uint16_t far16(uint16_t off) { return mem_read16(uint16_t(load_segment + gd::FAR_DATA_REL), off); }
uint8_t dg8(uint16_t off) { return mem_read8(uint16_t(load_segment + gd::DGROUP_REL), off); }
uint16_t dg16(uint16_t off) { return mem_read16(uint16_t(load_segment + gd::DGROUP_REL), off); }
double game_seconds() { return double(host_time_us()) / 1e6; }

// ---- the driver's actions ---------------------------------------------------------
void Driver::press(int sdl) {
    // A key the driver still holds comes up first: a keyboard sends no
    // second press of a key before its release.
    for (size_t i = 0; i < pending.size(); ++i) {
        if (pending[i].sdl == sdl && !pending[i].down) {
            pending.erase(pending.begin() + long(i));
            release(sdl);
            break;
        }
    }
    key_event(sdl, 1);
}
void Driver::release(int sdl) { key_event(sdl, 0); }

void Driver::window_key(int sdl, bool down) {
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.keysym.scancode = SDL_Scancode(sdl);
    ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&ev);
}

// The release is queued by frame number: a tap of 8 frames at frame 100 comes up when on_frame
// reaches 108.
void Driver::tap(int sdl, int frames) {
    press(sdl);
    pending.push_back({frame + frames, sdl, false});
}

// Queues the whole text at once, each key held for half the spacing. With the spacing 12 at frame
// 100, "AB" gives A down at 100 and up at 106, B down at 112 and up at 118. Anything outside A to
// Z is taken for a digit, so the text must hold only capitals and digits.
void Driver::type(const std::string& text, int frames_apart) {
    int64_t at = frame;
    for (char c : text) {
        const int sdl = c >= 'A' && c <= 'Z' ? key::A + (c - 'A') : key::digit(c - '0');
        pending.push_back({at, sdl, true});
        pending.push_back({at + frames_apart / 2, sdl, false});
        at += frames_apart;
    }
}

void Driver::shot(const std::string& path) {
    if (host_devices.screenshot) host_devices.screenshot(path.c_str());
}

void Driver::note(const std::string& name, long value) {
    std::fprintf(log, "note %s %ld\n", name.c_str(), value);
    std::fflush(log);
}

// Moves the run's time limit to a microsecond past the present, so the game leaves by its ordinary
// way out and the ending action still runs.
void Driver::finish() { host_options.seconds = game_seconds() + 1e-6; }

Scenario& Scenario::then(const std::string& name, Condition ready, Action act, int wait_frames, double limit_s) {
    steps_.push_back({name, std::move(ready), wait_frames, std::move(act), limit_s});
    return *this;
}

// Adds to the names already watched, whereas a second before_start, at_end or each_frame replaces
// the first.
Scenario& Scenario::watch(const std::vector<std::string>& routines) {
    watched_.insert(watched_.end(), routines.begin(), routines.end());
    return *this;
}

Scenario& Scenario::before_start(std::function<void()> setup) {
    setup_ = std::move(setup);
    return *this;
}

Scenario& Scenario::at_end(Action act) {
    ending_ = std::move(act);
    return *this;
}

Scenario& Scenario::each_frame(Action act) {
    per_frame_ = std::move(act);
    return *this;
}

// ---- the child's hooks -----------------------------------------------------------
namespace {

struct Child {
    const Scenario* scenario = nullptr;
    Driver driver;
    size_t step = 0;
    int64_t ready_frame = -1;  // the frame at which the current step's condition held
    double step_start_s = 0;
    void (*record_frame)(double) = nullptr;
    void (*trace)(CpuState*, uint16_t, uint16_t, const char*) = nullptr;
    bool trace_wrapped = false;
    MachineParts game{};
};
Child child;

// Calls per routine name (the registry's own strings), and the counts at
// the moment the previous step acted.
std::vector<std::pair<const char*, long>> call_counts, step_base;
// Whether each counted name is watched, and the number of the call that
// last reached it (same index as call_counts).
std::vector<bool> watched_name;
std::vector<uint64_t> last_call;
// One counter runs across all routines, which makes the numbers in last_call comparable; it is
// raised before use, so 0 means never called.
uint64_t call_number = 0;

bool is_watched(const char* name) {
    for (const std::string& w : child.scenario->watched())
        if (w == name) return true;
    return false;
}

// Compares text, since the names asked for come from the tests and not from the registry; a
// routine not called yet counts 0.
long count_in(const std::vector<std::pair<const char*, long>>& counts, const char* name) {
    for (const auto& [n, c] : counts)
        if (!std::strcmp(n, name)) return c;
    return 0;
}

// Finds the routine by the address of its name, which is cheaper than comparing text on every
// call. A new name must be appended to all three vectors together, because they share one index.
// Calls without a name are not counted but still reach the earlier hook.
void count_call(CpuState* cpu, uint16_t seg, uint16_t off, const char* name) {
    if (name) {
        size_t i = 0;
        while (i < call_counts.size() && call_counts[i].first != name) ++i;
        if (i == call_counts.size()) {
            call_counts.push_back({name, 0});
            watched_name.push_back(is_watched(name));
            last_call.push_back(0);
        }
        ++call_counts[i].second;
        last_call[i] = ++call_number;
        if (watched_name[i]) std::fprintf(child.driver.log, "call %s %.4f\n", name, game_seconds());
    }
    if (child.trace) child.trace(cpu, seg, off, name);
}

void on_frame(double now_us) {
    if (child.record_frame) child.record_frame(now_us);
    if (!child.trace_wrapped) {  // the start-up has installed the trace file's hook by now
        child.trace = trace_hook;
        trace_hook = count_call;
        child.trace_wrapped = true;
    }
    Driver& d = child.driver;
    ++d.frame;
    // Due events are taken out of the queue before any is sent, because press may itself erase a
    // queued release from pending. Their order is kept, so a down and an up due in the same frame
    // go out in that order.
    std::vector<Driver::Pending> due;
    for (size_t i = 0; i < d.pending.size();) {
        if (d.pending[i].frame <= d.frame) {
            due.push_back(d.pending[i]);
            d.pending.erase(d.pending.begin() + long(i));
        } else {
            ++i;
        }
    }
    for (const Driver::Pending& p : due) p.down ? d.press(p.sdl) : d.release(p.sdl);
    if (child.scenario->per_frame()) child.scenario->per_frame()(d);
    const std::vector<Step>& steps = child.scenario->steps();
    // After the last step, or a stuck one, queued keys and the per-frame action still run until
    // the game ends.
    if (child.step >= steps.size()) return;
    const Step& s = steps[child.step];
    // Once the condition has held it is not asked again, so a state that lasts one frame is
    // enough. The time limit covers only the condition, not the frames waited afterwards.
    if (child.ready_frame < 0) {
        if (s.ready()) {
            child.ready_frame = d.frame;
        } else if (game_seconds() - child.step_start_s > s.limit_s) {
            std::fprintf(d.log, "stuck %s %.3f\n", s.name.c_str(), game_seconds());
            std::fflush(d.log);
            child.step = steps.size();
            d.finish();
            return;
        }
    }
    // Ready at frame 50 with 3 frames to wait, the step acts at 53; with 0 it acts in the frame
    // that found it ready. At most one step acts per frame.
    if (child.ready_frame >= 0 && d.frame - child.ready_frame >= s.wait_frames) {
        std::fprintf(d.log, "step %s %.4f\n", s.name.c_str(), game_seconds());
        std::fflush(d.log);
        if (s.act) s.act(d);
        // Taken after the action, so the next step's calls_since_step starts from 0: a routine at
        // 7 calls here and 8 later gives 1.
        step_base = call_counts;
        ++child.step;
        child.ready_frame = -1;
        child.step_start_s = game_seconds();
    }
}

}  // namespace

long calls_of(const std::string& name) { return count_in(call_counts, name.c_str()); }
long calls_since_step(const std::string& name) {
    return count_in(call_counts, name.c_str()) - count_in(step_base, name.c_str());
}

// False when neither was called, true when only the first was.
bool called_since(const std::string& routine, const std::string& other) {
    uint64_t a = 0, b = 0;
    for (size_t i = 0; i < call_counts.size(); ++i) {
        if (routine == call_counts[i].first) a = last_call[i];
        if (other == call_counts[i].first) b = last_call[i];
    }
    return a > b;
}

Condition play_state_is(uint8_t state) {
    return [state] { return far8(gd::fd::play_state) == state; };
}
Condition always() {
    return [] { return true; };
}
Condition entered(const std::string& routine) {
    return [routine] { return calls_since_step(routine) > 0; };
}

// Both file paths are built from cwd but opened after the chdir, so cwd must be absolute.
ScenarioOutcome run_scenario(const std::string& cwd, const std::vector<std::string>& args, const Scenario& scenario,
                             int wall_limit_s) {
    const std::string log_path = cwd + "/scenario.log", err_path = cwd + "/stderr.txt";
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = start_child([&] {
        alarm(unsigned(wall_limit_s));
        if (chdir(cwd.c_str()) != 0 || !std::freopen(err_path.c_str(), "w", stderr)) return 100;
        child.driver.log = std::fopen(log_path.c_str(), "w");
        if (!child.driver.log) return 100;
        setvbuf(child.driver.log, nullptr, _IOLBF, 0);  // what a crash leaves is still there
        game_child_environment();
        std::vector<char*> argv{const_cast<char*>("vaktolbrin")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        child.scenario = &scenario;
        child.game = game_machine_parts();
        MachineParts parts = child.game;
        // The setup runs first, then the game's own registration, which is reached through
        // child.game because parts now holds this wrapper.
        parts.register_program = [] {
            if (child.scenario->setup()) child.scenario->setup()();
            child.game.register_program();
        };
        machine_start(parts);
        // The earlier hook is kept and on_frame calls it first, so whatever recorded frames before
        // goes on doing so.
        child.record_frame = host_devices.record_frame;
        host_devices.record_frame = on_frame;
        const int status = start_program(int(argv.size()) - 1, argv.data(), default_start_services());
        if (scenario.ending()) scenario.ending()(child.driver);
        std::fprintf(child.driver.log, "end %.4f\n", game_seconds());
        std::fflush(nullptr);
        return status;
    });
    ScenarioOutcome o;
    o.run = wait_for_game(pid, start, wall_limit_s, err_path);
    std::istringstream in(read_file(log_path));
    std::string kind, name;
    while (in >> kind >> name) {
        if (kind == "note") {
            long v = 0;
            in >> v;
            o.notes[name] = v;
        } else if (kind == "step") {
            double t = 0;
            in >> t;
            o.reached.push_back(name);
            o.when[name] = t;
        } else if (kind == "call") {
            double t = 0;
            in >> t;
            o.calls.push_back({t, name});
        } else if (kind == "stuck") {
            double t = 0;
            in >> t;
            o.stuck = name;
        } else {
            // The "end" line lands here, its time already read as the name; dropping the rest of
            // the line keeps the next read at a line's start.
            std::string rest;
            std::getline(in, rest);
        }
    }
    return o;
}

}  // namespace e2e
