// Whether a window would be seen, and a display that goes away under it.
//
// With no display to reach (DISPLAY unset, as over a plain SSH session, and
// no Wayland) SDL falls back on a video driver that draws into memory only;
// a window there would run unseen and never end. Such a driver is used only
// when the user names it in SDL_VIDEODRIVER (the tests name "dummy").
//
// A display can also end under a running program: at logout on desktops
// that do not signal the user's processes, when an `ssh -X` connection
// drops, when the X server or the compositor crashes. Xlib's own answer is
// a line of its own and exit(1), from inside whatever call found the
// connection broken; SDL's Wayland back-end sends a quit event. The watch
// below makes it an orderly end instead: one line "PART: the display went
// away; quitting" on stderr, and the end asked for (quit_request), which
// the game takes as its own quit (the high-score table saved) and the
// launcher as its QUIT. From then on nothing touches the display again: a
// broken Xlib connection that is used on fails again at every request that
// fills its buffer, and then crashes. So every SDL call that reaches the
// display (pumping events, presenting, destroying the window) is made only
// after display_hung_up() has found the connection open; when the display
// goes in the middle of such a call, Xlib's errors on it are taken as the
// display going away, the call returns and no other follows.
//
// While a window is being made (SDL's video starting, the window, its
// renderer) the run has loaded nothing that an end could save, and the
// libraries that make it do not all survive a connection that breaks
// under them (Mesa's GLX faults on an answer that never came; SDL's
// Wayland back-end waits for ever for a new window's first event): a
// display that goes away then ends the process at once, after the line,
// with status 0, as an end asked for before anything was loaded does. The
// watch holds connections of its own to the display servers meanwhile, so
// that it sees them end from before SDL starts to reach them.
#pragma once

struct SDL_Window;

// Call once SDL's video has started. True, after one line on stderr that
// begins with `part`, when SDL chose a driver without a screen that
// SDL_VIDEODRIVER did not name.
bool video_without_display(const char* part);

// Call before SDL's video starts: a window is being made, and the lines of
// the watch begin with `part` ("launcher", "video").
void display_watch_start(const char* part);
// Call once `window` can be drawn in (its renderer made): its connection is
// watched from here on, and a display that goes away asks for the orderly
// end.
void display_watch_ready(SDL_Window* window);
// Call before the window is destroyed, or when it could not be made:
// nothing is watched any more.
void display_watch_stop();

// Whether the display went away; once true, for the rest of the run.
bool display_gone();
// Looks at the watched window's connection without reading from it; a
// display that has closed its end has gone away (the line, the end asked
// for). Whether the display is gone.
bool display_hung_up();

// Back to the start of a run: nothing watched, nothing gone.
void display_watch_reset();
