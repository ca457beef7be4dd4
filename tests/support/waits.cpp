/*
 * Turns a test's hang into a failure. wait_until polls on the caller's thread; Deadline leaves
 * that thread to the blocking call and lets a second one watch the clock, the two sharing back_
 * and passed_. FifoDeadline has such a watch open its FIFOs, and end_by_deadline uses the
 * process's alarm instead of a thread.
 */
#include "support/waits.h"

#include <fcntl.h>
#include <signal.h>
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
        // The predicate also covers a destructor that set back_ before this thread got the lock,
        // whose notify nobody heard.
        if (came_back_.wait_until(lock, after(seconds_), back)) return;
        passed_ = true;
        do {
            // Unlocked while end_them runs, so that the destructor can set back_ meanwhile; the
            // wait below then returns without its 100 ms.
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

// deadline_ is declared last and so destroyed first: its thread is joined before held_ and fifos_,
// which open_the_ends uses, go away.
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
        // Fails with ENXIO while the FIFO has no reader, so the reading end is opened first.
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
    // Formatted ahead, since snprintf is not async-signal-safe.
    std::snprintf(line, sizeof line, "waited %u s for %s\n", seconds, what);
    struct sigaction on_alarm {};
    on_alarm.sa_handler = [](int) {
        const ssize_t written = write(2, line, std::strlen(line));
        (void)written;
        // SIGALRM is blocked inside its own handler: the raised one stays pending until the
        // handler returns, then ends the process by the default action.
        signal(SIGALRM, SIG_DFL);
        raise(SIGALRM);
    };
    sigaction(SIGALRM, &on_alarm, nullptr);
    alarm(seconds);
}
