// Ends of a run that come from outside the game: SIGTERM, SIGINT and
// SIGHUP (none of them when it was ignored at the start), signals from one
// sender (GNU timeout, systemd, a shell's kills), a second signal from
// another sender or the terminal while the first is handled, SIGKILL, and
// the window closed under a private X server. Once the game's start-up has
// loaded the high-score table, each orderly end goes through the game's
// own quit routine, so SCORE.DAT holds the table the player saw (a name
// just entered too), byte for byte as the quit prompt's Y writes it;
// before that nothing is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "image/game_data.h"
#include "runtime/calls/calls.h"
#include "runtime/calls/recomp.h"
#include "runtime/host/quit.h"
#include "support/routes.h"
#include "support/terminal.h"
#include "support/weston.h"
#include "support/xvfb.h"
#include "window_close.h"

using namespace e2e;
using namespace routes;
using recomp::seg;
namespace fd = gd::fd;

namespace {

// A short game that enters the table: the first stage starts, the driver
// gives the player a score above the lowest row (no playing needed, so a
// windowed run takes no longer than it must), Esc ends the game, "AB" and
// Enter in the name entry; then a key on the table, and the logo screen
// after it.
void enter_a_name(Scenario& s) {
    to_title(s);
    start_game(s);
    s.then(
        "scored", always(),
        [](Driver& d) {
            const uint32_t tens = 4321;
            mem_write16(seg(gd::FAR_DATA_REL), fd::score, uint16_t(tens));
            mem_write16(seg(gd::FAR_DATA_REL), uint16_t(fd::score + 2), uint16_t(tens >> 16));
            d.tap(key::ESC);
        },
        20);
    s.then(
        "entry", entered("f_0C6A_0A35"), [](Driver& d) { d.type("AB"); }, 20, 60);
    s.then(
        "enter", always(), [](Driver& d) { d.tap(key::ENTER); }, 12);
    // The table with the new row shows until a key.
    s.then(
        "table", frames_shown(5), [](Driver& d) { d.tap(key::ENTER); }, 0, 60);
    s.then("logo", entered("f_0000_0B00"), nullptr, 0, 60);
    s.then("logo_still", frames_shown(5), nullptr, 0, 60);
}

void send_self(int sig) { kill(getpid(), sig); }

// Who sends a signal to the game: the game's own process (as one sender
// outside would: the signal names it), another process, or the game's
// terminal, whose line discipline turns a typed Ctrl+C into SIGINT, a
// signal that names no sender.
enum class From { ONE_PROCESS, ANOTHER_PROCESS, THE_TERMINAL };

// In the child: a terminal of its own, which it leads a session on.
Terminal terminal;
void take_a_terminal() {
    terminal = new_terminal();
    if (terminal.typed < 0 || take_terminal(terminal.path) < 0) {
        std::perror("a terminal of its own");
        _exit(100);
    }
}

void send(From from, int sig) {
    switch (from) {
    case From::ONE_PROCESS: send_self(sig); break;
    case From::ANOTHER_PROCESS: signal_from_another_process(getpid(), sig); break;
    case From::THE_TERMINAL:
        // SIGINT comes from the kernel soon after.
        if (!type_ctrl_c(terminal)) std::abort();
        break;
    }
}

// In the child: a signal sent as `from` (or `act` done) says when the
// game first calls the routine `at` (before the routine runs; an end it
// asks for is taken at the next poll), with `after_grace` once the grace
// after the first signal has passed. With `ends`, the signal is to end the run: it does so
// here (one from the kernel or another process may arrive a moment after
// it is sent).
struct SignalAtCall {
    const char* at = nullptr;
    From from = From::ONE_PROCESS;
    int sig = SIGTERM;
    bool after_grace = false;
    bool ends = false;
    void (*act)() = nullptr;  // done instead of the signal, when given
};
SignalAtCall at_call;
void (*traced)(CpuState*, uint16_t, uint16_t, const char*) = nullptr;
void act_at_call(CpuState* cpu, uint16_t seg, uint16_t off, const char* name) {
    if (traced) traced(cpu, seg, off, name);
    if (!name || !at_call.at || std::strcmp(name, at_call.at) != 0) return;
    at_call.at = nullptr;
    if (at_call.after_grace) std::this_thread::sleep_for(std::chrono::milliseconds(QUIT_SIGNAL_GRACE_MS + 50));
    if (at_call.act) return at_call.act();
    send(at_call.from, at_call.sig);
    if (at_call.ends) {
        end_by_deadline("the signal to end the run");
        for (;;) pause();
    }
}
// Puts act_at_call in front of the run's own call hook (the trace, the
// scenario's count).
void act_at_call_hook() {
    traced = trace_hook;
    trace_hook = act_at_call;
}

// The files in a folder whose names begin with "SCORE.DAT", in any case.
std::vector<std::string> score_files(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        for (char& c : name) c = char(std::toupper(uint8_t(c)));
        if (name.rfind("SCORE.DAT", 0) == 0) names.push_back(e.path().filename().string());
    }
    return names;
}

