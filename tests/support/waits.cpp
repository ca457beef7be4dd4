#include "support/waits.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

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

Deadline::Deadline(std::string what, double seconds, std::function<void()> end_them)
    : what_(std::move(what)), seconds_(seconds) {
    watch_ = std::thread([this, end_them = std::move(end_them)] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (came_back_.wait_until(lock, after(seconds_), [this] { return back_; })) return;
        passed_ = true;
        lock.unlock();
        end_them();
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

int status_within(pid_t pid, double seconds) {
    int result = -1;
    wait_until("", seconds, [&] {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid) return false;
        result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    });
    return result;
}

int end_of(pid_t pid, double seconds, const std::string& what) {
    const int status = status_within(pid, seconds);
    if (status < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        ADD_FAILURE() << "waited " << seconds_text(seconds) << " for " << what << " to end; killed it";
    }
    return status;
}

pid_t spawn_process(const std::vector<std::string>& argv, const std::string& cwd, const Variables& env,
                    const std::string& out, const std::string& err) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& [k, v] : env) v.empty() ? unsetenv(k.c_str()) : setenv(k.c_str(), v.c_str(), 1);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
              e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

int run_process(const std::vector<std::string>& argv, const std::string& cwd, const Variables& env,
                const std::string& out, double seconds) {
    std::string command;
    for (const std::string& a : argv) command += (command.empty() ? "" : " ") + a;
    return end_of(spawn_process(argv, cwd, env, out), seconds, "`" + command + "`");
}
