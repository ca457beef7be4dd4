// The launcher through the game executable: the recording without a display,
// and the window under an X server of the test's own (Xvfb).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/launcher_fixture.h"
#include "runtime/host/capture.h"
#include "runtime/host/quit.h"
#include "support/e2e.h"
#include "support/processes.h"
#include "support/terminal.h"
#include "support/users.h"
#include "support/waits.h"
#include "support/x_client.h"
#include "support/xvfb.h"

namespace {

const std::string GAME = VAK_BUILD_DIR "/vaktolbrin";

// What ImageMagick reads at a pixel of an image file: "srgb(r,g,b)".
std::string pixel(const std::string& dir, const std::string& image, int x, int y) {
    std::string out = dir + "/pixel.txt";
    run_process(
        {"convert", image, "-format", "%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) + "}]", "info:"}, dir,
        {}, out);
    return read_file(out);
}

// A signal mask of the kernel's view of a process ("SigIgn:", "SigCgt:").
unsigned long long status_mask(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(field.size()), nullptr, 16);
    return 0;
}

// Whether the process catches SIGINT, SIGTERM and SIGHUP, but for
// `ignored`, which it ignores: its handlers are in place.
bool catches_its_ends(pid_t pid, int ignored = 0) {
    const unsigned long long caught = status_mask(pid, "SigCgt:"), ignoring = status_mask(pid, "SigIgn:");
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        if ((caught >> (sig - 1) & 1) != (sig != ignored) || (ignoring >> (sig - 1) & 1) != (sig == ignored))
            return false;
    return true;
}

const Variables NO_DISPLAY = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}};

TEST(LauncherEndToEnd, RecordingWithoutADisplay) {
    ASSERT_TRUE(std::filesystem::exists(GAME));
    TempDir dir;
    for (const char* d : {"a", "b"}) {
        std::filesystem::create_directory(dir.file(d));
        ASSERT_EQ(0, run_process({GAME, "--record-launcher", d}, dir.path(), NO_DISPLAY)) << d;
    }
    for (int j = 0; j < 360; ++j) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%06d.ppm", j);
        std::string a = read_file(dir.file("a") + name);
        ASSERT_EQ(921615u, a.size()) << name;
        ASSERT_EQ("P6\n640 480\n255\n", a.substr(0, 15));
        ASSERT_TRUE(a == read_file(dir.file("b") + name)) << name << " differs between runs";
    }
    // ImageMagick reads the frames: the cursor's tip at (320, 260) in frame
    // 0 and at (410, 144) on its yellow-framed square in frame 36.
    EXPECT_EQ("srgb(0,34,68)", pixel(dir.path(), "a/frame_000000.ppm", 320, 260));
    EXPECT_EQ("srgb(0,34,68)", pixel(dir.path(), "a/frame_000036.ppm", 410, 144));
    EXPECT_EQ("srgb(255,255,0)", pixel(dir.path(), "a/frame_000036.ppm", 402, 136));
    // Nothing read from or written to the settings file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("vaktolbrin.ini")));

    // A missing output folder: nothing is written, and the run says so with
    // its status (the failure is reported once on stderr).
    EXPECT_EQ(CAPTURE_FAILED_STATUS, run_process({GAME, "--record-launcher", "missing"}, dir.path(), NO_DISPLAY));
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