// The game ended from the logo screen after a name was entered, by the
// signals (each from its sender; with `together`, blocked while they are
// sent, so that they arrive one right after the other), or (none given)
// by its own quit; SCORE.DAT afterwards, and how the run ended. With
// `then`, a second signal comes during the quit, as it says.
struct Ending {
    std::string score_dat;
    Outcome run;
    size_t quits = 0;
    std::vector<std::string> files;  // SCORE.DAT and anything beside it
};
struct Signal {
    int sig;
    From from = From::ONE_PROCESS;
};
Ending end_after_a_name(const std::vector<Signal>& signals, bool together = false, const SignalAtCall& then = {}) {
    Folder f;
    EXPECT_TRUE(f.ok);
    EXPECT_TRUE(write_file(f.game + "/SCORE.DAT", score_file(low_table())));
    Scenario s;
    s.watch({"f_04A4_0C33"});
    bool terminal = then.from == From::THE_TERMINAL;
    for (const Signal& one : signals) terminal = terminal || one.from == From::THE_TERMINAL;
    if (terminal) s.before_start(take_a_terminal);
    enter_a_name(s);
    if (signals.empty()) {
        // The game's own quit (the routine behind the quit prompt's Y).
        quit_with_shift_f10(s);
    } else {
        s.then("signal", always(), [signals, together, then](Driver&) {
            if (then.at) {
                at_call = then;
                act_at_call_hook();
            }
            sigset_t all, before;
            sigemptyset(&all);
            for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&all, sig);
            if (together) sigprocmask(SIG_BLOCK, &all, &before);
            for (const Signal& one : signals) send(one.from, one.sig);
            if (together) sigprocmask(SIG_SETMASK, &before, nullptr);
        });
    }
    const ScenarioOutcome o = run_scenario(f.tmp.path(), run_args(f, 900), s, 180);
    EXPECT_EQ(o.stuck, "") << o.run.err;
    return {read_file(f.game + "/SCORE.DAT"), o.run, o.calls.size(), score_files(f.game)};
}

