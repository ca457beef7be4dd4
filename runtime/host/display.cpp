#include "runtime/host/display.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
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
// The connections looked at: while a window is made, the watch's own
// connections to the display servers that SDL may use, which close with
// their server; once it is made, the window's own. -1 for none.
constexpr int WATCHED_MOST = 2;
int watched_fds[WATCHED_MOST] = {-1, -1};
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

// A broken connection found by a library: the end while a window is made,
// the orderly end afterwards.
[[maybe_unused]] void broken() {
    if (phase == Phase::making_window) end_while_making_window();
    went_away();
}

[[maybe_unused]] void watch_fd(int fd) {
    for (int& watched : watched_fds) {
        if (watched >= 0) continue;
        watched = fd;
        return;
    }
}

#ifndef _WIN32
short closed_events() {
    short events = POLLHUP | POLLERR;
#ifdef POLLRDHUP
    events |= POLLRDHUP;  // a TCP connection (ssh -X) that the other end shut
#endif
    return events;
}

// Whether a display server has closed its end of a watched connection,
// looked at without reading from it, or does so within `wait_ms` (safe in
// a fault handler).
bool connection_closed(int wait_ms = 0) {
    pollfd p[WATCHED_MOST];
    nfds_t n = 0;
    for (int fd : watched_fds)
        if (fd >= 0) p[n++] = {fd, closed_events(), 0};
    if (n == 0 || poll(p, n, wait_ms) <= 0) return false;
    for (nfds_t i = 0; i < n; ++i)
        if (p[i].revents & closed_events()) return true;
    return false;
}

// A function of a system library, loaded here when it is not yet (the one
// SDL then finds: SDL loads these libraries by the same names); null when
// there is none.
void* library_function(const char* library, const char* name) {
    void* handle = dlopen(library, RTLD_LAZY);
    return handle ? dlsym(handle, name) : nullptr;
}

// Whether SDL may choose its video driver `name`: SDL_VIDEODRIVER names it
// among others, or names none.
bool driver_may_be(const char* name) {
    const char* named = std::getenv("SDL_VIDEODRIVER");
    if (!named || !*named) return true;
    for (const char* at = named; (at = strcasestr(at, name)); ++at) {
        const size_t n = std::strlen(name);
        if ((at == named || at[-1] == ',') && (at[n] == '\0' || at[n] == ',')) return true;
    }
    return false;
}

// ---- while the window is made ---------------------------------------------------
// The watch's own connections to the display servers that SDL may choose:
// the X server of DISPLAY (through XCB, which Xlib runs on) and the Wayland
// compositor of WAYLAND_DISPLAY. They send nothing; they only close when
// their server ends, from before SDL starts to reach it.
void* x_probe = nullptr;
void (*x_probe_close)(void*) = nullptr;
void* wayland_probe = nullptr;
void (*wayland_probe_close)(void*) = nullptr;

void open_probes() {
    using Connect = void* (*)(const char*, int*);
    using Query = int (*)(void*);
    const char* x = std::getenv("DISPLAY");
    auto x_connect = reinterpret_cast<Connect>(library_function("libxcb.so.1", "xcb_connect"));
    auto x_error = reinterpret_cast<Query>(library_function("libxcb.so.1", "xcb_connection_has_error"));
    auto x_fd = reinterpret_cast<Query>(library_function("libxcb.so.1", "xcb_get_file_descriptor"));
    x_probe_close = reinterpret_cast<void (*)(void*)>(library_function("libxcb.so.1", "xcb_disconnect"));
    if (x && *x && driver_may_be("x11") && x_connect && x_error && x_fd && x_probe_close) {
        x_probe = x_connect(nullptr, nullptr);
        if (x_probe && x_error(x_probe) == 0) {
            watch_fd(x_fd(x_probe));
        } else if (x_probe) {
            x_probe_close(x_probe);
            x_probe = nullptr;
        }
    }
    // WAYLAND_SOCKET hands over a connection that only SDL may take; without
    // a runtime folder the Wayland library says so on stderr, as it does
    // for SDL.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!wayland || !*wayland || !driver_may_be("wayland") || std::getenv("WAYLAND_SOCKET") ||
        (wayland[0] != '/' && (!runtime || runtime[0] != '/')))
        return;
    using WaylandConnect = void* (*)(const char*);
    auto wl_connect =
        reinterpret_cast<WaylandConnect>(library_function("libwayland-client.so.0", "wl_display_connect"));
    auto wl_fd = reinterpret_cast<Query>(library_function("libwayland-client.so.0", "wl_display_get_fd"));
    wayland_probe_close =
        reinterpret_cast<void (*)(void*)>(library_function("libwayland-client.so.0", "wl_display_disconnect"));
    if (!wl_connect || !wl_fd || !wayland_probe_close) return;
    wayland_probe = wl_connect(nullptr);
    if (wayland_probe) watch_fd(wl_fd(wayland_probe));
}

