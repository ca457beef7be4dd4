#include "support/waits.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// A child's status as a shell tells it: its exit status, or 128 plus the
// signal that ended it.
int shell_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

}  // namespace

testing::AssertionResult wait_until(const std::string& what, double seconds, const std::function<bool()>& done) {
    const auto end = after(seconds);
    for (;;) {
        // Looked at once more after the deadline: a wait that was not
        // given its turn until then still sees what came.
        const bool last = Clock::now() >= end;
        if (done()) return testing::AssertionSuccess();
        if (last) return testing::AssertionFailure() << "waited " << seconds_text(seconds) << " for " << what;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Deadline::Deadline(std::string what, double seconds, std::function<void()> end_them, bool again)
    : what_(std::move(what)), seconds_(seconds) {
    watch_ = std::thread([this, end_them = std::move(end_them), again] {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto back = [this] { return back_; };
        if (came_back_.wait_until(lock, after(seconds_), back)) return;
        passed_ = true;
        do {
            lock.unlock();
            end_them();
            lock.lock();
        } while (again && !came_back_.wait_for(lock, std::chrono::milliseconds(100), back));
    });
}

Deadline::~Deadline() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        back_ = true;
    }
    came_back_.notify_one();
    watch_.join();
    if (passed_)
        ADD_FAILURE() << "waited " << seconds_text(seconds_) << " for " << what_ << "; ended what it waited on";
}

FifoDeadline::FifoDeadline(std::vector<std::string> fifos, std::string what, double seconds)
    : fifos_(std::move(fifos)),
      deadline_(
          std::move(what), seconds, [this] { open_the_ends(); }, true) {}

void FifoDeadline::open_the_ends() {
    held_.fds.resize(fifos_.size(), -1);
    for (size_t i = 0; i < fifos_.size(); ++i) {
        // A reading end lets an open for writing through, and the writes
        // after it; a writing end opened and closed lets an open for
        // reading through, and its reads then find the end.
        if (held_.fds[i] < 0) held_.fds[i] = open(fifos_[i].c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const int w = open(fifos_[i].c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (w >= 0) close(w);
    }
}

FifoDeadline::Held::~Held() {
    for (int fd : fds)
        if (fd >= 0) close(fd);
}

void end_by_deadline(const char* what, unsigned seconds) {
    static char line[256];
    std::snprintf(line, sizeof line, "waited %u s for %s\n", seconds, what);
    struct sigaction on_alarm {};
    on_alarm.sa_handler = [](int) {
        const ssize_t written = write(2, line, std::strlen(line));
        (void)written;
        signal(SIGALRM, SIG_DFL);
        raise(SIGALRM);
    };
    sigaction(SIGALRM, &on_alarm, nullptr);
    alarm(seconds);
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

bool reaped(pid_t pid, double seconds, const std::string& what, int* status) {
    const testing::AssertionResult ended =
        wait_until(what + " to end", seconds, [&] { return waitpid(pid, status, WNOHANG) == pid; });
    if (ended) return true;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ADD_FAILURE() << ended.message() << "; killed it";
    return false;
}

int end_of(pid_t pid, double seconds, const std::string& what) {
    int status = 0;
    if (!reaped(pid, seconds, what, &status)) return -1;
    return shell_status(status);
}

void set_variables(const Variables& env) {
    for (const auto& [k, v] : env) v.empty() ? unsetenv(k.c_str()) : setenv(k.c_str(), v.c_str(), 1);
}

pid_t spawn_process(const std::vector<std::string>& argv, const std::string& cwd, const Variables& env,
                    const std::string& out, const std::string& err) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(cwd.c_str()) != 0) _exit(126);
    set_variables(env);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
              e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

void signal_from_another_process(pid_t pid, int sig) {
    std::fflush(nullptr);
    const pid_t sender = fork();
    if (sender == 0) _exit(kill(pid, sig) == 0 ? 0 : 1);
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
