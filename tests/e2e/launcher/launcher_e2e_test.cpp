// The launcher through the game executable: the recording without a display,
// and the window under an X server of the test's own (Xvfb).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "support/e2e.h"
#include "support/users.h"
#include "support/xvfb.h"

namespace {

const std::string GAME = VAK_BUILD_DIR "/vaktolbrin";

// A child process in folder cwd with some variables changed (an empty value
// removes the variable), its output into files.
pid_t spawn(const std::vector<std::string>& argv, const std::string& cwd,
            const std::vector<std::pair<std::string, std::string>>& env, const std::string& out = "/dev/null",
            const std::string& err = "/dev/null") {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& [k, v] : env) v.empty() ? unsetenv(k.c_str()) : setenv(k.c_str(), v.c_str(), 1);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
        e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// Waits at most the given time; -1 when the process is still running.
int wait_for(pid_t pid, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() > end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int run(const std::vector<std::string>& argv, const std::string& cwd,
        const std::vector<std::pair<std::string, std::string>>& env = {}, const std::string& out = "/dev/null") {
    pid_t pid = spawn(argv, cwd, env, out);
    int status = wait_for(pid, 120);
    if (status < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return status;
}

// What ImageMagick reads at a pixel of an image file: "srgb(r,g,b)".
std::string pixel(const std::string& dir, const std::string& image, int x, int y) {
    std::string out = dir + "/pixel.txt";
    run({"convert", image, "-format", "%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) + "}]", "info:"}, dir,
        {}, out);
    return read_file(out);
}

// Whether the process catches SIGINT, SIGTERM and SIGHUP, but for
// `ignored`, which it ignores: its handlers are in place.
bool catches_its_ends(pid_t pid, int ignored = 0) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    unsigned long long caught = 0, ignoring = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) == 0) caught = std::stoull(line.substr(7), nullptr, 16);
        if (line.rfind("SigIgn:", 0) == 0) ignoring = std::stoull(line.substr(7), nullptr, 16);
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        if ((caught >> (sig - 1) & 1) != (sig != ignored) || (ignoring >> (sig - 1) & 1) != (sig == ignored))
            return false;
    return true;
}

const std::vector<std::pair<std::string, std::string>> NO_DISPLAY = {
    {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}};