TEST(LauncherEndToEnd, WindowUnderXvfbStartsTheRun) {
    ASSERT_TRUE(std::filesystem::exists(GAME));
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.failure();
    TempDir dir;
    make_game_folder(dir.file("game"));
    const Variables env = {{"DISPLAY", x.display()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}};

    const pid_t game = spawn_process({GAME, "--game", "game", "--verbose", "--seconds", "3"}, dir.path(), env,
                                     dir.file("out.txt"), dir.file("err.txt"));
    XClient xc(x.display());
    const uint32_t window = xc.window_titled(LAUNCHER_TITLE, LAUNCHER_DRAWN);
    if (window) {
        // The frame of QUIT at (20, 408).
        const WindowPicture shot = xc.picture(window);
        EXPECT_EQ("0,102,153", shot.at(41, 817));
        // Reading the settings left an empty file; the launcher wrote nothing.
        EXPECT_EQ("", read_file(dir.file("vaktolbrin.ini")));
        EXPECT_TRUE(send_key(x.display(), "Return"));
    }
    EXPECT_EQ(0, end_of(game, HANG_S, "the run started from the launcher")) << read_file(dir.file("err.txt"));
    // START saved the settings, and the run went on past the launcher to
    // load the game and open its own window on the same display.
    EXPECT_EQ(25u, read_lines(dir.file("vaktolbrin.ini")).size());
    std::string err = read_file(dir.file("err.txt"));
    EXPECT_NE(std::string::npos, err.find("loaded ")) << err;
    EXPECT_NE(std::string::npos, err.find("host init: video")) << err;
    EXPECT_EQ(std::string::npos, err.find("launcher:")) << err;
}

// SIGINT, SIGTERM and SIGHUP (a closed terminal) end the launcher as QUIT
// does: status 0, nothing saved. Signals from one process, or from two
// that come together, are one request (a second one after the grace is
// tried while a picker closes, below); one that the launcher was started
// with ignored (nohup, a script's background job) is no signal at all. The
// launcher is stopped while two signals are sent, so that they arrive one
// right after the other, as two deliveries: their numbers differ (two of
// one number would merge into one pending signal).
TEST(LauncherEndToEnd, SignalsEndIt) {
    ASSERT_TRUE(std::filesystem::exists(GAME));
    const struct {
        const char* what;
        int ignored;               // at the start
        std::vector<int> signals;  // negative: sent by another process
        bool stopped;              // while the signals are sent
    } cases[] = {
        {"SIGTERM", 0, {SIGTERM}, false},
        {"SIGINT", 0, {SIGINT}, false},
        {"SIGHUP", 0, {SIGHUP}, false},
        {"SIGTERM and SIGHUP from one process at once", 0, {SIGTERM, SIGHUP}, true},
        {"SIGINT and SIGTERM from one process at once", 0, {SIGINT, SIGTERM}, true},
        {"SIGTERM, and SIGINT from another process at once", 0, {SIGTERM, -SIGINT}, true},
        {"SIGHUP ignored from the start, and SIGTERM", SIGHUP, {SIGHUP, SIGTERM}, true},
        {"SIGINT ignored from the start, and SIGTERM", SIGINT, {SIGINT, SIGTERM}, true},
        {"SIGTERM ignored from the start, and SIGINT", SIGTERM, {SIGTERM, SIGINT}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        make_game_folder(dir.file("game"));
        std::vector<std::string> argv = {GAME, "--game", "game"};
        if (c.ignored) {
            // As nohup does: the ignore is kept across the exec.
            const std::string trap = std::string("trap '' ") + sigabbrev_np(c.ignored) + "; exec \"$0\" \"$@\"";
            argv.insert(argv.begin(), {"/bin/sh", "-c", trap});
        }
        pid_t pid = spawn_process(argv, dir.path(),
                                  {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"APPDATA", ""}},
                                  "/dev/null", dir.file("err.txt"));
        // Signals before the handlers are in place would end it by their
        // default action.
        EXPECT_TRUE(wait_until("the launcher's handlers of SIGINT, SIGTERM and SIGHUP", HANG_S,
                               [&] { return catches_its_ends(pid, c.ignored); }));
        int stop = 0;
        if (c.stopped) {
            kill(pid, SIGSTOP);
            EXPECT_TRUE(wait_until("the launcher to stop on SIGSTOP", HANG_S,
                                   [&] { return waitpid(pid, &stop, WUNTRACED | WNOHANG) == pid; }));
            EXPECT_TRUE(WIFSTOPPED(stop));
        }
        for (int sig : c.signals) {
            if (sig > 0)
                kill(pid, sig);
            else
                signal_from_another_process(pid, -sig);
        }
        if (c.stopped) kill(pid, SIGCONT);
        EXPECT_EQ(0, end_of(pid, HANG_S, "the launcher")) << read_file(dir.file("err.txt"));
        // Reading the settings left an empty file; nothing was saved.
        EXPECT_EQ("", read_file(dir.file("vaktolbrin.ini")));
    }
}

