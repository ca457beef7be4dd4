#include "runtime/host/display.h"

#include <SDL.h>

#include <cstdio>

namespace {

// SDL's drivers that show nothing on a screen.
constexpr const char* SCREENLESS_DRIVERS[] = {"offscreen", "dummy", "evdev"};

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
