// The pickers' portable branch with stand-in dialog programs (no dialog is
// ever opened), and the Windows branch built with the cross compiler.
#include "launcher/pickers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "launcher_fixture.h"
#include "runtime/host/quit.h"
#include "support/processes.h"
#include "support/waits.h"

namespace {

// Puts a folder of stand-in programs first and alone on PATH for the test.
class FakePath {
public:
    FakePath() {
        const char* old = std::getenv("PATH");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("PATH", dir_.path().c_str(), 1);
    }
    ~FakePath() {
        if (had_)
            setenv("PATH", old_.c_str(), 1);
        else
            unsetenv("PATH");
    }
    // A program that writes its arguments, one a line, to args.txt beside
    // it, prints answer and exits with status.
    void program(const std::string& name, const std::string& answer, int status) const {
        std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + dir_.file("args.txt") +
                             "'\nprintf '%s' '" + answer + "'\nexit " + std::to_string(status) + "\n";
        touch(dir_.file(name), script);
        chmod(dir_.file(name).c_str(), 0755);
    }
    std::vector<std::string> args() const { return read_lines(dir_.file("args.txt")); }
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    bool had_ = false;
    std::string old_;
};

// What a picker whose dialog does not end waits on: the dialogs, which
// are this process's children, each ended with its process group.
void end_the_dialogs() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        for (long pid = 0; children >> pid;) {
            kill(-pid_t(pid), SIGKILL);
            kill(pid_t(pid), SIGKILL);
        }
    }
}

// What `picker` gives, the call given a deadline: the dialogs of one that
// has not come back by then are ended, after a failure that says so.
int picked(int (*picker)(const char*, char*, size_t), const char* title, char* buf, size_t size) {
    const Deadline deadline("the picker to take the dialog's answer", HANG_S, end_the_dialogs);
    return picker(title, buf, size);
}

// Without a dialog program each picker says so in one line, every time it
// is asked, and reports "cancelled".
TEST(Pickers, NoDialogProgramIsReportedAndMeansCancelled) {
    FakePath path;
    char buf[512] = "unchanged";
    const struct {
        int (*picker)(const char*, char*, size_t);
        const char* title;
        const char* line;
    } cases[] = {
        {pick_folder, nullptr, "launcher: no folder picker (install zenity or kdialog)\n"},
        {pick_exe_file, "t", "launcher: no file picker (install zenity or kdialog)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        testing::internal::CaptureStderr();
        EXPECT_EQ(-1, picked(c.picker, c.title, buf, sizeof buf));
        EXPECT_EQ(-1, picked(c.picker, c.title, buf, sizeof buf));
        EXPECT_EQ(std::string(c.line) + c.line, testing::internal::GetCapturedStderr());
    }
    EXPECT_STREQ("unchanged", buf);
    // A file of that name that cannot run does not count.
    touch(path.dir().file("zenity"), "not a program");
    chmod(path.dir().file("zenity").c_str(), 0644);
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, picked(pick_folder, nullptr, buf, sizeof buf));
    EXPECT_EQ(cases[0].line, testing::internal::GetCapturedStderr());
}

TEST(Pickers, ZenityAnswerIsTakenAsData) {
    FakePath path;
    InTempCwd cwd;
    const std::string chosen = "/games/a b/$(touch pwned)/`touch pwned2`;touch pwned3\"";
    path.program("zenity", chosen + "\n", 0);
    path.program("kdialog", "/never", 0);  // zenity comes first
    char buf[512];
    const char* title = "it's $(touch pwned4) \"quoted\"";
    ASSERT_EQ(0, picked(pick_folder, title, buf, sizeof buf));
    EXPECT_EQ(chosen, buf);
    std::vector<std::string> want = {"--file-selection", std::string("--title=") + title, "--directory"};
    EXPECT_EQ(want, path.args());
    for (const char* f : {"pwned", "pwned2", "pwned3", "pwned4"}) EXPECT_FALSE(std::filesystem::exists(f)) << f;

    ASSERT_EQ(0, picked(pick_exe_file, nullptr, buf, sizeof buf));
    std::vector<std::string> args = path.args();
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ("--title=Select VAK.EXE", args[1]);
    EXPECT_EQ(args.end(), std::find(args.begin(), args.end(), "--directory"));

    // The default folder title.
    ASSERT_EQ(0, picked(pick_folder, nullptr, buf, sizeof buf));
    EXPECT_EQ("--title=Select Vak Tolbrin DOS Game Folder", path.args()[1]);
}

