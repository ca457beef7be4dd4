#include "window_close.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include "runtime/host/video_out.h"

void close_window_through_x() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!host_window() || !SDL_GetWindowWMInfo(host_window(), &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* dpy = info.info.x11.display;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = info.info.x11.window;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, info.info.x11.window, False, NoEventMask, &ev);
    XFlush(dpy);
}
