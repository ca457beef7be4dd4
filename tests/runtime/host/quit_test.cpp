// The signal handlers of the orderly end, installed before SDL starts:
// SDL then installs none of its own over them, and they stay in place when
// SDL stops, so a signal always asks the host for the end (unless the
// process started with it ignored). A signal that was pending and blocked
// when the process started arrives as soon as the handlers are in place.
#include "runtime/host/quit.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/machine.h"
#include "support/processes.h"
#include "support/waits.h"

namespace {

using Handler = void (*)(int);

// Saves the handlers and the mask of the test process and puts them back.
class QuitSignals : public ::testing::Test {
protected:
    void SetUp() override {
        quit_reset();
        for (int i = 0; i < 3; ++i) sigaction(SIGNALS[i], nullptr, &saved[i]);
        sigprocmask(SIG_BLOCK, nullptr, &saved_mask);
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i) sigaction(SIGNALS[i], &saved[i], nullptr);
        sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
        quit_reset();
    }
    static Handler handler_of(int sig) {
        struct sigaction now {};
        sigaction(sig, nullptr, &now);
        return now.sa_handler;
    }

    static constexpr int SIGNALS[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction saved[3]{};
    sigset_t saved_mask{};
};

// A signal found at its default action gets the handler; one found
// ignored (nohup, a script's background job) stays ignored, SDL started
// afterwards takes neither, and the signal then asks for nothing.
TEST_F(QuitSignals, SdlStartedAfterTheHandlersLeavesThemInPlace) {
    for (Handler found : {SIG_DFL, SIG_IGN}) {
        for (int sig : SIGNALS) {
            SCOPED_TRACE(std::string(sigabbrev_np(sig)) + (found == SIG_IGN ? " found ignored" : ""));
            struct sigaction start {};
            start.sa_handler = found;
            sigaction(sig, &start, nullptr);  // as the process starts
            quit_signals_install();
            const Handler ours = handler_of(sig);
            if (found == SIG_IGN)
                ASSERT_EQ(ours, SIG_IGN);
            else
                ASSERT_NE(ours, SIG_DFL);

            setenv("SDL_VIDEODRIVER", "dummy", 1);
            ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
            EXPECT_EQ(handler_of(sig), ours);
            std::raise(sig);
            SDL_PumpEvents();
            EXPECT_EQ(quit_requested(), found != SIG_IGN);
            EXPECT_FALSE(SDL_HasEvent(SDL_QUIT)) << "the signal is not SDL's";
            SDL_Quit();
            EXPECT_EQ(handler_of(sig), ours);
            quit_reset();
        }
    }
}

TEST_F(QuitSignals, ASignalPendingFromTheStartArrivesOnceTheHandlersAreIn) {
    for (int sig : SIGNALS) {
        SCOPED_TRACE(sig);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        sigprocmask(SIG_BLOCK, &one, nullptr);
        std::raise(sig);  // blocked: it waits
        EXPECT_FALSE(quit_requested());
        quit_signals_install();
        EXPECT_TRUE(quit_requested());
        quit_reset();
    }
}

// One stop is one request: a quit signal from the sender of the first, of
// any number and at any time, or any quit signal within the grace after
// the first request, asks for nothing more; a later one from another
// sender (or none named: the window, the terminal) ends the process at
// once, by that signal. The grace is the quarter second that the README
// promises, no longer: another sender's signal half a second after the
// first ends the run, whatever QUIT_SIGNAL_GRACE_MS says.
TEST_F(QuitSignals, OneSenderIsOneRequestAndAnotherEndsTheRunAfterTheGrace) {
    enum From { THIS_PROCESS, QUEUED, ANOTHER_PROCESS, THE_WINDOW };
    // How long after the one before an ask is sent (at least: a loaded
    // machine only makes the gap longer).
    constexpr int AT_ONCE = 0, AFTER_GRACE = QUIT_SIGNAL_GRACE_MS + 50, HALF_A_SECOND = 500;
    struct Ask {
        From from;
        int sig;
        int after_ms;
    };
    const struct {
        const char* what;
        std::vector<Ask> asks;
        bool together;  // sent while blocked, so that they arrive one right after the other
        int ended_by;   // 0: the run goes on to its orderly end
    } cases[] = {
        {"SIGTERM, and SIGHUP from the same process later",
         {{THIS_PROCESS, SIGTERM, AT_ONCE}, {THIS_PROCESS, SIGHUP, AFTER_GRACE}},
         false,
         0},
        {"SIGINT, and SIGTERM queued by the same process later",
         {{THIS_PROCESS, SIGINT, AT_ONCE}, {QUEUED, SIGTERM, AFTER_GRACE}},
         false,
         0},
        {"SIGTERM, and SIGINT from another process at once",
         {{THIS_PROCESS, SIGTERM, AT_ONCE}, {ANOTHER_PROCESS, SIGINT, AT_ONCE}},
         true,
         0},
        {"SIGTERM, and SIGINT from another process later",
         {{THIS_PROCESS, SIGTERM, AT_ONCE}, {ANOTHER_PROCESS, SIGINT, AFTER_GRACE}},
         false,
         SIGINT},
        {"SIGHUP, and SIGTERM from another process half a second later: the README's quarter second has passed",
         {{THIS_PROCESS, SIGHUP, AT_ONCE}, {ANOTHER_PROCESS, SIGTERM, HALF_A_SECOND}},
         false,
         SIGTERM},
        {"SIGHUP from another process, and SIGTERM from this one later",
         {{ANOTHER_PROCESS, SIGHUP, AT_ONCE}, {THIS_PROCESS, SIGTERM, AFTER_GRACE}},
         false,
         SIGTERM},
        {"the window closed, and SIGTERM at once",
         {{THE_WINDOW, 0, AT_ONCE}, {THIS_PROCESS, SIGTERM, AT_ONCE}},
         false,
         0},
        {"the window closed, and SIGHUP later",
         {{THE_WINDOW, 0, AT_ONCE}, {THIS_PROCESS, SIGHUP, AFTER_GRACE}},
         false,
         SIGHUP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = [&c] {
            end_by_deadline("the requests to be taken");
            quit_signals_install();
            sigset_t all, before;
            sigemptyset(&all);
            for (int sig : SIGNALS) sigaddset(&all, sig);
            if (c.together) sigprocmask(SIG_BLOCK, &all, &before);
            for (const Ask& a : c.asks) {
                std::this_thread::sleep_for(std::chrono::milliseconds(a.after_ms));
                if (a.from == THIS_PROCESS) kill(getpid(), a.sig);
                if (a.from == QUEUED) sigqueue(getpid(), a.sig, sigval{});
                if (a.from == ANOTHER_PROCESS) signal_from_another_process(getpid(), a.sig);
                if (a.from == THE_WINDOW) quit_request();
            }
            if (c.together) sigprocmask(SIG_SETMASK, &before, nullptr);
            std::exit(quit_requested() ? 0 : 3);
        };
        if (c.ended_by)
            EXPECT_EXIT(run(), testing::KilledBySignal(c.ended_by), "");
        else
            EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
    }
}

}  // namespace