TEST(HostQuit, SignalsAfterANameWriteWhatTheQuitPromptWrites) {
    // The signals come from the kernel as from outside: the child sends
    // them at the chosen moment, each taken before the next is sent, but
    // for those sent together. The reference is the game's own quit, which
    // the quit prompt's Y and left Shift + F10 both run.
    const Ending y = end_after_a_name({});
    expect_clean(y.run);
    ASSERT_EQ(y.score_dat.size(), 85u);
    ASSERT_NE(y.score_dat, score_file(low_table())) << "the name is in the table";
    const From another = From::ANOTHER_PROCESS;
    const struct {
        const char* what;
        std::vector<Signal> signals;
        bool together;
        int killed_by;  // 0: ends with status 0 through the quit
    } cases[] = {
        {"SIGTERM", {{SIGTERM}}, false, 0},
        {"SIGINT", {{SIGINT}}, false, 0},
        {"SIGHUP (a closed terminal)", {{SIGHUP}}, false, 0},
        // Signals from one sender are one request: GNU timeout sends its
        // signal to the process and then to its group, systemd sends
        // SIGTERM and at once SIGHUP, a shell kills twice.
        {"SIGTERM twice from one process", {{SIGTERM}, {SIGTERM}}, false, 0},
        {"SIGTERM and then SIGHUP from one process", {{SIGTERM}, {SIGHUP}}, false, 0},
        {"SIGINT and then SIGTERM from one process", {{SIGINT}, {SIGTERM}}, false, 0},
        // Signals within the grace are one request, whoever sent them.
        {"SIGTERM, and SIGINT from another process at once", {{SIGTERM}, {SIGINT, another}}, true, 0},
        {"SIGKILL before the orderly end", {{SIGTERM}, {SIGKILL}}, false, SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Ending e = end_after_a_name(c.signals, c.together);
        if (c.killed_by == 0) {
            expect_clean(e.run);
            EXPECT_EQ(e.quits, 1u) << "the game's quit routine ran";
            EXPECT_EQ(e.score_dat, y.score_dat) << "byte for byte as Y writes it";
        } else {
            EXPECT_EQ(e.run.signal, c.killed_by);
            // Whole, old or new: never cut short.
            EXPECT_TRUE(e.score_dat == score_file(low_table()) || e.score_dat == y.score_dat);
        }
    }
}

// A second signal while the quit writes the table, once the grace after
// the first is over: from another process, or a second Ctrl+C in the
// game's terminal, it ends the run at once by that signal, leaving exactly
// one table, old or new; from the first one's sender it is that same
// request, and the quit goes on to save.
TEST(HostQuit, ASecondSignalDuringTheSaveLeavesOneWholeFile) {
    const Ending y = end_after_a_name({});
    expect_clean(y.run);
    ASSERT_EQ(y.score_dat.size(), 85u);
    const From one = From::ONE_PROCESS, another = From::ANOTHER_PROCESS, terminal = From::THE_TERMINAL;
    const struct {
        const char* what;
        Signal first;
        SignalAtCall then;
        bool saved;  // the new table is in place
    } cases[] = {
        // The temporary file open, nothing written.
        {"another process's SIGTERM at fwrite",
         {SIGTERM},
         {.at = "fwrite", .from = another, .after_grace = true, .ends = true},
         false},
        // All written, not yet put in place.
        {"another process's SIGTERM at fclose",
         {SIGTERM},
         {.at = "fclose", .from = another, .after_grace = true, .ends = true},
         false},
        {"another process's SIGINT at exit",
         {SIGTERM},
         {.at = "exit", .from = another, .sig = SIGINT, .after_grace = true, .ends = true},
         true},
        {"a second Ctrl+C in the terminal",
         {SIGINT, terminal},
         {.at = "fwrite", .from = terminal, .sig = SIGINT, .after_grace = true, .ends = true},
         false},
        {"SIGHUP from the first one's sender",
         {SIGTERM},
         {.at = "fwrite", .from = one, .sig = SIGHUP, .after_grace = true},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Ending e = end_after_a_name({c.first}, false, c.then);
        if (c.then.ends)
            EXPECT_EQ(e.run.signal, c.then.sig) << e.run.err;
        else
            expect_clean(e.run);
        EXPECT_EQ(e.quits, 1u) << "the quit routine had begun";
        EXPECT_EQ(e.files, std::vector<std::string>{"SCORE.DAT"}) << "exactly one file, no temporary one";
        EXPECT_EQ(e.score_dat, c.saved ? y.score_dat : score_file(low_table()));
    }
}

// The folder's high-score files after a run on a folder that had none,
// quit when the game first called `routine`: by SIGTERM (the signal comes
// as the call is made and is taken at the next poll) or, with `shift_f10`,
// by the keyboard's quit once the opening's first text is typed.
struct EarlyQuit {
    Outcome run;
    std::vector<std::string> files;
    std::string score_dat;
};
EarlyQuit quit_early(const char* routine, bool shift_f10 = false) {
    Folder f;
    EXPECT_TRUE(f.ok);
    Scenario s;
    if (shift_f10) {
        s.then("opening_text", entered("f_0FD8_0960"), nullptr, 5);
        quit_with_shift_f10(s);
    } else {
        at_call = {routine};
        s.before_start(act_at_call_hook);
    }
    s.then(
        "never", [] { return false; }, nullptr, 0, 400);
    const ScenarioOutcome o = run_scenario(f.tmp.path(), run_args(f, 400), s, 120);
    const std::vector<std::string> files = score_files(f.game);
    return {o.run, files, files.empty() ? "" : read_file(f.game + "/" + files[0])};
}

TEST(HostQuit, FromTheLoadedTableOnEveryQuitWritesIt) {
    // The keyboard's quit during the opening is the reference: the table
    // the start-up loaded (here the defaults), in a new "score.dat".
    const EarlyQuit keyed = quit_early(nullptr, true);
    expect_clean(keyed.run);
    ASSERT_EQ(keyed.files, std::vector<std::string>{"score.dat"});
    EXPECT_EQ(keyed.score_dat, score_file(default_table()));
    const struct {
        const char* what;
        const char* routine;
        bool writes;
    } cases[] = {
        // Still loading: nothing to save yet, a plain stop.
        {"the loading", "f_116B_0004", false},
        {"the voice set-up", "f_113E_0002", true},
        {"the music set-up", "f_030C_141C", true},
        {"the start of the opening", "f_0FD8_000E", true},
        {"a story text", "f_0FD8_0960", true},
        // The opening left alone to its end.
        {"the logo screen", "f_0000_0B00", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const EarlyQuit e = quit_early(c.routine);
        expect_clean(e.run);
        if (c.writes) {
            EXPECT_EQ(e.files, keyed.files);
            EXPECT_EQ(e.score_dat, keyed.score_dat);
        } else {
            EXPECT_TRUE(e.files.empty());
        }
    }
}

// A signal that comes before the program could catch any (here it starts
// with the signal blocked and pending, as if it had been sent while the
// program was being loaded) ends it as a plain stop once the handlers are
// in, before anything is read or written: status 0, and no settings file,
// trace, WAV or SCORE.DAT. Without the signal the same run writes them.
TEST(HostQuit, ASignalFromTheFirstMomentStopsTheStartUpWithStatusZero) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, 0}) {
        SCOPED_TRACE(sig ? strsignal(sig) : "no signal");
        Folder f;
        ASSERT_TRUE(f.ok);
        const Outcome o = run_game(
            f.tmp.path(),
            {"--game", f.game, "--headless", "--seconds", "2", "--verbose", "--trace-calls", "t.txt", "--wav", "w.wav"},
            120, {{}, sig});
        EXPECT_EQ(o.signal, 0);
        EXPECT_EQ(o.status, 0) << o.err;
        for (const std::string& file : {f.file("vaktolbrin.ini"), f.file("t.txt"), f.file("w.wav")})
            EXPECT_EQ(file_exists(file), sig == 0) << file;
        EXPECT_TRUE(score_files(f.game).empty());
        EXPECT_EQ(o.err.empty(), sig != 0) << o.err;
    }
}

