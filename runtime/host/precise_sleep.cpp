#include "runtime/host/precise_sleep.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

void precise_sleep_us(uint32_t us) {
    // A high-resolution waitable timer (Windows 10 1803 and later) wakes
    // within a few tens of microseconds; older systems get a timer of the
    // default resolution, which still sleeps and never spins.
    static HANDLE timer = [] {
        HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
        return t ? t : CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }();
    if (!timer) {
        Sleep(us / 1000);
        return;
    }
    LARGE_INTEGER due;
    due.QuadPart = -int64_t(us) * 10;  // relative, in 100 ns units
    if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) WaitForSingleObject(timer, INFINITE);
}

#else
#include <cerrno>
#include <ctime>

#ifdef __linux__
#include <sys/prctl.h>
#endif

void precise_sleep_us(uint32_t us) {
#ifdef __linux__
    // The default timer slack lets a sleep end 50 us late; a game that
    // wakes for the next timer interrupt wants it on time.
    static const bool slack_set = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    (void)slack_set;
#endif
    timespec left{time_t(us / 1000000), long(us % 1000000) * 1000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
#endif
