// The end of a Windows session. When the user logs off or the system shuts
// down or restarts, Windows sends every top-level window
// WM_QUERYENDSESSION and then WM_ENDSESSION, and a program that has
// windows gets no console event (CTRL_LOGOFF_EVENT and CTRL_SHUTDOWN_EVENT
// reach services only); once the windows have answered WM_ENDSESSION the
// system may end the process at any moment, the high-score table unsaved.
// Elsewhere a session's end closes the display (runtime/host/display.h) or
// sends SIGHUP or SIGTERM (runtime/host/quit.h).
#pragma once

// On Windows: a hidden top-level window of the program's own, on a thread
// of its own, takes those messages for the rest of the run. WM_ENDSESSION
// asks for the orderly end (quit_request), which the main thread takes at
// its next poll (the game's quit writes the table; the launcher ends as
// its QUIT does), and its answer is held until the process has ended or
// SESSION_END_HOLD_MS have passed, the few seconds the system gives a
// window before it offers to end the program. Nothing elsewhere.
constexpr int SESSION_END_HOLD_MS = 4500;
void session_end_watch();