// A signal that the program finds ignored when it starts (SIGHUP under
// nohup, SIGINT in a script's background job) stays ignored: sent once
// the table is loaded, it changes nothing, and the run plays on to its end
// with the call trace and the WAV byte for byte those of a run without it.
// The same signal not ignored ends the run through the game's quit, which
// writes the table.
TEST(HostQuit, ASignalIgnoredAtTheStartChangesNothing) {
    struct Run {
        Outcome run;
        size_t quits = 0;
        std::string trace, wav;
        std::vector<std::string> files;
    };
    const auto run = [](int sig, bool ignored) {
        Folder f;
        EXPECT_TRUE(f.ok);
        Scenario s;
        s.watch({"f_04A4_0C33"});
        if (ignored) s.before_start([sig] { std::signal(sig, SIG_IGN); });  // as nohup leaves SIGHUP
        s.then(
            "signal", entered("f_0FD8_0960"),
            [sig](Driver&) {
                if (sig) send_self(sig);
            },
            5);
        s.then(
            "never", [] { return false; }, nullptr, 0, 400);
        const ScenarioOutcome o =
            run_scenario(f.tmp.path(), run_args(f, 20, {"--trace-calls", "t.txt", "--wav", "w.wav"}), s, 120);
        return Run{o.run, o.calls.size(), read_file(f.file("t.txt")), read_file(f.file("w.wav")), score_files(f.game)};
    };
    const Run plain = run(0, false);
    expect_clean(plain.run);
    EXPECT_EQ(plain.quits, 0u);
    EXPECT_TRUE(plain.files.empty());
    ASSERT_GT(plain.wav.size(), 20u * 44100u);
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
        for (bool ignored : {true, false}) {
            SCOPED_TRACE(std::string(sigabbrev_np(sig)) + (ignored ? " ignored at the start" : ""));
            const Run r = run(sig, ignored);
            expect_clean(r.run);
            if (ignored) {
                EXPECT_EQ(r.quits, 0u);
                EXPECT_TRUE(r.files.empty());
                EXPECT_TRUE(r.trace == plain.trace) << "the call trace differs";
                EXPECT_TRUE(r.wav == plain.wav) << "the WAV differs";
            } else {
                EXPECT_EQ(r.quits, 1u) << "the game's quit routine ran";
                EXPECT_EQ(r.files, std::vector<std::string>{"score.dat"});
                EXPECT_LT(r.wav.size(), plain.wav.size());
            }
        }
    }
}

