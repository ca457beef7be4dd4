#include "runtime/host/display.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#endif

#include "runtime/host/quit.h"

#if !defined(_WIN32) && defined(SDL_VIDEO_DRIVER_X11)
#define WATCH_X11 1
#endif
#if !defined(_WIN32) && defined(SDL_VIDEO_DRIVER_WAYLAND)
#define WATCH_WAYLAND 1
#endif

namespace {

// SDL's drivers that show nothing on a screen.
constexpr const char* SCREENLESS_DRIVERS[] = {"offscreen", "dummy", "evdev"};

enum class Phase { idle, making_window, running };
Phase phase = Phase::idle;
// The main thread, a fault handler on it, and the thread that watches while
// the window is made may each find the display gone first.
std::atomic<bool> gone{false};
enum Said { NOT_SAID, SAYING, SAID };
std::atomic<int> said{NOT_SAID};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "a fault handler uses them");
// The watched window's connection, -1 while none is known.
int connection = -1;
// "PART: the display went away; quitting\n", made when the watch starts:
// a fault handler writes it too.
char line[80];
size_t line_size = 0;

// The line, once, whoever finds the display gone; when another thread is
// writing it, until it has.
void say_gone() {
    int expected = NOT_SAID;
    if (said.compare_exchange_strong(expected, SAYING)) {
#ifndef _WIN32
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, line_size);
#else
        std::fputs(line, stderr);
#endif
        said = SAID;
    }
    while (said != SAID) {
    }
}

void went_away() {
    if (gone.exchange(true)) return;
    say_gone();
    quit_request();
}

// While the window is made: the line, and the process ends here with
// status 0 (safe in a fault handler, and on any thread). Nothing the run
// opened holds anything yet.
[[noreturn]] void end_while_making_window() {
    gone = true;
    say_gone();
    _exit(0);
}

// The display closed its end of the connection: safe in a fault handler.
bool connection_closed() {
#ifndef _WIN32
    if (connection < 0) return false;
    short closed = POLLHUP | POLLERR;
#ifdef POLLRDHUP
    closed |= POLLRDHUP;  // a TCP connection (ssh -X) that the other end shut
#endif
    pollfd p{connection, closed, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & closed) != 0;
#else
    return false;
#endif
}

// A broken connection found by a library's handler: the end while a
// window is made, the orderly end afterwards.
void broken() {
    if (phase == Phase::making_window) end_while_making_window();
    went_away();
}

#ifndef _WIN32
// While the window is made, a thread waits for the display to close its
// end of the connection: SDL's Wayland back-end waits for the window's
// first configure event by dispatching the connection again and again,
// and on a broken one that never ends. A plain POSIX thread: one that the
// process leaves running (an exit while the window is made) must not end
// it otherwise, as a joinable std::thread destroyed at exit would.
pthread_t watchdog;
bool watching = false;
int wake_watchdog[2] = {-1, -1};

void* watch(void*) {
    short closed = POLLHUP | POLLERR;
#ifdef POLLRDHUP
    closed |= POLLRDHUP;
#endif
    pollfd p[2] = {{connection, closed, 0}, {wake_watchdog[0], POLLIN, 0}};
    while (poll(p, 2, -1) < 0) {
    }
    if (!(p[1].revents & POLLIN) && (p[0].revents & closed)) end_while_making_window();
    return nullptr;
}

void watch_in_the_background() {
    if (watching || connection < 0 || pipe(wake_watchdog) != 0) return;
    watching = pthread_create(&watchdog, nullptr, watch, nullptr) == 0;
}

void stop_watching_in_the_background() {
    if (watching) {
        [[maybe_unused]] const ssize_t woken = write(wake_watchdog[1], "", 1);
        pthread_join(watchdog, nullptr);
        watching = false;
    }
    for (int& fd : wake_watchdog) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

// While the window is made, a fault (in practice Mesa's GLX following an
// answer that never came) on a display that has closed its end is the
// display going away. Any other fault is left to the action it had.
constexpr int GUARDED[] = {SIGSEGV, SIGBUS, SIGABRT};
struct sigaction unguarded[3];
bool guarded = false;

void unguard() {
    if (!guarded) return;
    for (size_t i = 0; i < 3; ++i) sigaction(GUARDED[i], &unguarded[i], nullptr);
    guarded = false;
}

void on_fault(int) {
    if (connection_closed()) end_while_making_window();
    // Not the display's: the fault again, under the action it had.
    unguard();
}

void guard() {
    if (guarded) return;
    struct sigaction sa {};
    sa.sa_handler = on_fault;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < 3; ++i) sigaction(GUARDED[i], &sa, &unguarded[i]);
    guarded = true;
}

// A function of a library that SDL loads (or, with `load`, loaded here
// first: the same one SDL then finds); null when there is none.
void* library_function(const char* library, const char* name, bool load) {
    void* handle = dlopen(library, RTLD_LAZY | (load ? 0 : RTLD_NOLOAD));
    return handle ? dlsym(handle, name) : nullptr;
}
#else
void watch_in_the_background() {}
void stop_watching_in_the_background() {}
void unguard() {}
void guard() {}
#endif

#if WATCH_X11
// SDL loads libX11 and libXext itself, by these names.
constexpr const char* LIBX11 = "libX11.so.6";
constexpr const char* LIBXEXT = "libXext.so.6";
using IOErrorHandler = int (*)(Display*);
using IOErrorExitHandler = void (*)(Display*, void*);
using ErrorHandler = int (*)(Display*, XErrorEvent*);
using ExtensionErrorHandler = int (*)(Display*, const char*, const char*);