// What a dialog prints is taken only when it is one path of at most
// size - 1 bytes and a line end; a cancelled dialog or one that chose
// nothing is not told, another answer is refused with a line.
TEST(Pickers, FailuresAndKdialog) {
    struct Case {
        const char* program;
        std::string answer;
        int status;
        size_t size;
        int want;
        const char* path;
        const char* refused;  // the line's reason
    };
    const std::string longest = "/" + std::string(1022, 'n');  // the longest path the launcher can use
    const Case cases[] = {
        {"zenity", "/x/y\n", 1, 512, -1, "", nullptr},  // cancelled
        {"zenity", "", 0, 512, -1, "", nullptr},        // nothing chosen
        {"zenity", "/a\n/b\n", 0, 512, -1, "", "holds a line break"},
        {"zenity", "/abcdefgh\n", 0, 9, -1, "", "is too long (more than 8 bytes)"},
        {"zenity", "/abcdefgh\n", 0, 10, 0, "/abcdefgh", nullptr},
        {"zenity", "/dos\r\n", 0, 512, 0, "/dos", nullptr},
        {"zenity", longest + "\r\n", 0, 1024, 0, longest.c_str(), nullptr},
        {"zenity", longest + "n\n", 0, 1024, -1, "", "is too long (more than 1,023 bytes)"},
        {"kdialog", "/kde/game\n", 0, 512, 0, "/kde/game", nullptr},
        {"kdialog", "/kde/game\n", 1, 512, -1, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.answer.substr(0, 20) + " in " + std::to_string(c.size));
        FakePath path;
        path.program(c.program, c.answer, c.status);
        char buf[1024] = "";
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.want, picked(pick_folder, "T", buf, c.size));
        const std::string line = c.refused ? "launcher: the answer of " + path.dir().file(c.program) + " " + c.refused +
                                                 "; nothing changed\n"
                                           : "";
        EXPECT_EQ(line, testing::internal::GetCapturedStderr());
        if (c.want == 0) {
            EXPECT_STREQ(c.path, buf);
        }
    }
    FakePath path;
    path.program("kdialog", "/k/VAK.EXE\n", 0);
    char buf[512];
    ASSERT_EQ(0, picked(pick_exe_file, "Pick", buf, sizeof buf));
    EXPECT_STREQ("/k/VAK.EXE", buf);
    std::vector<std::string> want = {"--title", "Pick", "--getopenfilename", ".", "*.exe *.EXE|DOS Executable (*.exe)"};
    EXPECT_EQ(want, path.args());
}

// A dialog that cannot be started is told in a line: with no descriptor
// free for its output's pipe, and with a program that execv refuses (its
// interpreter is missing).
TEST(Pickers, ADialogThatCannotStartIsTold) {
    const struct {
        const char* what;
        const char* script;
        bool no_descriptors;
        int error;
    } cases[] = {
        {"no free descriptor", "#!/bin/sh\necho /never\n", true, EMFILE},
        {"a missing interpreter", "#!/no/such/shell\necho /never\n", false, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakePath path;
        touch(path.dir().file("zenity"), c.script);
        chmod(path.dir().file("zenity").c_str(), 0755);
        char buf[512] = "unchanged";
        testing::internal::CaptureStderr();
        rlimit before{};
        ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &before));
        int result = 0;
        {
            // The deadline's watch starts before the descriptors run out:
            // starting a thread may need one (the sanitizers' runtime does).
            const Deadline deadline("the picker to take the dialog's answer", HANG_S, end_the_dialogs);
            if (c.no_descriptors) {
                // The lowest free descriptor is the next one made: none is.
                const int lowest = dup(0);
                close(lowest);
                const rlimit none{rlim_t(lowest), before.rlim_max};
                ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &none));
            }
            result = pick_folder(nullptr, buf, sizeof buf);
            setrlimit(RLIMIT_NOFILE, &before);
        }
        EXPECT_EQ(-1, result);
        EXPECT_EQ("launcher: cannot start " + path.dir().file("zenity") + ": " + std::strerror(c.error) + "\n",
                  testing::internal::GetCapturedStderr());
        EXPECT_STREQ("unchanged", buf);
    }
}

