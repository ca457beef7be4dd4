// What a desktop does to the game's window from outside, through its X
// server: a window manager asks it to close, or the server itself ends.
// Nothing without an X11 window.
#pragma once
#include <sys/types.h>

// Asks the game's window to close as a window manager does: the
// WM_DELETE_WINDOW message through the X server.
void close_window_through_x();

// Ends the window's X server, process `server`, with `signal` (SIGKILL as
// a crash, SIGTERM as the server's own shutdown), and waits until the
// server has closed the window's connection, as the kernel tells it: from
// then on the display is gone for the program. False when there is no
// X11 window, or the connection was not closed within the deadline.
bool end_the_x_server(pid_t server, int signal);
// The errors that Xlib has met on the window's X connection since
// end_the_x_server found it closed (a read or write that found it broken, a
// request's error): each one a use of the gone display.
int x_errors_since_the_end();
