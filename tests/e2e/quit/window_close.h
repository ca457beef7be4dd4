// What a desktop does to the game's window from outside: a window manager
// asks it to close through the X server, or the display server (the X
// server, the Wayland compositor) ends.
#pragma once
#include <sys/types.h>

// Asks the game's window to close as a window manager does: the
// WM_DELETE_WINDOW message through the X server. Nothing without an X11
// window.
void close_window_through_x();

// Ends the server of the game's window, process `server`, with `signal`
// (SIGKILL as a crash, SIGTERM as the server's own shutdown), and waits
// until the server has closed the window's connection, as the kernel tells
// it: from then on the display is gone for the program. False, after a
// line on stderr, when there is no X11 or Wayland window or the
// connection was not closed within the deadline.
bool end_the_display_server(pid_t server, int signal);

// The errors that Xlib has met on the window's X connection since
// end_the_display_server found it closed (a read or write that found it
// broken, a request's error): each one a use of the gone display.
int x_errors_since_the_end();
