// Whether a window would be seen. With no display to reach (DISPLAY unset,
// as over a plain SSH session, and no Wayland) SDL falls back on a video
// driver that draws into memory only; a window there would run unseen and
// never end. Such a driver is used only when the user names it in
// SDL_VIDEODRIVER (the tests name "dummy").
#pragma once

// Call once SDL's video has started. True, after one line on stderr that
// begins with `part`, when SDL chose a driver without a screen that
// SDL_VIDEODRIVER did not name.
bool video_without_display(const char* part);
