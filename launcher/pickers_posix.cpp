// The pickers on systems other than Windows: a desktop's dialog program.
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/pickers.h"
#include "runtime/host/quit.h"

extern char** environ;

namespace {

// The full path of an executable program found on PATH, or "".
std::string find_program(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) return "";
    std::string dirs(path);
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// How often a running dialog looks for an end asked for (SIGINT, SIGTERM),
// and how long it is given to close on SIGTERM before SIGKILL.
constexpr int WATCH_MS = 50;
constexpr int GRACE_MS = 1000;

// Ends the dialog started as the leader of process group `pid`, with
// whatever it started: SIGTERM to the group, SIGKILL to what is left once
// the leader has ended or the grace is over, then the leader is reaped.
// The leader stays unreaped until the SIGKILL, so that its group's number
// cannot be taken by another process before then.
void end_dialog(pid_t pid) {
    kill(-pid, SIGTERM);
    for (int waited = 0; waited < GRACE_MS; waited += 10) {
        siginfo_t info{};
        if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
        usleep(10 * 1000);
    }
    kill(-pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Runs the program with these arguments, no shell in between, and takes its
// standard output as the chosen path. 0 when it exited with status 0 and
// printed a path that fits the buffer. The dialog runs in a process group
// of its own with the default action for SIGPIPE (which this program
// ignores); when an end is asked for while it is open, it is ended with
// its group and the picker reports "cancelled".
int run_dialog(const std::string& program, const std::vector<std::string>& args, char* buf, size_t size) {
    if (quit_requested()) return -1;
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return -1;
    }
    // Waits in short steps rather than in read(), so that a signal that
    // comes just before a wait is seen at the next step.
    std::string out;
    char chunk[512];
    bool ended = false;
    for (;;) {
        if (quit_requested()) {
            ended = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, WATCH_MS);
        if (ready <= 0) continue;  // the time is up, or a signal came
        ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n > 0) {
            out.append(chunk, size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    close(fds[0]);
    // Its output closed, the dialog is about to end; one that lingers is
    // still ended by an end asked for.
    int status = -1;
    while (!ended) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return -1;
        if (quit_requested())
            ended = true;
        else
            usleep(WATCH_MS * 1000);
    }
    if (ended) {
        end_dialog(pid);
        return -1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    // One path on one line; only the line end is the program's own.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    if (!out.empty() && out.back() == '\r') out.pop_back();
    if (out.empty() || out.find('\n') != std::string::npos || out.find('\0') != std::string::npos) return -1;
    if (size == 0 || out.size() > size - 1) return -1;
    std::memcpy(buf, out.c_str(), out.size() + 1);
    return 0;
}

int pick(bool folder, const char* title, char* buf, size_t size) {
    std::string program = find_program("zenity");
    if (!program.empty()) {
        std::vector<std::string> args = {"--file-selection", std::string("--title=") + title};
        if (folder) {
            args.push_back("--directory");
        } else {
            args.push_back("--file-filter=DOS Executable (*.exe) | *.exe *.EXE");
            args.push_back("--file-filter=All Files (*.*) | *");
        }
        return run_dialog(program, args, buf, size);
    }
    program = find_program("kdialog");
    if (!program.empty()) {
        std::vector<std::string> args = {"--title", title};
        if (folder) {
            args.insert(args.end(), {"--getexistingdirectory", "."});
        } else {
            args.insert(args.end(), {"--getopenfilename", ".", "*.exe *.EXE|DOS Executable (*.exe)"});
        }
        return run_dialog(program, args, buf, size);
    }
    // No dialog program: as if cancelled, and the user learns why.
    std::fprintf(stderr, "launcher: no %s picker (install zenity or kdialog)\n", folder ? "folder" : "file");
    return -1;
}

}  // namespace

int pick_folder(const char* title, char* buf, size_t size) {
    return pick(true, title ? title : "Select Vak Tolbrin DOS Game Folder", buf, size);
}

int pick_exe_file(const char* title, char* buf, size_t size) {
    return pick(false, title ? title : "Select VAK.EXE", buf, size);
}
#endif
