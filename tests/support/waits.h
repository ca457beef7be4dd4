// Waits with deadlines of their own, for every test that waits on a
// process, a window or a file. A deadline catches a hang: it is generous
// enough for a machine busy with other work and never measures speed. A
// wait that reaches its deadline ends with a failure of one line that says
// what it waited for. The waits on a child process's end (reaped, end_of,
// ...) are processes.h's, which builds on these.
#pragma once
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The deadline of a wait for something that comes within a few seconds on
// an idle machine (a window, a file, a process's end).
constexpr double HANG_S = 60;

// Polls `done` until it holds; a failure "waited S s for WHAT" when it
// did not within `seconds`.
testing::AssertionResult wait_until(const std::string& what, double seconds, const std::function<bool()>& done);

// A deadline for a call that blocks until processes of the test's own
// have done something (a function of the program that waits on a dialog),
// the call made while the object lives: when it has not come back within
// `seconds`, `end_them` runs on a thread of its own and ends those
// processes, so that the call comes back, and a failure "waited S s for
// WHAT; ended what it waited on" follows. With `again`, end_them runs again
// every 100 ms until the object goes away (for calls that wait in turn).
class Deadline {
public:
    Deadline(std::string what, double seconds, std::function<void()> end_them, bool again = false);
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::string what_;
    double seconds_;
    std::mutex mutex_;
    std::condition_variable came_back_;
    bool back_ = false, passed_ = false;
    std::thread watch_;
};

// A deadline for calls that must not wait on FIFOs (an open that waits
// for the other end, a read or a write into one), held while the object
// lives: when it still lives after `seconds`, each FIFO of `fifos` is
// opened at both ends, again and again until the object goes away, so that
// what waits on one comes back, and a failure "waited S s for WHAT; ended
// what it waited on" follows. A reading end opened is held until then: a
// write that waited goes into the FIFO.
class FifoDeadline {
public:
    FifoDeadline(std::vector<std::string> fifos, std::string what, double seconds = HANG_S);

private:
    // The reading ends held, closed once the deadline's watch has ended.
    struct Held {
        std::vector<int> fds;
        ~Held();
    };
    void open_the_ends();
    std::vector<std::string> fifos_;
    Held held_;
    Deadline deadline_;
};

// In a child process that must end by itself (the statement of a death
// test, whose end the parent waits for without a deadline): one that still
// runs after `seconds` writes "waited S s for WHAT" on stderr, which the
// death test's failure shows, and ends by SIGALRM.
void end_by_deadline(const char* what, unsigned seconds = unsigned(HANG_S));