void close_probes() {
    if (x_probe) x_probe_close(x_probe);
    if (wayland_probe) wayland_probe_close(wayland_probe);
    x_probe = wayland_probe = nullptr;
}

// A thread waits for a watched connection to close: SDL's Wayland back-end
// waits for a new window's first configure event by dispatching its
// connection again and again, and on a broken one that never ends. A plain
// POSIX thread: one that the process leaves running (an exit while the
// window is made) must not end it otherwise, as a std::thread destroyed
// while joinable would.
pthread_t watchdog;
bool watching = false;
int wake_watchdog[2] = {-1, -1};

void* watch(void*) {
    pollfd p[WATCHED_MOST + 1];
    nfds_t n = 0;
    for (int fd : watched_fds)
        if (fd >= 0) p[n++] = {fd, closed_events(), 0};
    p[n] = {wake_watchdog[0], POLLIN, 0};
    while (poll(p, n + 1, -1) < 0) {
    }
    if (p[n].revents & POLLIN) return nullptr;
    for (nfds_t i = 0; i < n; ++i)
        if (p[i].revents & closed_events()) end_while_making_window();
    return nullptr;
}

void watch_in_the_background() {
    if (watching || watched_fds[0] < 0 || pipe(wake_watchdog) != 0) return;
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

// A fault (Mesa's GLX follows an answer that never came into one; SDL's
// Wayland back-end one on a compositor that withdrew what it offers as it
// shuts down) on a display that has closed its end, or does so a moment
// later, is the display going away; so is an abort of the program's own (a
// library that gives up on a broken connection). Any other is left to the
// action it had: a fault that is not the display's comes again when the
// handler returns, and the same signal sent by another process (kill,
// sigqueue, tgkill) is never taken for a fault: it takes that action at
// once.
constexpr int GUARDED[] = {SIGSEGV, SIGBUS, SIGABRT};
constexpr int FAULT_WAIT_MS = 1000;
struct sigaction unguarded[3];
bool guarded = false;

void unguard() {
    if (!guarded) return;
    for (size_t i = 0; i < 3; ++i) sigaction(GUARDED[i], &unguarded[i], nullptr);
    guarded = false;
}

// Whether the signal is the program's own: a fault that the kernel found
// in it (a code above 0, which no other process can send), or an abort
// that this process raised.
bool own_fault(int sig, const siginfo_t* info) {
    if (sig == SIGABRT) return info->si_code <= 0 && info->si_pid == getpid();
    return info->si_code > 0;
}

void on_fault(int sig, siginfo_t* info, void*) {
    if (own_fault(sig, info) && connection_closed(FAULT_WAIT_MS)) end_while_making_window();
    unguard();
    // A fault of the kernel's comes again when the handler returns; a
    // signal sent (an abort too) is gone once handled: it is raised again,
    // and taken with the action it had as the handler returns.
    if (info->si_code <= 0) raise(sig);
}

void guard() {
    if (guarded || watched_fds[0] < 0) return;
    struct sigaction sa {};
    sa.sa_sigaction = on_fault;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < 3; ++i) sigaction(GUARDED[i], &sa, &unguarded[i]);
    guarded = true;
}

// What watches while the window is made, ended.
void stop_making_window() {
    stop_watching_in_the_background();
    unguard();
    close_probes();
    for (int& fd : watched_fds) fd = -1;
}
#else
bool connection_closed(int = 0) { return false; }
void open_probes() {}
void watch_in_the_background() {}
void guard() {}
void stop_making_window() {}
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
// The window's connection, once it is made.
Display* watched = nullptr;