// The process number that `what` writes into a file, once the line is
// there; 0, after a failure, when it did not come.
pid_t read_pid(const std::string& path, const std::string& what) {
    pid_t pid = 0;
    EXPECT_TRUE(wait_until("the number of " + what + " in " + path, HANG_S, [&] {
        const std::string text = read_file(path);
        if (!text.empty() && text.back() == '\n') pid = pid_t(std::stol(text));
        return pid > 0;
    }));
    return pid;
}

// `argv` started as spawn_process starts it, but at `terminal`: the child
// takes the terminal before the program starts.
pid_t spawn_at(const Terminal& terminal, const std::vector<std::string>& argv, const std::string& cwd,
               const Variables& env, const std::string& err) {
    return start_child([&] {
        const int own = take_terminal(terminal.path);
        if (own < 0) return 126;
        return exec_program(argv, cwd, env, [&] {
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            return e >= 0 && dup2(own, 0) >= 0 && dup2(own, 1) >= 0 && dup2(e, 2) >= 0;
        });
    });
}

// The launcher's window under the test's X server, with a stand-in zenity
// first on PATH; its window found and focused. With `terminal`, the
// launcher runs at that terminal, in a session of its own.
struct WindowedLauncher {
    pid_t pid = -1;
    bool shown = false;
};
WindowedLauncher start_windowed(const TempDir& dir, const Xvfb& x, const std::string& zenity,
                                const std::vector<std::string>& before = {}, const Terminal* terminal = nullptr) {
    const std::string bin = dir.file("bin");
    touch(bin + "/zenity", zenity);
    chmod((bin + "/zenity").c_str(), 0755);
    const char* path = std::getenv("PATH");
    const Variables env = {{"DISPLAY", x.display()},
                           {"SDL_VIDEODRIVER", "x11"},
                           {"SDL_AUDIODRIVER", "dummy"},
                           {"APPDATA", ""},
                           {"PATH", bin + ":" + (path ? path : "/usr/bin:/bin")}};
    std::vector<std::string> argv = before;
    argv.push_back(GAME);
    WindowedLauncher w;
    w.pid = terminal ? spawn_at(*terminal, argv, dir.path(), env, dir.file("err.txt"))
                     : spawn_process(argv, dir.path(), env, "/dev/null", dir.file("err.txt"));
    w.shown = XClient(x.display()).window_titled(LAUNCHER_TITLE, LAUNCHER_DRAWN) != 0;
    return w;
}

// A stand-in dialog that notes its number and its child's in the folder
// and waits.
std::string waiting_dialog(const TempDir& dir) {
    return "#!/bin/sh\necho $$ > '" + dir.file("picker.pid") + "'\nsleep 60 &\necho $! > '" + dir.file("child.pid") +
           "'\nwait\n";
}

// A game folder and, beside it, a settings file written by hand that
// names it; the file's text.
std::string settings_by_hand(const TempDir& dir) {
    make_game_folder(dir.file("game"));
    const std::string ini = "# by hand\nscale = 2\ngame_dir = game\n";
    touch(dir.file("vaktolbrin.ini"), ini);
    return ini;
}