// A supervisor's stop comes from one sender: GNU timeout, its time run
// out, signals the game and then its own process group; systemd stops a
// unit with SIGTERM and at once SIGHUP; a shell kills twice. Each is one
// request, and every run ends through the game's quit, the table saved
// (status 0; timeout's with --preserve-status). The runs go eight at a
// time, in windows of SDL's dummy driver, on the wall's clock; each is
// stopped once its call trace shows the start-up done, however long that
// takes. timeout's own time is far off: its time runs out when it is sent
// SIGALRM, which is how its timer tells it.
TEST(HostQuit, UnderTimeoutEveryRunSavesTheTable) {
    if (!have_tool("timeout")) GTEST_SKIP() << "no timeout command";
    constexpr int RUNS = 50, AT_ONCE = 8;
    const struct {
        const char* what;
        std::vector<int> signals;  // none: timeout's time runs out
    } stops[] = {
        {"timeout -s TERM", {}},
        {"SIGTERM and at once SIGHUP from one process, as systemd sends them", {SIGTERM, SIGHUP}},
        {"SIGINT and then SIGTERM from one process", {SIGINT, SIGTERM}},
    };
    const std::string game = build_dir() + "/vaktolbrin";
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.what);
        const bool timeout = stop.signals.empty();
        for (int first = 0; first < RUNS; first += AT_ONCE) {
            const int count = std::min(RUNS - first, AT_ONCE);
            struct Run {
                Folder f;
                pid_t pid = -1;
                std::chrono::steady_clock::time_point start;
            };
            std::vector<std::unique_ptr<Run>> runs;
            for (int i = 0; i < count; ++i) {
                runs.push_back(std::make_unique<Run>());
                ASSERT_TRUE(runs.back()->f.ok);
            }
            for (auto& run : runs) {
                Run& r = *run;
                std::vector<std::string> argv = {game, "--game", "game", "--no-launcher", "--trace-calls", "t.txt"};
                if (timeout)
                    argv.insert(argv.begin(), {"timeout", "--preserve-status", "--kill-after=60", "-s", "TERM", "1h"});
                r.start = std::chrono::steady_clock::now();
                r.pid = spawn_process(argv, r.f.tmp.path(), game_environment(), "/dev/null", r.f.file("stderr.txt"));
            }
            for (int i = 0; i < count; ++i) {
                Run& r = *runs[size_t(i)];
                // The start-up done: the game's timer started, the table
                // loaded, so that an end asked for from then on goes
                // through the game's quit.
                GrowingFile trace(r.f.file("t.txt"));
                EXPECT_TRUE(wait_until("run " + std::to_string(first + i) + "'s start-up in its call trace", HANG_S,
                                       [&] { return trace.holds(" f_0E0C_0008\n"); }));
                if (timeout) kill(r.pid, SIGALRM);
                for (int sig : stop.signals) kill(r.pid, sig);
            }
            for (int i = 0; i < count; ++i) {
                Run& r = *runs[size_t(i)];
                const Outcome o = wait_for_game(r.pid, r.start, 0, r.f.file("stderr.txt"));
                const bool saved = score_files(r.f.game) == std::vector<std::string>{"score.dat"} &&
                                   read_file(r.f.game + "/score.dat") == score_file(default_table());
                EXPECT_TRUE(o.status == 0 && saved && o.err.empty())
                    << "run " << first + i << ": status " << o.status << ", signal " << o.signal
                    << (saved ? ", the table saved" : ", the table not saved") << "; stderr: " << o.err;
            }
        }
    }
}

std::string x_display, wayland_runtime;
pid_t display_server = -1;