// A dialog that starts and then fails, by a status other than 0 and its
// Cancel's (1) or by a signal, is told in a line; nothing is picked.
TEST(Pickers, ADialogThatFailsIsTold) {
    const struct {
        const char* ending;  // the stand-in's last line
        std::string failure;
    } cases[] = {
        {"exit 5", "exit status 5"},
        {"exit 255", "exit status 255"},
        {"kill -SEGV $$", "killed by signal 11 (Segmentation fault)"},
        {"kill -KILL $$", "killed by signal 9 (Killed)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ending);
        FakePath path;
        touch(path.dir().file("zenity"), std::string("#!/bin/sh\necho /printed/first\n") + c.ending + "\n");
        chmod(path.dir().file("zenity").c_str(), 0755);
        char buf[512] = "unchanged";
        testing::internal::CaptureStderr();
        EXPECT_EQ(-1, picked(pick_folder, nullptr, buf, sizeof buf));
        EXPECT_EQ("launcher: " + path.dir().file("zenity") + " failed: " + c.failure + "\n",
                  testing::internal::GetCapturedStderr());
        EXPECT_STREQ("unchanged", buf);
    }
}

// The dialog starts with SIGINT and SIGHUP ignored when the program was
// started with them ignored (nohup, a script's background job), and at
// their default action otherwise; SIGTERM, by which the launcher closes
// it, and SIGPIPE and SIGXFSZ, which the program ignores for itself, are
// always at their default action. The stand-in answers with the mask of
// ignored signals that the kernel shows for it.
TEST(Pickers, TheDialogKeepsTheSignalsIgnoredAtTheStart) {
    const int kept[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};
    struct sigaction saved[5]{};
    for (int i = 0; i < 5; ++i) sigaction(kept[i], nullptr, &saved[i]);
    const struct {
        std::vector<int> ignored_at_start;
        std::vector<int> ignored_in_dialog;
    } cases[] = {
        {{}, {}},
        {{SIGHUP}, {SIGHUP}},
        {{SIGINT}, {SIGINT}},
        {{SIGTERM}, {}},
        {{SIGINT, SIGTERM, SIGHUP}, {SIGINT, SIGHUP}},
    };
    for (const auto& c : cases) {
        std::string what = "ignored at the start:";
        for (int sig : c.ignored_at_start) what += std::string(" ") + sigabbrev_np(sig);
        SCOPED_TRACE(what);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
        for (int sig : c.ignored_at_start) std::signal(sig, SIG_IGN);
        quit_signals_install();  // as the program does first of all
        FakePath path;
        touch(path.dir().file("zenity"), "#!/bin/sh\nexec /bin/grep SigIgn: /proc/self/status\n");
        chmod(path.dir().file("zenity").c_str(), 0755);
        char buf[512] = "";
        ASSERT_EQ(0, picked(pick_folder, nullptr, buf, sizeof buf));
        const unsigned long long mask = std::stoull(std::string(buf).substr(7), nullptr, 16);
        unsigned long long want = 0;
        for (int sig : c.ignored_in_dialog) want |= 1ull << (sig - 1);
        unsigned long long seen = 0;
        for (int sig : kept) seen |= mask & 1ull << (sig - 1);
        EXPECT_EQ(want, seen) << buf;
    }
    for (int i = 0; i < 5; ++i) sigaction(kept[i], &saved[i], nullptr);
    quit_reset();
}

// A dialog's status is collected when it exits. With SIGCHLD ignored (as a
// supervisor may start the program) the kernel reaps the dialog itself:
// its answer, already printed, is not taken, and a line says why. The
// program's start-up puts SIGCHLD at its default action, ignored or
// blocked as it was inherited, and the answer is taken.
TEST(Pickers, ADialogWhoseStatusCannotBeCollectedIsTold) {
    const int touched[] = {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};
    struct sigaction saved[6]{};
    for (int i = 0; i < 6; ++i) sigaction(touched[i], nullptr, &saved[i]);
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    const struct {
        const char* what;
        bool ignored, blocked, started;  // SIGCHLD as inherited; the start-up run
        bool taken;
    } cases[] = {
        {"SIGCHLD ignored", true, false, false, false},
        {"SIGCHLD ignored, then the start-up", true, false, true, true},
        {"SIGCHLD blocked, then the start-up", false, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::signal(SIGCHLD, c.ignored ? SIG_IGN : SIG_DFL);
        sigset_t chld;
        sigemptyset(&chld);
        sigaddset(&chld, SIGCHLD);
        sigprocmask(c.blocked ? SIG_BLOCK : SIG_UNBLOCK, &chld, nullptr);
        if (c.started) quit_signals_install();
        FakePath path;
        path.program("zenity", "/chosen\n", 0);
        char buf[512] = "unchanged";
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.taken ? 0 : -1, picked(pick_folder, nullptr, buf, sizeof buf));
        EXPECT_EQ(c.taken ? ""
                          : "launcher: cannot collect the status of " + path.dir().file("zenity") +
                                ": No child processes; nothing changed\n",
                  testing::internal::GetCapturedStderr());
        EXPECT_STREQ(c.taken ? "/chosen" : "unchanged", buf);
        sigprocmask(SIG_SETMASK, &mask, nullptr);
    }
    for (int i = 0; i < 6; ++i) sigaction(touched[i], &saved[i], nullptr);
    quit_reset();
}

// The number in a file a stand-in writes, once it is there; 0, after a
// failure, when it did not come.
pid_t read_pid(const std::string& path) {
    long pid = 0;
    EXPECT_TRUE(wait_until("a process number in " + path, HANG_S, [&] {
        std::ifstream in(path);
        return in >> pid && pid > 0;
    }));
    return pid_t(pid);
}

// How a process that this one reaps (a child, or an orphan of a child while
// this process is a subreaper) ended: the signal that ended it (0 for an
// exit), or -1, after a failure, when it still ran at the deadline.
int reap_signal(pid_t pid) {
    const int status = end_of(pid, HANG_S, "the dialog's child");
    return status > 128 ? status - 128 : status < 0 ? -1 : 0;
}

// What a picker that does not come back waits on: the dialog whose number
// is in `pid_file`, ended with its process group.
void end_dialog(const std::string& pid_file) {
    std::ifstream in(pid_file);
    long pid = 0;
    if (!(in >> pid) || pid <= 0) return;
    kill(-pid_t(pid), SIGKILL);
    kill(pid_t(pid), SIGKILL);
}

// A field of /proc/PID/status ("SigIgn:", ...) as a number.
unsigned long long status_field(pid_t pid, const std::string& field, int base) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(field.size()), nullptr, base);
    return ~0ull;
}

