#include "runtime/host/quit.h"

#include <csignal>

#include "runtime/host/exit.h"
#include "runtime/host/host_file.h"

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
void on_signal(int sig) {
    if (quit_state != 0) {
        // Asked twice: end now, by the signal's own default action. A file
        // not yet renamed into place keeps its old bytes, and its temporary
        // file goes.
        host_file_drop_replacements();
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    quit_state = 1;
}
#endif

}  // namespace

void quit_request() {
    if (quit_state == 0) quit_state = 1;
}

bool quit_requested() { return quit_state == 1; }

void quit_signals_install() {
#ifdef _WIN32
    SetConsoleCtrlHandler(console_event, TRUE);
#else
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    const int ends[] = {SIGINT, SIGTERM, SIGHUP};
    for (int sig : ends) sigaction(sig, &sa, nullptr);
    ignore_write_signals();
    // A process may be started with the signals blocked (the mask is
    // inherited): they would then never arrive. One already pending is
    // delivered here, as an end asked for.
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int sig : ends) sigaddset(&blocked, sig);
    sigprocmask(SIG_UNBLOCK, &blocked, nullptr);
#endif
}

void ignore_write_signals() {
#ifndef _WIN32
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
#endif
}

void quit_take(CpuState* cpu) {
    if (quit_state != 1) return;
    quit_state = 2;
    if (game_quit && game_quit_ready && game_quit_ready()) game_quit(cpu);
    if (host_exit_hook) host_exit_hook(0);
}

void quit_reset() { quit_state = 0; }