TEST(LauncherEndToEnd, RecordingWithoutADisplay) {
    ASSERT_TRUE(std::filesystem::exists(GAME));
    TempDir dir;
    for (const char* d : {"a", "b"}) {
        std::filesystem::create_directory(dir.file(d));
        ASSERT_EQ(0, run({GAME, "--record-launcher", d}, dir.path(), NO_DISPLAY)) << d;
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
    EXPECT_EQ(CAPTURE_FAILED_STATUS, run({GAME, "--record-launcher", "missing"}, dir.path(), NO_DISPLAY));
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

// The launcher's window on the display of `env` once it is there (20 s at
// most); "" when it did not come, after a failure that shows what the
// launcher printed (err.txt in `dir`).
std::string launcher_window(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& env) {
    const std::string wid_file = dir.file("wid.txt");
    const int found = run({"timeout", "20", "xdotool", "search", "--sync", "--name", "Vak Tolbrin \\(1992\\)"},
                          dir.path(), env, wid_file);
    EXPECT_EQ(0, found) << read_file(dir.file("err.txt"));
    const std::string wid = read_file(wid_file);
    return found == 0 ? wid.substr(0, wid.find('\n')) : "";
}

TEST(LauncherEndToEnd, WindowUnderXvfbStartsTheRun) {
    ASSERT_TRUE(std::filesystem::exists(GAME));
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.failure();
    TempDir dir;
    make_game_folder(dir.file("game"));
    const std::vector<std::pair<std::string, std::string>> env = {
        {"DISPLAY", x.display()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}};

    pid_t game = spawn({GAME, "--game", "game", "--verbose", "--seconds", "3"}, dir.path(), env, dir.file("out.txt"),
                       dir.file("err.txt"));
    const std::string wid = launcher_window(dir, env);
    if (!wid.empty()) {
        // The launcher's picture, doubled into its 1280 x 960 window: the
        // outer frame at (8, 6) and the frame of QUIT at (20, 408).
        // On a busy machine the first frames may not be drawn yet: the
        // screenshot is taken again until the frame shows (10 s at most).
        // The window may also not be mapped yet, which import refuses.
        for (int attempt = 0; attempt < 50; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (run({"timeout", "20", "import", "-window", wid, "shot.png"}, dir.path(), env) == 0 &&
                pixel(dir.path(), "shot.png", 17, 13) == "srgb(0,136,204)")
                break;
        }
        EXPECT_EQ("srgb(0,136,204)", pixel(dir.path(), "shot.png", 17, 13));
        EXPECT_EQ("srgb(0,102,153)", pixel(dir.path(), "shot.png", 41, 817));
        // Reading the settings left an empty file; the launcher wrote nothing.
        EXPECT_EQ("", read_file(dir.file("vaktolbrin.ini")));

        EXPECT_EQ(0, run({"timeout", "20", "xdotool", "windowfocus", "--sync", wid}, dir.path(), env));
        EXPECT_EQ(0, run({"timeout", "20", "xdotool", "key", "Return"}, dir.path(), env));
    }
    int status = wait_for(game, 30);
    if (status < 0) {
        kill(game, SIGKILL);
        waitpid(game, nullptr, 0);
    }
    // START saved the settings, and the run went on past the launcher to
    // load the game and open its own window on the same display.
    EXPECT_EQ(25u, read_lines(dir.file("vaktolbrin.ini")).size());
    std::string err = read_file(dir.file("err.txt"));
    EXPECT_NE(std::string::npos, err.find("loaded ")) << err;
    EXPECT_NE(std::string::npos, err.find("host init: video")) << err;
    EXPECT_EQ(std::string::npos, err.find("launcher:")) << err;
}

// SIGINT, SIGTERM and SIGHUP (a closed terminal) end the launcher as QUIT
// does: status 0, nothing saved. Two copies of one signal at once are one
// request. A second signal that comes before it could take the first (as
// while it is busy) ends it at once, by that signal; one that the launcher
// was started with ignored (nohup, a script's background job) is no
// signal at all. The launcher is stopped while two signals are sent, so
// that neither is taken before the other is there.
TEST(LauncherEndToEnd, SignalsEndIt) {
    ASSERT_TRUE(std::filesystem::exists(GAME));
    const struct {
        const char* what;
        int ignored;  // at the start
        std::vector<int> signals;
        bool stopped;  // while the signals are sent
        bool killed;   // by one of the signals
    } cases[] = {
        {"SIGTERM", 0, {SIGTERM}, false, false},
        {"SIGINT", 0, {SIGINT}, false, false},
        {"SIGHUP", 0, {SIGHUP}, false, false},
        {"SIGTERM twice at once", 0, {SIGTERM, SIGTERM}, false, false},
        {"SIGINT and SIGTERM at once", 0, {SIGINT, SIGTERM}, true, true},
        {"SIGHUP ignored from the start, and SIGTERM", SIGHUP, {SIGHUP, SIGTERM}, true, false},
        {"SIGINT ignored from the start, and SIGTERM", SIGINT, {SIGINT, SIGTERM}, true, false},
        {"SIGTERM ignored from the start, and SIGINT", SIGTERM, {SIGTERM, SIGINT}, true, false},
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
        pid_t pid =
            spawn(argv, dir.path(), {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"APPDATA", ""}},
                  "/dev/null", dir.file("err.txt"));
        // Signals before the handlers are in place would end it by their
        // default action.
        for (int i = 0; i < 3000 && !catches_its_ends(pid, c.ignored); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(catches_its_ends(pid, c.ignored)) << "its handlers were not in place within 60 s";
        int stop = 0;
        if (c.stopped) {
            kill(pid, SIGSTOP);
            EXPECT_EQ(waitpid(pid, &stop, WUNTRACED), pid);
            EXPECT_TRUE(WIFSTOPPED(stop));
        }
        for (int sig : c.signals) kill(pid, sig);
        if (c.stopped) kill(pid, SIGCONT);
        const int status = wait_for(pid, 60);
        if (status < 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (c.killed)
            EXPECT_TRUE(status == 128 + SIGINT || status == 128 + SIGTERM) << status;
        else
            EXPECT_EQ(status, 0) << read_file(dir.file("err.txt"));
        // Reading the settings left an empty file; nothing was saved.
        EXPECT_EQ("", read_file(dir.file("vaktolbrin.ini")));
    }
}

// The number in a file, waiting for it (20 s at most); 0 when it did not
// come.
pid_t read_pid(const std::string& path) {
    for (int i = 0; i < 1000; ++i) {
        const std::string text = read_file(path);
        if (!text.empty() && text.back() == '\n') return pid_t(std::stol(text));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

// The launcher's window under the test's X server, with a stand-in zenity
// first on PATH; its window found and focused.
struct WindowedLauncher {
    pid_t pid = -1;
    bool shown = false;
};
WindowedLauncher start_windowed(const TempDir& dir, const Xvfb& x, const std::string& zenity,
                                const std::vector<std::string>& before = {}) {
    const std::string bin = dir.file("bin");
    touch(bin + "/zenity", zenity);
    chmod((bin + "/zenity").c_str(), 0755);
    const char* path = std::getenv("PATH");
    const std::vector<std::pair<std::string, std::string>> env = {
        {"DISPLAY", x.display()},
        {"SDL_VIDEODRIVER", "x11"},
        {"SDL_AUDIODRIVER", "dummy"},
        {"APPDATA", ""},
        {"PATH", bin + ":" + (path ? path : "/usr/bin:/bin")}};
    std::vector<std::string> argv = before;
    argv.push_back(GAME);
    WindowedLauncher w;
    w.pid = spawn(argv, dir.path(), env, "/dev/null", dir.file("err.txt"));
    const std::string wid = launcher_window(dir, env);
    w.shown = !wid.empty() && run({"timeout", "20", "xdotool", "windowfocus", "--sync", wid}, dir.path(), env) == 0;
    return w;
}

void press(const TempDir& dir, const Xvfb& x, const char* key) {
    EXPECT_EQ(0, run({"timeout", "20", "xdotool", "key", key}, dir.path(), {{"DISPLAY", x.display()}}));
}

// How a process ended (as wait_for tells it), ended by SIGKILL when it
// still runs after `seconds`.
int end_of(pid_t pid, double seconds) {
    const int status = wait_for(pid, seconds);
    if (status < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return status;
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
        make_game_folder(dir.file("game"));
        const std::string ini = "# by hand\nscale = 2\ngame_dir = game\n";
        touch(dir.file("vaktolbrin.ini"), ini);
        const WindowedLauncher game =
            start_windowed(dir, x,
                           "#!/bin/sh\necho $$ > '" + dir.file("picker.pid") + "'\nsleep 60 &\necho $! > '" +
                               dir.file("child.pid") + "'\nwait\n");
        pid_t picker = 0, child = 0;
        if (game.shown) {
            press(dir, x, "b");
            picker = read_pid(dir.file("picker.pid"));
            child = read_pid(dir.file("child.pid"));
        }
        EXPECT_GT(picker, 0);
        EXPECT_GT(child, 0);
        EXPECT_TRUE(catches_its_ends(game.pid));
        kill(game.pid, c.signal);
        EXPECT_EQ(c.launcher, end_of(game.pid, 30)) << read_file(dir.file("err.txt"));
        if (picker > 0) {
            if (c.picker == 0) {
                // Ended and reaped by the launcher.
                EXPECT_EQ(-1, kill(picker, 0));
                EXPECT_EQ(ESRCH, errno);
            } else {
                EXPECT_EQ(c.picker, end_of(picker, 10));
            }
        }
        // Ended by the SIGTERM sent to the dialog's process group, or left
        // running (-1) when the launcher was killed.
        if (child > 0) {
            EXPECT_EQ(c.child, end_of(child, c.child < 0 ? 0 : 10));
        }
        EXPECT_EQ(ini, read_file(dir.file("vaktolbrin.ini")));
        EXPECT_EQ(std::string::npos, read_file(dir.file("err.txt")).find("settings:"));
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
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

        const pid_t headless = spawn({GAME, "--game", "game", "--headless", "--seconds", "1"}, dir.path(),
                                     {{"APPDATA", ""}}, "/dev/null", dir.file("headless.txt"));
        EXPECT_EQ(0, wait_for(headless, 60));
        EXPECT_EQ(line, read_file(dir.file("headless.txt")));

        const std::vector<std::pair<std::string, std::string>> env = {
            {"DISPLAY", x.display()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}, {"APPDATA", ""}};
        pid_t game =
            spawn({GAME, "--game", "game", "--seconds", "3"}, dir.path(), env, "/dev/null", dir.file("err.txt"));
        const std::string wid = launcher_window(dir, env);
        if (!wid.empty()) {
            EXPECT_EQ(0, run({"timeout", "20", "xdotool", "windowfocus", "--sync", wid}, dir.path(), env));
            EXPECT_EQ(0, run({"timeout", "20", "xdotool", "key", "Return"}, dir.path(), env));  // START
        }
        const int status = wait_for(game, 30);
        if (status < 0) {
            kill(game, SIGKILL);
            waitpid(game, nullptr, 0);
        }
        EXPECT_EQ(0, status);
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
    make_game_folder(dir.file("game"));
    const std::string ini = "# by hand\nscale = 2\ngame_dir = game\n";
    touch(dir.file("vaktolbrin.ini"), ini);
    const WindowedLauncher game =
        start_windowed(dir, x, "#!/bin/sh\necho '" + dir.file("game") + "'\n", {"prlimit", "--fsize=100"});
    const std::string line = "settings: cannot save vaktolbrin.ini: File too large\n";
    if (game.shown) {
        press(dir, x, "b");
        for (int i = 0; i < 1000 && read_file(dir.file("err.txt")).find(line) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(line, read_file(dir.file("err.txt")));
    EXPECT_EQ(-1, wait_for(game.pid, 0)) << "the launcher goes on";
    kill(game.pid, SIGTERM);
    EXPECT_EQ(0, end_of(game.pid, 30));
    EXPECT_EQ(ini, read_file(dir.file("vaktolbrin.ini")));
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(std::string::npos, e.path().filename().string().find(".tmp")) << e.path();
}

}  // namespace
