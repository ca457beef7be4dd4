#include "runtime/host/window.h"

#include <SDL.h>

#include <cstdio>

#include "runtime/host/display.h"

namespace {

// What SDL's OpenGL renderers ask of a window before they draw into it: a
// window made for OpenGL, whose context has this profile and version.
// SDL's other renderers (software, Direct3D, Metal) take any window.
struct OpenGlRenderer {
    const char* name;
    int profile, major, minor;
};
constexpr OpenGlRenderer OPENGL_RENDERERS[] = {
    {"opengl", 0, 2, 1},
    {"opengles2", SDL_GL_CONTEXT_PROFILE_ES, 2, 0},
    {"opengles", SDL_GL_CONTEXT_PROFILE_ES, 1, 1},
};

// The index of SDL's render driver of that name (in any case), or -1.
int render_driver(const char* name) {
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) == 0 && SDL_strcasecmp(info.name, name) == 0) return i;
    }
    return -1;
}

// The renderer SDL itself would try first: the one its hint
// SDL_RENDER_DRIVER names, else the first of its drivers, in its order of
// preference, that is accelerated and offers what `flags` asks; -1 when
// none.
int preferred_driver(uint32_t flags) {
    const char* named = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    const int by_name = named ? render_driver(named) : -1;
    if (by_name >= 0) return by_name;
    flags |= SDL_RENDERER_ACCELERATED;
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) == 0 && (info.flags & flags) == flags) return i;
    }
    return -1;
}

// What the driver needs of its window, when it is an OpenGL one; null for
// the others.
const OpenGlRenderer* opengl_needs(int driver) {
    SDL_RendererInfo info;
    if (driver < 0 || SDL_GetRenderDriverInfo(driver, &info) != 0) return nullptr;
    for (const OpenGlRenderer& r : OPENGL_RENDERERS)
        if (SDL_strcasecmp(info.name, r.name) == 0) return &r;
    return nullptr;
}

SDL_Window* make_window(const WindowRequest& request, uint32_t flags) {
    return SDL_CreateWindow(request.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, request.width,
                            request.height, request.window_flags | flags);
}

// SDL's software renderer draws into the window's own framebuffer. SDL
// would otherwise back that framebuffer with a texture of an accelerated
// renderer, made on the window anew for OpenGL; one who sets
// SDL_FRAMEBUFFER_ACCELERATION still has it their way.
SDL_Renderer* software_renderer(SDL_Window* window, uint32_t flags) {
    const int software = render_driver("software");
    if (software < 0) return nullptr;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return SDL_CreateRenderer(window, software, flags);
}

}  // namespace

bool window_open(const WindowRequest& request, SDL_Window** window, SDL_Renderer** renderer) {
    *window = nullptr;
    *renderer = nullptr;
    int driver = preferred_driver(request.renderer_flags);
    const OpenGlRenderer* opengl = opengl_needs(driver);
    if (opengl) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, opengl->profile);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, opengl->major);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, opengl->minor);
    }
    SDL_Window* w = make_window(request, opengl ? SDL_WINDOW_OPENGL : 0);
    if (!w && opengl) {
        // No OpenGL on this display (SDL's dummy driver, an X server
        // without GLX): a plain window, for the software renderer.
        driver = -1;
        w = make_window(request, 0);
    }
    SDL_Renderer* r = nullptr;
    if (w) {
        SDL_RendererInfo info;
        const bool software =
            driver >= 0 && SDL_GetRenderDriverInfo(driver, &info) == 0 && SDL_strcasecmp(info.name, "software") == 0;
        if (driver >= 0 && !software) r = SDL_CreateRenderer(w, driver, request.renderer_flags);
        // The software renderer where it was asked for, or where no
        // accelerated one could be made on this window.
        if (!r) r = software_renderer(w, request.renderer_flags);
    }
    if (!r) {
        // A display that went away meanwhile has said so.
        if (!display_hung_up()) std::fprintf(stderr, "%s: cannot open a window: %s\n", request.part, SDL_GetError());
        window_close(w, nullptr, nullptr);
        return false;
    }
    display_watch_ready(w);
    *window = w;
    *renderer = r;
    return true;
}

void window_close(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture) {
    if (window && !display_hung_up()) {
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
    }
    display_watch_stop();
}