// The answer is taken when the dialog exits, from what its output holds
// then: a child it left running with that output open is not waited for
// (it is still running when the picker returns). A dialog that prints
// without end is ended, with its group, once it has printed more than an
// answer can be.
TEST(Pickers, TheAnswerIsTakenWhenTheDialogExits) {
    const struct {
        const char* what;
        const char* script;
        int want;
        const char* refused;
    } cases[] = {
        {"a child holds its output", "sleep 60 &\necho $! > child.pid\necho /chosen\n", 0, nullptr},
        {"printing without end", "while :; do echo /aaaaaaaaaaaaaaaaaaa; done\n", -1,
         "is too long (more than 511 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakePath path;
        InTempCwd cwd;
        touch(path.dir().file("zenity"),
              std::string("#!/bin/sh\nPATH=/usr/bin:/bin\necho $$ > picker.pid\n") + c.script);
        chmod(path.dir().file("zenity").c_str(), 0755);
        char buf[512] = "";
        testing::internal::CaptureStderr();
        int result = 0;
        {
            const Deadline deadline("the picker to take the answer", HANG_S, [] { end_dialog("picker.pid"); });
            result = pick_folder(nullptr, buf, sizeof buf);
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.want, result);
        const pid_t picker = read_pid("picker.pid");
        ASSERT_GT(picker, 0);
        EXPECT_EQ(-1, kill(picker, 0)) << "the dialog is gone";
        if (c.refused) {
            EXPECT_EQ("launcher: the answer of " + path.dir().file("zenity") + " " + c.refused + "; nothing changed\n",
                      err);
            continue;
        }
        EXPECT_EQ("", err);
        EXPECT_STREQ("/chosen", buf);
        const pid_t child = read_pid("child.pid");
        ASSERT_GT(child, 0);
        EXPECT_EQ(0, kill(child, 0)) << "the child is still running";
        kill(child, SIGKILL);
    }
}

// An end asked for while a dialog is open (as SIGINT and SIGTERM ask for
// it) closes the dialog and what it started, by SIGTERM to its process
// group, or by SIGKILL when they ignore SIGTERM; the picker reports
// "cancelled". The dialog runs in a process group of its own, with SIGPIPE
// and SIGXFSZ at their default action though this program ignores them. This process
// adopts the dialog's orphans (a subreaper) to see how they ended.
TEST(Pickers, AnEndAskedForClosesTheDialogAndWhatItStarted) {
    ASSERT_EQ(0, prctl(PR_SET_CHILD_SUBREAPER, 1));
    // The program ignores the signals of failed writes.
    struct sigaction old_pipe {};
    struct sigaction old_xfsz {};
    sigaction(SIGPIPE, nullptr, &old_pipe);
    sigaction(SIGXFSZ, nullptr, &old_xfsz);
    ignore_write_signals();
    const struct {
        const char* what;
        const char* trap;
        int signal;
    } cases[] = {
        {"closes on SIGTERM", "", SIGTERM},
        {"ignores SIGTERM", "trap '' TERM\n", SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakePath path;
        const std::string pid_file = path.dir().file("picker.pid"), child_file = path.dir().file("child.pid");
        touch(path.dir().file("zenity"), std::string("#!/bin/sh\nPATH=/usr/bin:/bin\n") + c.trap + "echo $$ > '" +
                                             pid_file + "'\nsleep 60 &\necho $! > '" + child_file + "'\nwait\n");
        chmod(path.dir().file("zenity").c_str(), 0755);
        pid_t picker = 0, child = 0;
        unsigned long long ignored = 0;
        pid_t group = 0;
        std::thread asker([&] {
            picker = read_pid(pid_file);
            child = read_pid(child_file);
            if (picker > 0) {
                ignored = status_field(picker, "SigIgn:", 16);
                group = getpgid(picker);
            }
            quit_request();
        });
        char buf[512] = "unchanged";
        int result = 0;
        {
            const Deadline deadline("the picker to close the dialog", HANG_S, [&] { end_dialog(pid_file); });
            result = pick_folder(nullptr, buf, sizeof buf);
        }
        asker.join();
        EXPECT_EQ(-1, result);
        quit_reset();
        EXPECT_STREQ("unchanged", buf);
        ASSERT_GT(picker, 0);
        ASSERT_GT(child, 0);
        EXPECT_EQ(group, picker);
        EXPECT_EQ(0u, ignored >> (SIGPIPE - 1) & 1);
        EXPECT_EQ(0u, ignored >> (SIGXFSZ - 1) & 1);
        // The picker has reaped the dialog; its child came to this process.
        EXPECT_EQ(-1, kill(picker, 0));
        EXPECT_EQ(ESRCH, errno);
        EXPECT_EQ(c.signal, reap_signal(child));
    }
    // Once an end has been asked for, no dialog opens.
    FakePath path;
    path.program("zenity", "/never", 0);
    quit_request();
    char buf[512] = "unchanged";
    EXPECT_EQ(-1, picked(pick_exe_file, nullptr, buf, sizeof buf));
    quit_reset();
    EXPECT_FALSE(std::filesystem::exists(path.dir().file("args.txt")));
    sigaction(SIGPIPE, &old_pipe, nullptr);
    sigaction(SIGXFSZ, &old_xfsz, nullptr);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The Windows dialogs are compiled and linked for Windows, so that this
// branch cannot go stale unseen on a Linux build.
TEST(Pickers, WindowsBranchBuildsWithTheCrossCompiler) {
    TempDir dir;
    touch(dir.file("use.cpp"),
          "#include \"launcher/pickers.h\"\n"
          "int main() { char b[512] = \"\"; return pick_folder(nullptr, b, sizeof b) + pick_exe_file(\"t\", b, sizeof "
          "b); }\n");
    std::string cmd = "x86_64-w64-mingw32-g++ -std=c++20 -Wall -Wextra -Werror -I'" VAK_SOURCE_DIR "' '" VAK_SOURCE_DIR
                      "/launcher/pickers_windows.cpp' '" VAK_SOURCE_DIR "/launcher/pickers_posix.cpp' '" +
                      dir.file("use.cpp") + "' -o '" + dir.file("use.exe") + "' -lcomdlg32 -lshell32 -lole32 2>'" +
                      dir.file("errors.txt") + "'";
    int status = command_status(cmd);
    EXPECT_EQ(0, status) << read_file(dir.file("errors.txt"));
    std::string exe = read_file(dir.file("use.exe"));
    EXPECT_EQ("MZ", exe.substr(0, 2));
    for (const char* import : {"SHBrowseForFolderA", "SHGetPathFromIDListA", "CoTaskMemFree", "GetOpenFileNameA"})
        EXPECT_NE(std::string::npos, exe.find(import)) << import;
}

}  // namespace