// A windowed run of the scenario under a private X server, in 1x, or
// with `wayland` under a private Wayland compositor in a window of that
// server; the game's quit routine is watched. In the child,
// display_server is the process of the server that the game's window is
// on.
ScenarioOutcome run_in_a_window(const Folder& f, Scenario& s, bool wayland = false) {
    Xvfb server;
    EXPECT_FALSE(server.display().empty()) << server.failure();
    x_display = server.display();
    display_server = server.pid();
    std::unique_ptr<Weston> compositor;
    if (wayland) {
        compositor = std::make_unique<Weston>(x_display, f.file("runtime"));
        EXPECT_EQ(compositor->failure(), "");
        display_server = compositor->pid();
        wayland_runtime = compositor->runtime_dir();
    }
    s.before_start([setup = s.setup(), wayland] {
        if (wayland) {
            setenv("SDL_VIDEODRIVER", "wayland", 1);
            setenv("WAYLAND_DISPLAY", Weston::SOCKET, 1);
            setenv("XDG_RUNTIME_DIR", wayland_runtime.c_str(), 1);
            unsetenv("DISPLAY");
        } else {
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("DISPLAY", x_display.c_str(), 1);
        }
        if (setup) setup();
    });
    s.watch({"f_04A4_0C33"});
    // A windowed run keeps the time of the clock on the wall.
    return run_scenario(f.tmp.path(), {"--game", f.game, "--no-launcher", "--scale", "1"}, s, 240);
}

TEST(HostQuit, ClosingTheWindowAfterANameSavesTheTable) {
    Folder f;
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(write_file(f.game + "/SCORE.DAT", score_file(low_table())));
    Scenario s;
    enter_a_name(s);
    s.then("close", always(), [](Driver&) { close_window_through_x(); });
    const ScenarioOutcome o = run_in_a_window(f, s);
    ASSERT_EQ(o.stuck, "") << o.run.err;
    EXPECT_EQ(o.run.status, 0) << o.run.err;
    EXPECT_EQ(o.calls.size(), 1u) << "the game's quit routine ran";
    const std::vector<ScoreRow> rows = read_scores(f.game + "/SCORE.DAT");
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].name, "ab") << "the name entered is in the table";
    std::vector<ScoreRow> old = low_table();
    for (size_t i = 1; i < 5; ++i) EXPECT_EQ(rows[i].name, old[i - 1].name) << "the old rows below it";
}

TEST(HostQuit, ClosingTheWindowDuringTheOpeningSavesTheTable) {
    Folder f;
    ASSERT_TRUE(f.ok);
    Scenario s;
    s.then(
        "close", entered("f_0FD8_0960"), [](Driver&) { close_window_through_x(); }, 5);
    s.then(
        "never", [] { return false; }, nullptr, 0, 60);
    const ScenarioOutcome o = run_in_a_window(f, s);
    EXPECT_EQ(o.run.status, 0) << o.run.err;
    EXPECT_EQ(o.calls.size(), 1u) << "the game's quit routine ran";
    EXPECT_EQ(score_files(f.game), std::vector<std::string>{"score.dat"});
    EXPECT_EQ(read_file(f.game + "/score.dat"), score_file(default_table()));
}

// The display server of the game's window ends under it, as at a logout
// that signals no process, a dropped ssh -X or a crash of the server, at
// a moment of the game; the run goes on only once the server has closed
// the window's connection. The game ends as its own quit does, with one
// line and nothing else (no error of Xlib's, no second line), by itself,
// status 0: SCORE.DAT holds what the quit writes for a SIGTERM at the same
// moment of the same scenario in a headless run (which is what the quit
// prompt's Y writes, as the tests above show), and Xlib has met no use of
// the gone display. During the quit itself, the server's end changes
// nothing the quit writes. The same holds on Wayland, the compositor
// ended under the window. A windowed run plays up to its moment on the
// clock on the wall, so each moment is a test of its own, which CTest runs
// beside the others.
enum class Moment { LOGO, PLAY, NAME_ENTRY, QUIT };
struct DisplayEnd {
    const char* name;  // of the test
    const char* what;
    Moment moment;
    int signal;  // the server's end: SIGKILL a crash, SIGTERM its own shutdown
    bool wayland;
};
void PrintTo(const DisplayEnd& c, std::ostream* os) { *os << c.what; }
const DisplayEnd DISPLAY_ENDS[] = {
    {"LogoScreen", "the logo screen", Moment::LOGO, SIGKILL, false},
    {"Play", "play", Moment::PLAY, SIGTERM, false},
    {"NameEntry", "the name entry", Moment::NAME_ENTRY, SIGKILL, false},
    {"TheQuitItself", "the quit itself", Moment::QUIT, SIGTERM, false},
    {"NameEntryOnWayland", "the name entry, on Wayland", Moment::NAME_ENTRY, SIGTERM, true},
};

