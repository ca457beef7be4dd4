// The display watch while a window is being made, end to end: the game or
// the launcher started in a window on the test's own X server (or on a
// Wayland compositor in a window of one), its window's making caught in a
// stand-in OpenGL and EGL library (gl_display_ends.c) that SDL loads in
// place of the system's and that notes when a context is being made.
//
// The display ends there, and the library making the context waits for
// ever, faults, returns nothing or aborts: each run ends at once with the
// one line "PART: the display went away; quitting" and status 0. A signal
// that another process sends there (SIGABRT, SIGSEGV, SIGBUS by kill,
// sigqueue or tgkill) is never taken for a fault: the run ends by the
// signal's default action.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"
#include "support/machine.h"
#include "support/waits.h"
#include "support/weston.h"
#include "support/xvfb.h"

using namespace e2e;

namespace {

const std::string GAME = VAK_BUILD_DIR "/vaktolbrin";
const std::string STAND_IN = GL_DISPLAY_ENDS;

// The display a run's window is made on: an X server of the test's own,
// and a Wayland compositor in a window of it when asked for.
struct DisplayServer {
    // `runtime` the compositor's runtime folder, made anew.
    DisplayServer(bool wayland, const std::string& runtime) {
        if (!x.display().empty() && wayland) compositor = std::make_unique<Weston>(x.display(), runtime);
    }
    // Why it could not be had; empty when it is there.
    std::string failure() const {
        if (x.display().empty()) return x.failure();
        return compositor ? compositor->failure() : "";
    }
    // The process of the server that the window is made on.
    pid_t server() const { return compositor ? compositor->pid() : x.pid(); }
    Variables environment() const {
        if (!compositor)
            return {{"DISPLAY", x.display()},
                    {"SDL_VIDEODRIVER", "x11"},
                    {"WAYLAND_DISPLAY", ""},
                    {"SDL_OPENGL_LIBRARY", STAND_IN},
                    {"SDL_VIDEO_EGL_DRIVER", ""}};
        return {{"DISPLAY", ""},
                {"SDL_VIDEODRIVER", "wayland"},
                {"WAYLAND_DISPLAY", Weston::SOCKET},
                {"XDG_RUNTIME_DIR", compositor->runtime_dir()},
                {"SDL_OPENGL_LIBRARY", ""},
                {"SDL_VIDEO_EGL_DRIVER", STAND_IN}};
    }
    Xvfb x;
    std::unique_ptr<Weston> compositor;
};

// A windowed run of the game (or of the launcher), its window's context
// made by the stand-in library, which does `does`; run `name` notes in
// `dir` which function of the library made the context ("entered.NAME")
// and keeps what the program printed on stderr ("err.NAME").
struct WindowedRun {
    WindowedRun(const TempDir& dir, const DisplayServer& display, bool launcher, const std::string& does,
                const std::string& name)
        : entered(dir.file("entered." + name)), err(dir.file("err." + name)) {
        // The signals' own default actions, also in a build with the
        // sanitizers, whose handlers would report a fault and exit with 1.
        const char* asan = std::getenv("ASAN_OPTIONS");
        Variables env = {{"SDL_AUDIODRIVER", "dummy"},
                         {"APPDATA", ""},
                         {"VAK_DEFAULT_GAME", ""},
                         {"SDL_RENDER_DRIVER", ""},
                         {"SDL_FRAMEBUFFER_ACCELERATION", ""},
                         {"VAK_GL_ENTERED", entered},
                         {"VAK_GL_DOES", does},
                         {"VAK_GL_SERVER", std::to_string(display.server())},
                         {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":handle_segv=0:handle_sigbus=0"}};
        const Variables shown = display.environment();
        env.insert(env.end(), shown.begin(), shown.end());
        std::vector<std::string> argv = {GAME, "--game", "game"};
        if (!launcher) argv.push_back("--no-launcher");
        pid = spawn_process(argv, dir.path(), env, "/dev/null", err);
    }
    // Whether the window's making has reached the library's context, or
    // the run has ended before it did.
    bool making_context() const { return !read_file(entered).empty(); }
    testing::AssertionResult caught() const {
        const testing::AssertionResult reached = wait_until("the window's making to reach the stand-in library", HANG_S,
                                                            [&] { return making_context() || has_ended(pid); });
        if (!reached) return reached;
        if (!making_context()) return testing::AssertionFailure() << "the run ended before: " << read_file(err);
        return testing::AssertionSuccess();
    }
    std::string entered, err;
    pid_t pid = -1;
};

// The display ends while the window is made, and the library making its
// context waits for ever (the watch's thread sees the server's end),
// faults or aborts (the fault guard takes it for the display's end: once
// the connection has closed, or as the server shuts down, before it
// does), or returns nothing (SDL goes on, and the run finds the display
// gone). Every run ends at once, before the game has loaded anything, with
// the one line and status 0; the server is ended by the test (a crash:
// SIGKILL; its own shutdown: SIGTERM) or, as it shuts down, by the library.
TEST(DisplayWatch, TheDisplayEndingWhileAWindowIsMadeEndsTheRun) {
    ASSERT_TRUE(std::filesystem::exists(GAME));
    if (!have_tool("Xvfb")) GTEST_SKIP() << "Xvfb missing";
    TempDir dir;
    ASSERT_TRUE(make_folder(dir.file("game")));
    const struct {
        const char* what;
        bool wayland, launcher;
        const char* does;
        int server_end;  // by the test; 0: by the library
    } cases[] = {
        {"X11: the library waits for ever", false, false, "wait", SIGKILL},
        {"X11: the library waits for ever", false, true, "wait", SIGTERM},
        {"X11: the library faults once the server has gone", false, false, "segv", SIGKILL},
        {"X11: the library faults (SIGBUS) once the server has gone", false, true, "bus", SIGTERM},
        {"X11: the library returns no context once the server has gone", false, false, "null", SIGTERM},
        {"X11: the library aborts once the server has gone", false, true, "abort", SIGKILL},
        {"X11: the library faults as the server shuts down", false, false, "end-segv", 0},
        {"X11: the library faults (SIGBUS) as the server shuts down", false, true, "end-bus", 0},
        {"X11: the library aborts as the server shuts down", false, false, "end-abort", 0},
        {"Wayland: the library waits for ever", true, false, "wait", SIGTERM},
        {"Wayland: the library faults once the compositor has gone", true, true, "segv", SIGKILL},
        {"Wayland: the library returns no context once the compositor has gone", true, false, "null", SIGTERM},
        {"Wayland: the library faults as the compositor shuts down", true, true, "end-segv", 0},
        {"Wayland: the library aborts as the compositor shuts down", true, false, "end-abort", 0},
    };
    const std::set<std::string> written = names_in(dir.file("game"));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.launcher ? ", the launcher" : ", the game"));
        const DisplayServer display(c.wayland, dir.file("runtime." + std::to_string(n)));
        ASSERT_EQ("", display.failure());
        const WindowedRun run(dir, display, c.launcher, c.does, std::to_string(n++));
        ASSERT_GT(run.pid, 0);
        EXPECT_TRUE(run.caught());
        if (c.server_end) kill(display.server(), c.server_end);
        EXPECT_EQ(0, end_of(run.pid, HANG_S, "the run")) << read_file(run.err);
        EXPECT_EQ(std::string(c.launcher ? "launcher" : "video") + ": the display went away; quitting\n",
                  read_file(run.err));
        EXPECT_EQ(1, count_of(read_file(run.entered), "\n")) << "one context made";
        EXPECT_EQ(written, names_in(dir.file("game"))) << "nothing saved";
    }
}

