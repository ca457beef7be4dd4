// A window made together with the renderer that draws into it, for the
// game and the launcher alike. SDL's OpenGL renderers draw only into a
// window made for OpenGL, with the context version they ask for: given
// another, they destroy it and make it anew, and a desktop sees the window
// appear, vanish and appear again. So the renderer is chosen first (the
// one SDL_RENDER_DRIVER names, else SDL's first accelerated one, in SDL's
// own order) and the window is made once, for it. Where that renderer
// cannot be made (no OpenGL on the display, a driver that fails), SDL's
// software renderer draws into the window instead, through the window's
// own framebuffer.
#pragma once
#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

struct WindowRequest {
    const char* part;  // begins the line of a failure: "video", "launcher"
    const char* title;
    int width = 0, height = 0;
    uint32_t window_flags = 0;    // SDL_WINDOW_RESIZABLE, SDL_WINDOW_FULLSCREEN_DESKTOP
    uint32_t renderer_flags = 0;  // SDL_RENDERER_PRESENTVSYNC, or 0
};

// Call once SDL's video has started (with display_watch_start before it).
// True with the window, centred, and its renderer, the display watched
// (display_watch_ready); false with neither, after the line "PART:
// cannot open a window: " and SDL's reason on stderr, or when the display
// went away meanwhile (display_gone, which has said so).
bool window_open(const WindowRequest& request, SDL_Window** window, SDL_Renderer** renderer);

// The window's end, however far window_open and what followed it came
// (any of the three may be null; `texture` is one of `renderer`'s): all
// destroyed, unless the display went away (display_hung_up), whose window
// is left as it is, as nothing may reach that display again (the system
// takes it with the process); then nothing is watched any more
// (display_watch_stop).
void window_close(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture);
