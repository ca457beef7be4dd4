#include "launcher/launcher.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/pickers.h"
#include "launcher/screen.h"
#include "runtime/host/display.h"
#include "runtime/host/quit.h"
#include "runtime/host/window.h"

int (*launcher_folder_picker)(const char*, char*, size_t) = pick_folder;
int (*launcher_exe_picker)(const char*, char*, size_t) = pick_exe_file;

namespace {

// What the window owns, closed however set-up ended (window_close).
struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    uint32_t* picture = nullptr;
    ~Window() {
        std::free(picture);
        window_close(window, renderer, texture);
    }
    // The end of a set-up that failed: -1, or 0 (as QUIT) when the display
    // went away meanwhile, which has said so.
    static int failed() { return display_hung_up() ? 0 : -1; }
};

// Leaves after this pass, saving nothing.
void quit(LauncherSession* s) {
    s->result = 0;
    s->running = false;
}

void handle_event(LauncherSession* s, const SDL_Event& e, int* px, int* py, int32_t hovered) {
    switch (e.type) {
    case SDL_QUIT:
        // Also how SDL's Wayland back-end tells that its connection failed,
        // which display_gone tells apart (and says).
        display_gone();
        quit(s);
        break;
    case SDL_MOUSEMOTION:
        *px = e.motion.x;
        *py = e.motion.y;
        break;
    case SDL_MOUSEBUTTONDOWN:
        // The button under the pointer when the pass began.
        if (e.button.button == SDL_BUTTON_LEFT && hovered != BTN_NONE) launcher_press(s, hovered);
        break;
    case SDL_KEYDOWN:
        switch (e.key.keysym.sym) {
        case SDLK_ESCAPE: quit(s); break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_SPACE: launcher_press(s, BTN_START); break;
        case SDLK_b: launcher_browse_folder(s, false); break;
        default: break;
        }
        break;
    default: break;
    }
}

}  // namespace

int launcher_run(Config* cfg) {
    Window w;
    display_watch_start("launcher");
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "launcher: SDL_Init failed: %s\n", SDL_GetError());
        return -1;
    }
    if (video_without_display("launcher")) return -1;
    const WindowRequest request{"launcher",
                                "Vak Tolbrin (1992) - Mission Control & Recomp Launcher",
                                1280,
                                960,
                                SDL_WINDOW_RESIZABLE,
                                SDL_RENDERER_PRESENTVSYNC};
    if (!window_open(request, &w.window, &w.renderer)) return Window::failed();
    SDL_RenderSetLogicalSize(w.renderer, LAUNCHER_W, LAUNCHER_H);
    w.texture =
        SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, LAUNCHER_W, LAUNCHER_H);
    if (!w.texture) return Window::failed();
    w.picture = static_cast<uint32_t*>(std::calloc(size_t(LAUNCHER_W) * LAUNCHER_H, sizeof(uint32_t)));
    if (!w.picture) return Window::failed();

    LauncherStar stars[LAUNCHER_STARS];
    launcher_init_stars(stars);
    LauncherSession s{cfg, {}, true, 0, launcher_folder_picker, launcher_exe_picker};
    launcher_initial_check(&s);

    int px = 0, py = 0, blink = 0;
    LauncherButton buttons[LAUNCHER_BUTTONS];
    while (s.running) {
        launcher_build_buttons(s.st, buttons);
        int32_t hovered = launcher_hit(buttons, px, py);
        SDL_Event e;
        // SIGINT, SIGTERM and SIGHUP (caught from the program's start), and
        // the display going away (display_hung_up asks for the end), end
        // the launcher as its QUIT does, also when they come while a picker
        // is open (it is closed); no event is handled after them, and a
        // display that went away is not drawn on.
        display_hung_up();
        while (!quit_requested() && SDL_PollEvent(&e)) handle_event(&s, e, &px, &py, hovered);
        if (quit_requested()) quit(&s);
        if (display_gone()) break;

        LauncherView view{cfg, &s.st, buttons, hovered, &blink, 40, stars};
        launcher_draw_screen(w.picture, view);
        SDL_UpdateTexture(w.texture, nullptr, w.picture, LAUNCHER_W * int(sizeof(uint32_t)));
        SDL_RenderClear(w.renderer);
        SDL_RenderCopy(w.renderer, w.texture, nullptr, nullptr);
        SDL_RenderPresent(w.renderer);
        SDL_Delay(16);
    }
    return s.result;
}
