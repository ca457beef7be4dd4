// The signal handlers of the orderly end, installed before SDL starts:
// SDL then installs none of its own over them, and they stay in place when
// SDL stops, so a signal always asks the host for the end (unless the
// process started with it ignored). A signal that was pending and blocked
// when the process started arrives as soon as the handlers are in place.
#include "runtime/host/quit.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/machine.h"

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

}  // namespace
