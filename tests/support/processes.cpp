#include "support/processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// A child's status as a shell tells it: its exit status, or 128 plus the
// signal that ended it.
int shell_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

void set_variables(const Variables& env) {
    for (const auto& [k, v] : env) v.empty() ? unsetenv(k.c_str()) : setenv(k.c_str(), v.c_str(), 1);
}

pid_t start_child(const std::function<int()>& body) {
    // What this process has buffered is written once, not once more by
    // each child.
    std::fflush(nullptr);
    // The child leads a session of its own, and so the process group of the
    // same number, before body runs, so that nothing it starts is outside
    // it, and before this returns, so that a kill of the group at once
    // reaches it: the child closes its end of the pipe once it leads them.
    // (A session rather than only a group: a child may then take a
    // terminal of its own, which only a session's leader can.)
    int started[2];
    if (pipe2(started, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(started[0]);
        setsid();
        close(started[1]);
        // The quit signals at their defaults and none blocked, whatever the
        // test was started with (a script's background job has SIGINT
        // ignored): a test that wants one ignored or blocked says so.
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        _exit(body());
    }
    close(started[1]);
    char byte;
    while (pid > 0 && read(started[0], &byte, 1) < 0 && errno == EINTR) {
    }
    close(started[0]);
    return pid;
}

int status_within(pid_t pid, double seconds) {
    int result = -1;
    wait_until("", seconds, [&] {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid) return false;
        result = shell_status(status);
        return true;
    });
    return result;
}

void end_now(pid_t pid) {
    if (pid <= 0) return;
    // The group's number is the child's own until the child is reaped, so
    // it is the group the child leads. A child of some other start (an
    // orphan adopted by this process) may lead none: it is ended itself.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

bool has_ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

namespace {

bool reap(pid_t pid, double seconds, const std::string& what, int* status, bool group_too) {
    if (pid <= 0) {
        ADD_FAILURE() << what << " did not start";
        return false;
    }
    const testing::AssertionResult ended = wait_until(what + " to end", seconds, [&] { return has_ended(pid); });
    if (!ended) {
        end_now(pid);
        ADD_FAILURE() << ended.message() << "; killed it";
        return false;
    }
    // Not reaped yet: the group's number is still the child's.
    if (group_too) kill(-pid, SIGKILL);
    pid_t got = 0;
    while ((got = waitpid(pid, status, 0)) < 0 && errno == EINTR) {
    }
    return got == pid;
}

}  // namespace

bool reaped(pid_t pid, double seconds, const std::string& what, int* status) {
    return reap(pid, seconds, what, status, false);
}

bool reaped_with_group(pid_t pid, double seconds, const std::string& what, int* status) {
    return reap(pid, seconds, what, status, true);
}

int end_of(pid_t pid, double seconds, const std::string& what) {
    int status = 0;
    if (!reaped(pid, seconds, what, &status)) return -1;
    return shell_status(status);
}

int exec_program(const std::vector<std::string>& argv, const std::string& cwd, const Variables& env,
                 const std::function<bool()>& streams) {
    if (chdir(cwd.c_str()) != 0) return 126;
    set_variables(env);
    if (!streams()) return 126;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    return 127;
}

pid_t spawn_process(const std::vector<std::string>& argv, const std::string& cwd, const Variables& env,
                    const std::string& out, const std::string& err) {
    return start_child([&] {
        return exec_program(argv, cwd, env, [&] {
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                      e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            return o >= 0 && e >= 0 && dup2(o, 1) >= 0 && dup2(e, 2) >= 0;
        });
    });
}

void signal_from_another_process(pid_t pid, int sig) {
    const pid_t sender = start_child([&] { return kill(pid, sig) == 0 ? 0 : 1; });
    int status = 0;
    EXPECT_TRUE(sender > 0 && reaped(sender, HANG_S, "the process that sends the signal", &status) &&
                WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the signal was not sent";
}

int run_process(const std::vector<std::string>& argv, const std::string& cwd, const Variables& env,
                const std::string& out, double seconds) {
    std::string command;
    for (const std::string& a : argv) command += (command.empty() ? "" : " ") + a;
    return end_of(spawn_process(argv, cwd, env, out), seconds, "`" + command + "`");
}

namespace {

// `command` through sh -c, a child of start_child's, its stdout read into
// `out` (through a pipe) when given; its status as status_within tells it.
// A command that still runs after `seconds` is ended with all it started,
// after a failure that names it, and -1 is returned.
int shell(const std::string& command, double seconds, std::string* out) {
    int fds[2] = {-1, -1};
    if (out && pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = start_child([&] {
        if (out && dup2(fds[1], 1) < 0) return 127;
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    if (out) close(fds[1]);
    if (pid < 0) {
        if (out) close(fds[0]);
        return -1;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto left_ms = [&end] {
        return std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    };
    for (char buf[4096]; out && left_ms() > 0;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, int(std::min<long long>(left_ms(), 1000))) <= 0) continue;
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0)
            out->append(buf, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    if (out) close(fds[0]);
    // With its output closed, the shell is about to end.
    const int status = status_within(pid, double(left_ms()) / 1000);
    if (status < 0) {
        end_now(pid);
        ADD_FAILURE() << "waited " << seconds << " s for `" << command << "`; killed it";
    }
    return status;
}

}  // namespace

std::string run_command(const std::string& command, double seconds) {
    std::string out;
    shell(command, seconds, &out);
    return out;
}

int command_status(const std::string& command, double seconds) { return shell(command, seconds, nullptr); }
