// Asks the game's window to close as a window manager does: the
// WM_DELETE_WINDOW message through the X server. Nothing without an X11
// window.
#pragma once

void close_window_through_x();
