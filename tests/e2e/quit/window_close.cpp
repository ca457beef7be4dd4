/*
 * Acts on the game's window from inside the game's own process, over the connection that SDL
 * already holds. The close request travels to the X server and comes back as an event. Ending the
 * server goes in order: find the socket, signal the process, wait for the hang-up, then put
 * counting handlers in front of Xlib's.
 */
#include "window_close.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <wayland-client.h>

#include <cstdio>
// Xlib's macros would stand in for names of GoogleTest's (waits.h).
#undef Bool
#undef None

#include "runtime/host/video_out.h"
#include "support/waits.h"

namespace {

// The game's window's X connection, or null.
Display* window_display(Window* window = nullptr) {
    SDL_SysWMinfo info;
    // SDL fills `info` only for a caller that has set the version first.
    SDL_VERSION(&info.version);
    if (!host_window() || !SDL_GetWindowWMInfo(host_window(), &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    if (window) *window = info.info.x11.window;
    return info.info.x11.display;
}

}  // namespace

void close_window_through_x() {
    Window window = 0;
    Display* dpy = window_display(&window);
    if (!dpy) return;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window,
    // here the program itself.
    XSendEvent(dpy, window, False, NoEventMask, &ev);
    // Without the flush the request could stay in Xlib's output buffer.
    XFlush(dpy);
}

namespace {

// Xlib's errors after end_the_x_server, counted in front of the program's
// own handlers, which then take them as before.
int errors_since_the_end = 0;
XIOErrorHandler program_io_error = nullptr;
XErrorHandler program_error = nullptr;

int count_io_error(Display* dpy) {
    ++errors_since_the_end;
    return program_io_error ? program_io_error(dpy) : 0;
}

int count_error(Display* dpy, XErrorEvent* event) {
    ++errors_since_the_end;
    return program_error ? program_error(dpy, event) : 0;
}

}  // namespace

bool end_the_display_server(pid_t server, int signal) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    int fd = -1;
    if (host_window() && SDL_GetWindowWMInfo(host_window(), &info)) {
        if (info.subsystem == SDL_SYSWM_X11) fd = ConnectionNumber(info.info.x11.display);
        if (info.subsystem == SDL_SYSWM_WAYLAND) fd = wl_display_get_fd(info.info.wl.display);
    }
    // With no usable window `fd` is still -1, and the signal is not sent.
    if (fd < 0 || kill(server, signal) != 0) {
        std::fputs("no window whose server could be ended\n", stderr);
        return false;
    }
    // Looked at without reading: the program's own connection.
    const testing::AssertionResult closed =
        wait_until("the display server to close the window's connection", HANG_S, [fd] {
            // POLLRDHUP must be asked for, while POLLHUP is reported regardless. The zero timeout
            // leaves the waiting to wait_until.
            pollfd p{fd, POLLRDHUP, 0};
            return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP)) != 0;
        });
    if (!closed) {
        std::fprintf(stderr, "%s\n", closed.message());
        return false;
    }
    // `info` is filled here, since `fd` came from it. Under Wayland the count stays 0.
    if (info.subsystem == SDL_SYSWM_X11) {
        program_io_error = XSetIOErrorHandler(count_io_error);
        program_error = XSetErrorHandler(count_error);
    }
    return true;
}

int x_errors_since_the_end() { return errors_since_the_end; }