void (*set_io_error_exit_handler)(Display*, IOErrorExitHandler, void*) = nullptr;
// The handlers the watch stands in front of.
IOErrorHandler io_error_before = nullptr;
ErrorHandler error_before = nullptr;
ExtensionErrorHandler extension_error_before = nullptr;
bool x11_installed = false, xext_installed = false;
Display* watched = nullptr;

// Xlib found a connection broken: it calls this, then the connection's
// exit handler, which is exit(1) unless the watch put its own there.
int on_io_error(Display* display) {
    if (phase == Phase::making_window || (phase == Phase::running && display == watched)) broken();
    if (gone && display == watched) return 0;
    // A connection of SDL's that the watch does not hold: Xlib's own end.
    return io_error_before ? io_error_before(display) : 0;
}

// Instead of exit(1) for the watched connection: back into the call that
// found it broken. Xlib marks the connection so, and that call returns
// without using it.
void on_io_error_exit(Display*, void*) {}

// A request's error. Mesa reports the failures that a broken connection
// causes as errors of its own (a buffer swap that found no window), and a
// server that shuts down may answer for windows it already destroyed:
// errors on a display that has gone are no fault of the program's.
int on_error(Display* display, XErrorEvent* event) {
    if (display == watched && !gone && connection_closed()) broken();
    if (gone && display == watched) return 0;
    return error_before ? error_before(display, event) : 0;
}

// libXext tells of an extension that a broken connection could not find.
int on_extension_error(Display* display, const char* name, const char* reason) {
    if (gone && display == watched) return 0;
    return extension_error_before ? extension_error_before(display, name, reason) : 0;
}

void x11_start() {
    if (x11_installed) return;
    using SetIOErrorHandler = IOErrorHandler (*)(IOErrorHandler);
    using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
    auto set_exit = library_function(LIBX11, "XSetIOErrorExitHandler", true);
    auto set_io = reinterpret_cast<SetIOErrorHandler>(library_function(LIBX11, "XSetIOErrorHandler", true));
    auto set_error = reinterpret_cast<SetErrorHandler>(library_function(LIBX11, "XSetErrorHandler", true));
    // Before libX11 1.7 a program cannot go on after a broken connection:
    // Xlib's own end stays.
    if (!set_exit || !set_io || !set_error) return;
    set_io_error_exit_handler = reinterpret_cast<decltype(set_io_error_exit_handler)>(set_exit);
    io_error_before = set_io(on_io_error);
    // SDL puts its own handler in front of this one, and hands errors on.
    error_before = set_error(on_error);
    x11_installed = true;
}

void x11_watch(Display* display) {
    if (!x11_installed) return;
    watched = display;
    set_io_error_exit_handler(watched, on_io_error_exit, nullptr);
    connection = ConnectionNumber(watched);
    using SetExtensionErrorHandler = ExtensionErrorHandler (*)(ExtensionErrorHandler);
    auto set_extension_error =
        reinterpret_cast<SetExtensionErrorHandler>(library_function(LIBXEXT, "XSetExtensionErrorHandler", false));
    if (!xext_installed && set_extension_error) {
        extension_error_before = set_extension_error(on_extension_error);
        xext_installed = true;
    }
}
#endif

#if WATCH_WAYLAND
// SDL's Wayland back-end sends a quit event when its connection fails; the
// connection then holds the error.
int (*wayland_error)(wl_display*) = nullptr;
wl_display* wayland = nullptr;

void wayland_watch(wl_display* display) {
    using Get = int (*)(wl_display*);
    auto get_error = reinterpret_cast<Get>(library_function("libwayland-client.so.0", "wl_display_get_error", false));
    auto get_fd = reinterpret_cast<Get>(library_function("libwayland-client.so.0", "wl_display_get_fd", false));
    if (!get_error || !get_fd) return;
    wayland_error = get_error;
    wayland = display;
    connection = get_fd(wayland);
}
#endif

bool connection_failed() {
#if WATCH_WAYLAND
    if (wayland && wayland_error(wayland) != 0) return true;
#endif
    return false;
}

}  // namespace

bool video_without_display(const char* part) {
    const char* named = SDL_getenv("SDL_VIDEODRIVER");
    if (named && *named) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return false;
    for (const char* screenless : SCREENLESS_DRIVERS) {
        if (SDL_strcasecmp(driver, screenless) != 0) continue;
        std::fprintf(stderr, "%s: no display: cannot open a window (run with --headless, or set SDL_VIDEODRIVER)\n",
                     part);
        return true;
    }
    return false;
}

void display_watch_start(const char* part) {
    std::snprintf(line, sizeof line, "%s: the display went away; quitting\n", part);
    line_size = std::strlen(line);
    phase = Phase::making_window;
#if WATCH_X11
    x11_start();
#endif
}

void display_watch_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info)) {
#if WATCH_X11
        if (info.subsystem == SDL_SYSWM_X11) x11_watch(info.info.x11.display);
#endif
#if WATCH_WAYLAND
        if (info.subsystem == SDL_SYSWM_WAYLAND) wayland_watch(info.info.wl.display);
#endif
    }
    if (connection >= 0) {
        guard();
        watch_in_the_background();
    }
    if (window) SDL_ShowWindow(window);
}

void display_watch_ready() {
    stop_watching_in_the_background();
    unguard();
    phase = Phase::running;
}

void display_watch_stop() {
    stop_watching_in_the_background();
    unguard();
    phase = Phase::idle;
    connection = -1;
#if WATCH_X11
    watched = nullptr;
#endif
#if WATCH_WAYLAND
    wayland = nullptr;
#endif
}

bool display_gone() {
    if (!gone && connection_failed()) went_away();
    return gone;
}

bool display_hung_up() {
    if (!gone && connection_closed()) went_away();
    return display_gone();
}

void display_watch_reset() {
    display_watch_stop();
    gone = false;
    said = NOT_SAID;
    line[0] = '\0';
    line_size = 0;
}