// Opens the folder picker (key B) of a launcher started with
// waiting_dialog, and waits for the dialog's number and its child's.
void open_waiting_picker(const TempDir& dir, const Xvfb& x, pid_t* picker, pid_t* child) {
    EXPECT_TRUE(send_key(x.display(), "b"));
    *picker = read_pid(dir.file("picker.pid"), "the dialog");
    *child = read_pid(dir.file("child.pid"), "the dialog's child");
}

// With the folder picker open (key B), SIGTERM, SIGINT or SIGHUP ends the
// launcher as QUIT does: status 0, the settings file as it was, and the
// dialog is closed with what it started. SIGKILL ends the launcher at
// once, and the dialog with it (it is killed when the launcher is, not
// what it started). The dialog is a stand-in zenity first on PATH that
// notes its number and its child's and waits; this process adopts orphans
// (a subreaper), so that the dialog and its child, once their parent has
// ended, come here to be reaped.
TEST(LauncherEndToEnd, SignalsEndItWhileAPickerIsOpen) {
    ASSERT_TRUE(std::filesystem::exists(GAME));
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.failure();
    ASSERT_EQ(0, prctl(PR_SET_CHILD_SUBREAPER, 1));
    const struct {
        int signal;
        int launcher, picker, child;  // how each ended: 0 for status 0, else 128 + the signal
    } cases[] = {
        {SIGTERM, 0, 0, 128 + SIGTERM},
        {SIGINT, 0, 0, 128 + SIGTERM},
        {SIGHUP, 0, 0, 128 + SIGTERM},
        {SIGKILL, 128 + SIGKILL, 128 + SIGKILL, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        TempDir dir;
        const std::string ini = settings_by_hand(dir);
        const WindowedLauncher game = start_windowed(dir, x, waiting_dialog(dir));
        pid_t picker = 0, child = 0;
        if (game.shown) open_waiting_picker(dir, x, &picker, &child);
        EXPECT_GT(picker, 0);
        EXPECT_GT(child, 0);
        EXPECT_TRUE(catches_its_ends(game.pid));
        kill(game.pid, c.signal);
        EXPECT_EQ(c.launcher, end_of(game.pid, HANG_S, "the launcher")) << read_file(dir.file("err.txt"));
        if (picker > 0) {
            if (c.picker == 0) {
                // Ended and reaped by the launcher.
                EXPECT_EQ(-1, kill(picker, 0));
                EXPECT_EQ(ESRCH, errno);
            } else {
                EXPECT_EQ(c.picker, end_of(picker, HANG_S, "the dialog"));
            }
        }
        // Ended by the SIGTERM sent to the dialog's process group, or left
        // running (-1) when the launcher was killed.
        if (child > 0 && c.child < 0) {
            EXPECT_EQ(-1, status_within(child, 0));
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        } else if (child > 0) {
            EXPECT_EQ(c.child, end_of(child, HANG_S, "the dialog's child"));
        }
        EXPECT_EQ(ini, read_file(dir.file("vaktolbrin.ini")));
        EXPECT_EQ(std::string::npos, read_file(dir.file("err.txt")).find("settings:"));
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// A second signal while the launcher is busy with the first (closing a
// picker that takes its time), once the grace after the first has passed:
// from another process, or a second Ctrl+C in the launcher's terminal, it
// ends the launcher at once by that signal; from the first one's sender it
// is that same request, and the launcher ends as QUIT does. The dialog
// notes the SIGTERM by which the launcher closes it and goes on until the
// launcher's SIGKILL; the launcher is stopped while the second is sent, so
// that it comes while the dialog is still being closed.
TEST(LauncherEndToEnd, ASecondSignalAfterTheGraceEndsItOnlyFromAnotherSender) {
    ASSERT_TRUE(std::filesystem::exists(GAME));
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.failure();
    enum From { THIS_PROCESS, ANOTHER_PROCESS, THE_TERMINAL };
    const struct {
        const char* what;
        From first_from, second_from;
        int first, second;
        int status;  // 0, or 128 + the signal that ended it
    } cases[] = {
        {"SIGTERM, and SIGINT from another process", THIS_PROCESS, ANOTHER_PROCESS, SIGTERM, SIGINT, 128 + SIGINT},
        {"Ctrl+C twice in the terminal", THE_TERMINAL, THE_TERMINAL, SIGINT, SIGINT, 128 + SIGINT},
        {"SIGTERM, and SIGHUP from the same process", THIS_PROCESS, THIS_PROCESS, SIGTERM, SIGHUP, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string ini = settings_by_hand(dir);
        const Terminal terminal = c.first_from == THE_TERMINAL ? new_terminal() : Terminal{};
        ASSERT_TRUE(c.first_from != THE_TERMINAL || terminal.typed >= 0) << "no pty";
        const WindowedLauncher game =
            start_windowed(dir, x,
                           "#!/bin/sh\necho $$ > '" + dir.file("picker.pid") + "'\ntrap 'echo > \"" +
                               dir.file("closing") + "\"' TERM\nwhile :; do sleep 60 & wait; done\n",
                           {}, c.first_from == THE_TERMINAL ? &terminal : nullptr);
        const auto send = [&](From from, int sig) {
            if (from == THIS_PROCESS) kill(game.pid, sig);
            if (from == ANOTHER_PROCESS) signal_from_another_process(game.pid, sig);
            if (from == THE_TERMINAL) {
                EXPECT_TRUE(type_ctrl_c(terminal));
            }
        };
        pid_t picker = 0;
        if (game.shown) {
            EXPECT_TRUE(send_key(x.display(), "b"));
            picker = read_pid(dir.file("picker.pid"), "the dialog");
        }
        EXPECT_TRUE(catches_its_ends(game.pid));
        send(c.first_from, c.first);
        EXPECT_TRUE(wait_until("the launcher to close the dialog", HANG_S,
                               [&] { return std::filesystem::exists(dir.file("closing")); }));
        kill(game.pid, SIGSTOP);
        int stop = 0;
        EXPECT_TRUE(wait_until("the launcher to stop on SIGSTOP", HANG_S,
                               [&] { return waitpid(game.pid, &stop, WUNTRACED | WNOHANG) == game.pid; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(QUIT_SIGNAL_GRACE_MS + 50));
        send(c.second_from, c.second);
        EXPECT_TRUE(wait_until("the second signal to wait for the launcher", HANG_S,
                               [&] { return status_mask(game.pid, "ShdPnd:") >> (c.second - 1) & 1; }));
        kill(game.pid, SIGCONT);
        EXPECT_EQ(c.status, end_of(game.pid, HANG_S, "the launcher")) << read_file(dir.file("err.txt"));
        EXPECT_EQ(ini, read_file(dir.file("vaktolbrin.ini")));
        // The dialog and its sleep, whatever is left of them.
        if (picker > 0) kill(-picker, SIGKILL);
        if (terminal.typed >= 0) close(terminal.typed);
    }
}

// The launcher's X server ends under it (as at a logout that signals no
// process, a dropped ssh -X, a crash of the server: SIGKILL, or the
// server's own shutdown: SIGTERM), in its loop or with the folder picker
// open: it ends as when its window is closed, status 0 and nothing saved,
// with one line and no other (no error of Xlib's), and an open dialog is
// closed with what it started (the stand-in of the test above; this
// process adopts what the dialog leaves).
TEST(LauncherEndToEnd, ItEndsAsClosedWhenItsDisplayGoesAway) {
    ASSERT_TRUE(std::filesystem::exists(GAME));
    ASSERT_EQ(0, prctl(PR_SET_CHILD_SUBREAPER, 1));
    const struct {
        const char* what;
        bool picker;
        int server_end;
    } cases[] = {
        {"in its loop", false, SIGKILL},
        {"with the folder picker open", true, SIGTERM},
        {"with the folder picker open, the server killed", true, SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Xvfb x;
        ASSERT_FALSE(x.display().empty()) << x.failure();
        TempDir dir;
        const std::string ini = settings_by_hand(dir);
        const WindowedLauncher game = start_windowed(dir, x, waiting_dialog(dir));
        EXPECT_TRUE(game.shown);
        pid_t picker = 0, child = 0;
        if (game.shown && c.picker) open_waiting_picker(dir, x, &picker, &child);
        kill(x.pid(), c.server_end);
        EXPECT_EQ(0, end_of(game.pid, HANG_S, "the launcher"));
        EXPECT_EQ("launcher: the display went away; quitting\n", read_file(dir.file("err.txt")));
        if (picker > 0) {
            // Ended and reaped by the launcher.
            EXPECT_EQ(-1, kill(picker, 0));
            EXPECT_EQ(ESRCH, errno);
        }
        if (child > 0) {
            EXPECT_EQ(128 + SIGTERM, end_of(child, HANG_S, "the dialog's child"));
        }
        EXPECT_EQ(c.picker, picker > 0 && child > 0);
        EXPECT_EQ(ini, read_file(dir.file("vaktolbrin.ini")));
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// A launcher started with SIGCHLD ignored (a supervisor may leave it so,
// and exec keeps it) or blocked waits for its dialog all the same: it puts
// SIGCHLD at its default action first (the kernel's view of it says so),
// and the stand-in dialog's answer, the folder picked with B, is taken and
// saved.
TEST(LauncherEndToEnd, StartedWithSigchldIgnoredItTakesThePickersAnswer) {
    ASSERT_TRUE(std::filesystem::exists(GAME));
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.failure();
    for (const char* inherited : {"--ignore-signal=CHLD", "--block-signal=CHLD"}) {
        SCOPED_TRACE(inherited);
        TempDir dir;
        make_game_folder(dir.file("game"));
        const std::string picked = dir.file("picked");
        std::filesystem::create_directory(picked);
        const WindowedLauncher game = start_windowed(dir, x, "#!/bin/sh\necho '" + picked + "'\n", {"env", inherited});
        const unsigned long long chld = 1ull << (SIGCHLD - 1);
        EXPECT_EQ(0u, status_mask(game.pid, "SigIgn:") & chld);
        if (game.shown) {
            EXPECT_TRUE(send_key(x.display(), "b"));
            const auto saved = [&] {
                const std::vector<std::string> lines = read_lines(dir.file("vaktolbrin.ini"));
                return std::find(lines.begin(), lines.end(), "game_dir = " + picked) != lines.end();
            };
            EXPECT_TRUE(wait_until("the picked folder in the settings file, or a line on stderr", HANG_S,
                                   [&] { return saved() || !read_file(dir.file("err.txt")).empty(); }));
            EXPECT_TRUE(saved());
        }
        kill(game.pid, SIGTERM);
        EXPECT_EQ(0, end_of(game.pid, HANG_S, "the launcher"));
        EXPECT_EQ("", read_file(dir.file("err.txt")));
    }
}

// A vaktolbrin.ini link in a working folder that everyone may write, put
// there by another user (made as root with lchown), is not followed: a
// headless start and the launcher each say so in one line, START plays on
// and saves nothing through it; the file it leads to stays as it was, and
// one that is not there is not made.
TEST(LauncherEndToEnd, NothingGoesThroughASettingsLinkAnotherUserPut) {
    SKIP_UNLESS_ROOT("links owned by other users are made with lchown");
    ASSERT_TRUE(std::filesystem::exists(GAME));
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.failure();
    const std::string line =
        "settings: vaktolbrin.ini neither read nor saved: a symbolic link that another user may have put there is not "
        "followed\n";
    for (const bool leads_nowhere : {false, true}) {
        SCOPED_TRACE(leads_nowhere ? "a link that leads nowhere" : "a link to a root-only file");
        TempDir dir;
        ASSERT_EQ(0, chmod(dir.path().c_str(), 01777));
        ASSERT_TRUE(e2e::make_folder(dir.file("game")));
        std::filesystem::create_directory(dir.file("elsewhere"));
        const std::string target = dir.file("elsewhere/settings"), text = "# root's own\nscale = 2\n";
        if (!leads_nowhere) {
            touch(target, text);
            ASSERT_EQ(0, chmod(target.c_str(), 0600));
        }
        const std::string ini = dir.file("vaktolbrin.ini");
        std::filesystem::create_symlink(target, ini);
        ASSERT_EQ(0, lchown(ini.c_str(), OTHER_USER.uid, OTHER_USER.gid));

        const pid_t headless = spawn_process({GAME, "--game", "game", "--headless", "--seconds", "1"}, dir.path(),
                                             {{"APPDATA", ""}}, "/dev/null", dir.file("headless.txt"));
        EXPECT_EQ(0, end_of(headless, HANG_S, "the headless run"));
        EXPECT_EQ(line, read_file(dir.file("headless.txt")));

        const Variables env = {
            {"DISPLAY", x.display()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}, {"APPDATA", ""}};
        const pid_t game = spawn_process({GAME, "--game", "game", "--seconds", "3"}, dir.path(), env, "/dev/null",
                                         dir.file("err.txt"));
        if (XClient(x.display()).window_titled(LAUNCHER_TITLE, LAUNCHER_DRAWN)) {
            EXPECT_TRUE(send_key(x.display(), "Return"));  // START
        }
        EXPECT_EQ(0, end_of(game, HANG_S, "the run started from the launcher"));
        // The run went on past the launcher: the game's window opened.
        const std::string err = read_file(dir.file("err.txt"));
        EXPECT_EQ(line, err.substr(0, line.size()));
        EXPECT_EQ(std::string::npos, err.find("settings:", line.size())) << err;
        EXPECT_TRUE(std::filesystem::is_symlink(ini));
        EXPECT_EQ(leads_nowhere ? "" : text, read_file(target));
        EXPECT_EQ(!leads_nowhere, std::filesystem::exists(target));
        EXPECT_EQ(leads_nowhere ? 0 : 1, std::distance(std::filesystem::directory_iterator(dir.file("elsewhere")),
                                                       std::filesystem::directory_iterator{}));
    }
}

// Under a file-size limit that the settings do not fit in, a save (after
// a folder picked) is refused by the system with EFBIG rather than ending
// the launcher by SIGXFSZ: the line, the old file as it was with nothing
// beside it, and the launcher goes on until it is ended.
TEST(LauncherEndToEnd, ASaveBeyondTheFileSizeLimitIsToldAndTheLauncherGoesOn) {
    ASSERT_TRUE(std::filesystem::exists(GAME));
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.failure();
    TempDir dir;
    const std::string ini = settings_by_hand(dir);
    const WindowedLauncher game =
        start_windowed(dir, x, "#!/bin/sh\necho '" + dir.file("game") + "'\n", {"prlimit", "--fsize=100"});
    const std::string line = "settings: cannot save vaktolbrin.ini: File too large\n";
    if (game.shown) {
        EXPECT_TRUE(send_key(x.display(), "b"));
        EXPECT_TRUE(wait_until("the launcher's line on the refused save", HANG_S,
                               [&] { return read_file(dir.file("err.txt")).find(line) != std::string::npos; }));
    }
    EXPECT_EQ(line, read_file(dir.file("err.txt")));
    EXPECT_EQ(-1, status_within(game.pid, 0)) << "the launcher goes on";
    kill(game.pid, SIGTERM);
    EXPECT_EQ(0, end_of(game.pid, HANG_S, "the launcher"));
    EXPECT_EQ(ini, read_file(dir.file("vaktolbrin.ini")));
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(std::string::npos, e.path().filename().string().find(".tmp")) << e.path();
}

}  // namespace