// The game up to the moment, then `end`: left alone afterwards, or, for
// the quit, left Shift + F10 on the logo screen and nothing more.
void up_to(Scenario& s, Moment m, const Action& end) {
    if (m == Moment::PLAY || m == Moment::NAME_ENTRY) {
        to_title(s);
        start_game(s);
    } else {
        s.then(
            "opening_text", entered("f_0FD8_0960"), [](Driver& d) { d.tap(key::ESC); }, 20);
        s.then("logo", entered("f_0000_0B00"), nullptr);
    }
    if (m == Moment::NAME_ENTRY) {
        s.then(
            "scored", always(),
            [](Driver& d) {
                mem_write16(seg(gd::FAR_DATA_REL), fd::score, 4321);
                d.tap(key::ESC);
            },
            20);
        s.then(
            "entry", entered("f_0C6A_0A35"), [](Driver& d) { d.type("AB"); }, 20, 60);
    }
    if (m == Moment::QUIT)
        quit_with_shift_f10(s);
    else
        s.then("end", always(), end, 40);
    s.then(
        "never", [] { return false; }, nullptr, 0, 120);
}

// In the child: how the server of the game's window is ended.
int server_end = 0;
void end_the_display() { end_the_display_server(display_server, server_end); }

class TheDisplayGoingAway : public ::testing::TestWithParam<DisplayEnd> {};

TEST_P(TheDisplayGoingAway, EndsTheGameAsItsQuitDoes) {
    const DisplayEnd& c = GetParam();
    // A table that the name enters; elsewhere none, so that a saved one
    // is a new file.
    Folder ref, f;
    ASSERT_TRUE(ref.ok && f.ok);
    if (c.moment == Moment::NAME_ENTRY) {
        for (const Folder* folder : {&ref, &f})
            ASSERT_TRUE(write_file(folder->game + "/SCORE.DAT", score_file(low_table())));
    }
    Scenario signalled;
    signalled.watch({"f_04A4_0C33"});
    up_to(signalled, c.moment, [](Driver&) { send_self(SIGTERM); });
    const ScenarioOutcome r = run_scenario(ref.tmp.path(), run_args(ref, 600), signalled, 180);
    ASSERT_EQ(r.stuck, "") << r.run.err;
    expect_clean(r.run);
    ASSERT_EQ(r.calls.size(), 1u) << "the game's quit routine ran";

    server_end = c.signal;
    Scenario s;
    if (c.moment == Moment::QUIT) {
        at_call = {"f_04A4_0C33"};
        at_call.act = end_the_display;
        s.before_start(act_at_call_hook);
    }
    up_to(s, c.moment, [](Driver&) { end_the_display(); });
    s.at_end([](Driver& d) { d.note("x_errors", x_errors_since_the_end()); });
    const ScenarioOutcome o = run_in_a_window(f, s, c.wayland);
    EXPECT_EQ(o.stuck, "") << o.run.err;
    expect_clean(o.run);
    EXPECT_EQ(o.run.err, "video: the display went away; quitting\n");
    EXPECT_EQ(o.calls.size(), 1u) << "the game's quit routine ran";
    EXPECT_EQ(o.value("x_errors"), 0) << "the display was used after it had gone";
    const std::vector<std::string> saved = score_files(ref.game);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(score_files(f.game), saved);
    EXPECT_EQ(read_file(f.game + "/" + saved[0]), read_file(ref.game + "/" + saved[0]));
}

INSTANTIATE_TEST_SUITE_P(HostQuit, TheDisplayGoingAway, ::testing::ValuesIn(DISPLAY_ENDS),
                         [](const ::testing::TestParamInfo<DisplayEnd>& i) { return std::string(i.param.name); });

}  // namespace