// How another process sends a signal to the program.
enum Sender { KILL, SIGQUEUE, TGKILL };
const char* const SENDER_NAMES[] = {"kill", "sigqueue", "tgkill"};

void send_from_another_process(pid_t pid, int sig, Sender how) {
    if (how == KILL) return signal_from_another_process(pid, sig);
    const pid_t sender = start_child([&] {
        // tgkill to the program's main thread, the one in the library.
        const long sent = how == SIGQUEUE ? sigqueue(pid, sig, sigval{}) : syscall(SYS_tgkill, pid, pid, sig);
        return sent == 0 ? 0 : 1;
    });
    int status = 0;
    EXPECT_TRUE(sender > 0 && reaped(sender, HANG_S, "the process that sends the signal", &status) &&
                WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the signal was not sent";
}

// SIGABRT, SIGSEGV and SIGBUS sent by another process while a window is
// made, from the moment the making reaches the context to 2 s after it
// (the library waits for ever there, so that each lands in the making):
// every run ends by the signal's default action, as a shell tells it
// (134, 139, 135), with nothing on stderr. The runs, of the game and of
// the launcher, go side by side on one X server.
TEST(DisplayWatch, ASignalFromAnotherProcessIsNeverTakenForAFault) {
    ASSERT_TRUE(std::filesystem::exists(GAME));
    if (!have_tool("Xvfb")) GTEST_SKIP() << "Xvfb missing";
    TempDir dir;
    ASSERT_TRUE(make_folder(dir.file("game")));
    const DisplayServer display(false, "");
    ASSERT_EQ("", display.failure());
    constexpr int SIGNALS[] = {SIGABRT, SIGSEGV, SIGBUS};
    constexpr int DELAYS_MS[] = {0, 100, 500, 1000, 2000};
    struct Row {
        int sig;
        int delay_ms;
        Sender sender;
        bool launcher;
        std::unique_ptr<WindowedRun> run;
        std::chrono::steady_clock::time_point due;
    };
    std::vector<Row> rows;
    for (int sig : SIGNALS) {
        for (int delay : DELAYS_MS) {
            const size_t n = rows.size();
            rows.push_back({sig, delay, Sender(n % 3), n % 2 == 1, nullptr, {}});
            rows.back().run =
                std::make_unique<WindowedRun>(dir, display, rows.back().launcher, "wait", std::to_string(n));
        }
    }
    for (Row& r : rows) {
        EXPECT_TRUE(r.run->caught());
        r.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(r.delay_ms);
    }
    std::vector<Row*> by_time;
    for (Row& r : rows) by_time.push_back(&r);
    std::sort(by_time.begin(), by_time.end(), [](const Row* a, const Row* b) { return a->due < b->due; });
    for (Row* r : by_time) {
        std::this_thread::sleep_until(r->due);
        send_from_another_process(r->run->pid, r->sig, r->sender);
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.launcher ? "the launcher" : "the game") + ", SIG" + sigabbrev_np(r.sig) + " by " +
                     SENDER_NAMES[r.sender] + " " + std::to_string(r.delay_ms) + " ms into the making");
        EXPECT_EQ(128 + r.sig, end_of(r.run->pid, HANG_S, "the run")) << read_file(r.run->err);
        EXPECT_EQ("", read_file(r.run->err));
        EXPECT_EQ(1, count_of(read_file(r.run->entered), "\n")) << "the context's making never ended";
    }
}

}  // namespace
