#include "runtime/host/quit.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <ctime>

#include "runtime/host/exit.h"
#include "runtime/host/host_file.h"
#include "runtime/host/session_end.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

void (*game_quit)(CpuState*) = nullptr;
bool (*game_quit_ready)() = nullptr;

namespace {

// 0 nothing asked, 1 asked, 2 being taken.
volatile std::sig_atomic_t quit_state = 0;

#ifdef _WIN32
BOOL WINAPI console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    if (quit_state != 0) {
        // Asked twice: end now, once a file being saved is in place (the
        // save takes moments; an open file cannot be removed here).
        for (int i = 0; i < 100 && host_file_replacing(); ++i) Sleep(10);
        ExitProcess(1);
    }
    quit_request();
    // Windows ends the process when a close handler returns: give the main
    // thread the time it needs to write the table (the system allows five
    // seconds), ending with the process once main returns.
    if (event == CTRL_CLOSE_EVENT)
        for (int i = 0; i < 45; ++i) Sleep(100);
    return TRUE;
}
#else
// The first request: the monotonic clock's milliseconds when it came in
// the low 32 bits (differences hold across their wrap), the process that
// sent it (0 when it names none: the window closed, the kernel's own
// signals) above them, and the top bit once there is one. One word, so
// that a handler running on another thread at the same moment reads all
// of it or none.
constexpr uint64_t RECORDED = uint64_t(1) << 63;
std::atomic<uint64_t> first_request{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "a signal handler may use it");

uint32_t monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

// The process that sent a signal, where the signal's information names
// one (kill, sigqueue, tgkill); 0 for the kernel's own (the terminal's
// Ctrl+C and hang-up) and for a sender outside this process's view.
pid_t sender_of(const siginfo_t* info) {
    if (!info || info->si_pid <= 0) return 0;
    return info->si_code == SI_USER || info->si_code == SI_QUEUE || info->si_code == SI_TKILL ? info->si_pid : 0;
}

// Notes a request from `sender` at `now`. True when it is the first, or
// the same as the first: from the same sender, or within the grace.
bool one_request(pid_t sender, uint32_t now) {
    uint64_t first = 0;
    if (first_request.compare_exchange_strong(first, RECORDED | uint64_t(uint32_t(sender)) << 32 | now)) return true;
    const auto first_sender = pid_t(uint32_t(first >> 32) & 0x7fffffffu);
    return (sender != 0 && sender == first_sender) || uint32_t(now - uint32_t(first)) < uint32_t(QUIT_SIGNAL_GRACE_MS);
}

// A quit signal asks for the end, or is the same request as the first;
// any other is a second request, which ends the process now, by the
// signal's own default action. A file not yet renamed into place keeps
// its old bytes, and its temporary file goes.
void on_signal(int sig, siginfo_t* info, void*) {
    if (one_request(sender_of(info), monotonic_ms())) {
        if (quit_state == 0) quit_state = 1;
        return;
    }
    host_file_drop_replacements();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}
#endif

}  // namespace

void quit_request() {
#ifndef _WIN32
    one_request(0, monotonic_ms());
#endif
    if (quit_state == 0) quit_state = 1;
}

bool quit_requested() { return quit_state == 1; }

void quit_signals_install() {
#ifdef _WIN32
    SetConsoleCtrlHandler(console_event, TRUE);
    session_end_watch();
#else
    struct sigaction sa {};
    sa.sa_sigaction = on_signal;
    sa.sa_flags = SA_RESTART | SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    // A signal ignored when the program starts (SIGHUP under nohup, SIGINT
    // in a script's background job) stays ignored, as the one who started
    // it asked.
    sigset_t caught;
    sigemptyset(&caught);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction found {};
        sigaction(sig, nullptr, &found);
        if (found.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
        sigaddset(&caught, sig);
    }
    ignore_write_signals();
    take_child_signal_default();
    // A process may be started with the signals blocked (the mask is
    // inherited): they would then never arrive. One already pending is
    // delivered here, as an end asked for.
    sigprocmask(SIG_UNBLOCK, &caught, nullptr);
#endif
}

#ifndef _WIN32
namespace {

// Gives `sig` the action SIG_IGN or SIG_DFL.
void set_action(int sig, void (*action)(int)) {
    struct sigaction sa {};
    sa.sa_handler = action;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

}  // namespace
#endif

void ignore_write_signals() {
#ifndef _WIN32
    set_action(SIGPIPE, SIG_IGN);
    set_action(SIGXFSZ, SIG_IGN);
#endif
}

void take_child_signal_default() {
#ifndef _WIN32
    set_action(SIGCHLD, SIG_DFL);
#endif
}

void quit_take(CpuState* cpu) {
    if (quit_state != 1) return;
    quit_state = 2;
    if (game_quit && game_quit_ready && game_quit_ready()) game_quit(cpu);
    if (host_exit_hook) host_exit_hook(0);
}

void quit_reset() {
    quit_state = 0;
#ifndef _WIN32
    first_request = 0;
#endif
}
