// The pickers on systems other than Windows: a desktop's dialog program.
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/pickers.h"
#include "runtime/host/display.h"
#include "runtime/host/host_file.h"
#include "runtime/host/quit.h"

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

// How often a running dialog looks for an end asked for (SIGINT, SIGTERM,
// SIGHUP) and for its own exit, and how long it is given to close on
// SIGTERM before SIGKILL.
constexpr int WATCH_MS = 50;
constexpr int GRACE_MS = 1000;

// The status with which zenity and kdialog tell that the user cancelled.
constexpr int CANCEL_STATUS = 1;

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

// A pipe whose ends close when a program is started over this one.
bool closing_pipe(int fds[2]) {
    if (pipe(fds) != 0) return false;
    for (int i = 0; i < 2; ++i) fcntl(fds[i], F_SETFD, FD_CLOEXEC);
    return true;
}

// Runs the program with these arguments, no shell in between, and takes
// what it printed on its standard output, when it exits with status 0, as
// the chosen path: at most size - 1 bytes and a line end. 0 when that was
// one path, else -1 (a line on stderr says why, unless the dialog was
// cancelled or printed nothing). The answer is taken when the dialog exits,
// from what its output holds then: a child it leaves behind with that
// output is not waited for. A dialog that prints more than an answer can
// be is ended at once with its group, as is a dialog still open when an
// end is asked for (SIGINT, SIGTERM, SIGHUP).
//
// A dialog that exits with a status other than 0 and its Cancel's, or is
// killed by a signal, has failed: a line says how. So does one whose status
// cannot be collected, and its answer is not taken. The dialog runs in a
// process group of its own. SIGINT and SIGHUP are ignored in it when they
// were ignored when this program started (nohup, a script's background
// job), as they are here, and at their default action otherwise; SIGTERM,
// by which the launcher closes it, and SIGPIPE and SIGXFSZ, which this
// program ignores for itself, are at their default action. On Linux it is
// killed when the launcher is (PR_SET_PDEATHSIG), which posix_spawn cannot
// ask for: it is started by fork and execv, the child making only calls
// that are safe after a fork.
int run_dialog(const std::string& program, const std::vector<std::string>& args, char* buf, size_t size) {
    if (quit_requested() || size == 0) return -1;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    sigset_t none;
    sigemptyset(&none);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    const pid_t launcher = getpid();

    // Every descriptor is made here, before the fork: the output's pipe,
    // stderr's /dev/null and a pipe that tells whether execv failed (it
    // closes unread when the program starts).
    int out[2] = {-1, -1}, exec_error[2] = {-1, -1};
    int null_fd = -1;
    pid_t pid = -1;
    bool started = closing_pipe(out) && closing_pipe(exec_error) &&
                   (null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC)) >= 0 && (pid = fork()) >= 0;
    const int fork_error = errno;
    if (pid == 0) {
#ifdef __linux__
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != launcher) _exit(127);  // the launcher ended before the line above
#endif
        setpgid(0, 0);
        for (int sig : {SIGINT, SIGHUP}) {
            struct sigaction found {};
            sigaction(sig, nullptr, &found);
            if (found.sa_handler != SIG_IGN) sigaction(sig, &dfl, nullptr);
        }
        for (int sig : {SIGPIPE, SIGTERM, SIGXFSZ}) sigaction(sig, &dfl, nullptr);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (dup2(out[1], STDOUT_FILENO) >= 0 && dup2(null_fd, STDERR_FILENO) >= 0) execv(argv[0], argv.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t told = write(exec_error[1], &error, sizeof error);
        _exit(127);
    }
    for (int fd : {out[1], exec_error[1], null_fd})
        if (fd >= 0) close(fd);
    int error = fork_error;
    if (started) {
        // Its own group before anything could be sent to it (the child
        // asks too; whichever comes second changes nothing).
        setpgid(pid, pid);
        ssize_t n;
        while ((n = read(exec_error[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        if (n == ssize_t(sizeof error)) {
            started = false;
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    if (exec_error[0] >= 0) close(exec_error[0]);
    if (!started) {
        if (out[0] >= 0) close(out[0]);
        std::fprintf(stderr, "launcher: cannot start %s: %s\n", program.c_str(), std::strerror(error));
        return -1;
    }

    // Waits in short steps rather than in read(), so that a signal that
    // comes just before a wait is seen at the next step. One byte past the
    // longest answer is enough to refuse it.
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
    const size_t most = size - 1 + 2;  // the path and "\r\n"
    std::string answer;
    char chunk[512];
    bool ended = false, exited = false, closed = false;
    int status = 0;
    for (;;) {
        // An end asked for, or the launcher's display gone (no event of the
        // window is read while the dialog is open: its connection is looked
        // at here).
        if (quit_requested() || display_hung_up()) {
            ended = true;
            break;
        }
        // Everything the dialog printed is in the pipe once it has exited.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) exited = true;
        if (done < 0 && errno != EINTR) {
            // Reaped by another (SIGCHLD ignored, which the program's start
            // undoes): whether it ended well cannot be known.
            std::fprintf(stderr, "launcher: cannot collect the status of %s: %s; nothing changed\n", program.c_str(),
                         std::strerror(errno));
            close(out[0]);
            return -1;
        }
        while (!closed && answer.size() <= most) {
            const ssize_t k = read(out[0], chunk, std::min(sizeof chunk, most + 1 - answer.size()));
            if (k > 0)
                answer.append(chunk, size_t(k));
            else if (k == 0 || (errno != EINTR && errno != EAGAIN))
                closed = true;
            else if (errno == EAGAIN)
                break;
        }
        if (answer.size() > most || exited) break;
        if (closed) {
            usleep(WATCH_MS * 1000);  // its output closed; the dialog is about to end
        } else {
            pollfd p{out[0], POLLIN, 0};
            poll(&p, 1, WATCH_MS);
        }
    }
    close(out[0]);
    if (ended || (!exited && answer.size() > most)) end_dialog(pid);
    if (ended) return -1;
    if (exited && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == CANCEL_STATUS) return -1;
        if (WIFEXITED(status))
            std::fprintf(stderr, "launcher: %s failed: exit status %d\n", program.c_str(), WEXITSTATUS(status));
        else
            std::fprintf(stderr, "launcher: %s failed: killed by signal %d (%s)\n", program.c_str(), WTERMSIG(status),
                         strsignal(WTERMSIG(status)));
        return -1;
    }
    // One path on one line; only the line end is the program's own.
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    if (!answer.empty() && answer.back() == '\r') answer.pop_back();
    if (answer.empty()) return -1;  // nothing chosen
    char too_long[96] = "is ";
    host_path_too_long(0, size - 1, too_long + 3, sizeof too_long - 3);
    const char* why = answer.size() > size - 1                 ? too_long
                      : answer.find('\n') != std::string::npos ? "holds a line break"
                      : answer.find('\0') != std::string::npos ? "holds a NUL byte"
                                                               : nullptr;
    if (why) {
        std::fprintf(stderr, "launcher: the answer of %s %s; nothing changed\n", program.c_str(), why);
        return -1;
    }
    std::memcpy(buf, answer.c_str(), answer.size() + 1);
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