// Whether a connection is the display's: any while a window is made (none
// is used for anything else then), else the window's.
bool ours(Display* display) { return phase == Phase::making_window || (phase == Phase::running && display == watched); }

// Xlib found a connection broken: it calls this, then the connection's
// exit handler, which is exit(1) unless the watch put its own there.
int on_io_error(Display* display) {
    if (ours(display)) {
        broken();
        return 0;
    }
    return io_error_before ? io_error_before(display) : 0;
}

// Instead of exit(1) for the window's connection: back into the call that
// found it broken. Xlib marks the connection so, and that call returns
// without using it.
void on_io_error_exit(Display*, void*) {}

// A request's error. Mesa reports the failures that a broken connection
// causes as errors of its own (a buffer swap that found no window):
// errors on a display that has gone are no fault of the program's.
int on_error(Display* display, XErrorEvent* event) {
    if (ours(display) && !gone && connection_closed()) broken();
    if (ours(display) && gone) return 0;
    return error_before ? error_before(display, event) : 0;
}

// libXext tells of an extension that a broken connection could not find.
int on_extension_error(Display* display, const char* name, const char* reason) {
    if (ours(display) && !gone && connection_closed()) broken();
    if (ours(display) && gone) return 0;
    return extension_error_before ? extension_error_before(display, name, reason) : 0;
}

void x11_start() {
    if (x11_installed || !driver_may_be("x11")) return;
    using SetIOErrorHandler = IOErrorHandler (*)(IOErrorHandler);
    using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
    using SetExtensionErrorHandler = ExtensionErrorHandler (*)(ExtensionErrorHandler);
    auto set_exit = library_function(LIBX11, "XSetIOErrorExitHandler");
    auto set_io = reinterpret_cast<SetIOErrorHandler>(library_function(LIBX11, "XSetIOErrorHandler"));
    auto set_error = reinterpret_cast<SetErrorHandler>(library_function(LIBX11, "XSetErrorHandler"));
    // Before libX11 1.7 a program cannot go on after a broken connection:
    // Xlib's own end stays.
    if (!set_exit || !set_io || !set_error) return;
    set_io_error_exit_handler = reinterpret_cast<decltype(set_io_error_exit_handler)>(set_exit);
    io_error_before = set_io(on_io_error);
    // SDL puts its own handler in front of this one, and hands errors on.
    error_before = set_error(on_error);
    x11_installed = true;
    auto set_extension_error =
        reinterpret_cast<SetExtensionErrorHandler>(library_function(LIBXEXT, "XSetExtensionErrorHandler"));
    if (!xext_installed && set_extension_error) {
        extension_error_before = set_extension_error(on_extension_error);
        xext_installed = true;
    }
}

void x11_watch(Display* display) {
    if (!x11_installed) return;
    watched = display;
    set_io_error_exit_handler(watched, on_io_error_exit, nullptr);
    watch_fd(ConnectionNumber(watched));
}
#endif

#if WATCH_WAYLAND
// SDL's Wayland back-end sends a quit event when its connection fails; the
// connection then holds the error.
int (*wayland_error)(wl_display*) = nullptr;
wl_display* wayland = nullptr;

void wayland_watch(wl_display* display) {
    using Get = int (*)(wl_display*);
    auto get_error = reinterpret_cast<Get>(library_function("libwayland-client.so.0", "wl_display_get_error"));
    auto get_fd = reinterpret_cast<Get>(library_function("libwayland-client.so.0", "wl_display_get_fd"));
    if (!get_error || !get_fd) return;
    wayland_error = get_error;
    wayland = display;
    watch_fd(get_fd(wayland));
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
    display_watch_stop();
    phase = Phase::making_window;
#if WATCH_X11
    x11_start();
#endif
    open_probes();
    guard();
    watch_in_the_background();
}

void display_watch_ready(SDL_Window* window) {
    stop_making_window();
    phase = Phase::running;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info)) return;
#if WATCH_X11
    if (info.subsystem == SDL_SYSWM_X11) x11_watch(info.info.x11.display);
#endif
#if WATCH_WAYLAND
    if (info.subsystem == SDL_SYSWM_WAYLAND) wayland_watch(info.info.wl.display);
#endif
}

void display_watch_stop() {
    stop_making_window();
    phase = Phase::idle;
    for (int& fd : watched_fds) fd = -1;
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
