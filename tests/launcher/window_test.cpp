// The launcher window under SDL's dummy video driver: events are queued
// before it runs and handled in its first pass.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "launcher/launcher.h"
#include "launcher/pickers.h"
#include "launcher_fixture.h"

namespace {

std::string picked;
int fake_folder_picker(const char*, char* buf, size_t size) {
    if (picked.empty()) return -1;
    std::snprintf(buf, size, "%s", picked.c_str());
    return 0;
}
int refuse(const char*, char*, size_t) {
    ADD_FAILURE() << "no picker expected";
    return -1;
}

SDL_Event key(SDL_Keycode sym) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    return e;
}
SDL_Event of_type(uint32_t type) {
    SDL_Event e{};
    e.type = type;
    return e;
}
SDL_Event motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}
SDL_Event left_click() {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    return e;
}

class LauncherWindow : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) << SDL_GetError();
        config_defaults(&cfg);
        launcher_folder_picker = fake_folder_picker;
        launcher_exe_picker = refuse;
        picked.clear();
        make_game_folder("ready");
    }
    void TearDown() override {
        launcher_folder_picker = pick_folder;
        launcher_exe_picker = pick_exe_file;
        SDL_Quit();
    }
    int run(std::initializer_list<SDL_Event> events) {
        for (SDL_Event e : events) EXPECT_EQ(1, SDL_PushEvent(&e)) << SDL_GetError();
        return launcher_run(&cfg);
    }
    InTempCwd cwd;
    Config cfg;
};

TEST_F(LauncherWindow, EscapeAndCloseQuitWithoutWriting) {
    std::snprintf(cfg.game_dir, sizeof cfg.game_dir, "ready");
    Config before = cfg;
    EXPECT_EQ(0, run({key(SDLK_ESCAPE)}));
    EXPECT_EQ(0, run({of_type(SDL_QUIT)}));
    EXPECT_FALSE(std::filesystem::exists("vaktolbrin.ini"));
    // Unused keys and other mouse buttons do nothing; of a START and a close
    // in the same pass the last one decides, and START has saved.
    SDL_Event right = left_click();
    right.button.button = SDL_BUTTON_RIGHT;
    EXPECT_EQ(0, run({key(SDLK_a), right, key(SDLK_RETURN), of_type(SDL_QUIT)}));
    EXPECT_EQ(0, std::memcmp(&before, &cfg, sizeof cfg));
    EXPECT_TRUE(std::filesystem::exists("vaktolbrin.ini"));
}

TEST_F(LauncherWindow, ReturnWithAReadyFolderStartsAndSaves) {
    std::snprintf(cfg.game_dir, sizeof cfg.game_dir, "ready");
    cfg.volume_music = 40;
    cfg.scale = 2;
    EXPECT_EQ(1, run({key(SDLK_RETURN)}));
    std::vector<std::string> lines = read_lines("vaktolbrin.ini");
    ASSERT_EQ(25u, lines.size());
    EXPECT_EQ("# Vak Tolbrin Recomp Configuration", lines[0]);
    EXPECT_EQ("game_dir = ready", lines[3]);
    EXPECT_EQ("exe_path = work/VAK_EN_FINAL.EXE", lines[4]);
    EXPECT_EQ("scale = 2", lines[8]);
    EXPECT_EQ("volume_music = 40", lines[16]);
    EXPECT_EQ("infinite_shields = 0", lines[24]);

    for (SDL_Keycode k : {SDLK_KP_ENTER, SDLK_SPACE}) EXPECT_EQ(1, run({key(k)})) << k;
}

TEST_F(LauncherWindow, ReturnWhileNotReadyBrowsesFirst) {
    std::snprintf(cfg.game_dir, sizeof cfg.game_dir, "missing");
    picked = "ready";
    // The first Return picks the folder, the repeated one starts.
    EXPECT_EQ(1, run({key(SDLK_RETURN), key(SDLK_RETURN)}));
    EXPECT_STREQ("ready", cfg.game_dir);
    EXPECT_EQ("game_dir = ready", read_lines("vaktolbrin.ini").at(3));

    // "b" browses as well; a click acts on the button under the pointer when
    // the pass began (none here), so it does not start.
    std::snprintf(cfg.game_dir, sizeof cfg.game_dir, "missing");
    EXPECT_EQ(0, run({key(SDLK_b), motion(395, 426), left_click(), key(SDLK_ESCAPE)}));
    EXPECT_STREQ("ready", cfg.game_dir);
}

// A click whose own position lies beside every button, pushed from a timer
// while the launcher runs: the first once the launcher has taken the
// pointer's motion, each next one once it has taken the click before, so
// that they come in passes after the motion's however late the launcher
// starts; after forty of them a close request ends a launcher that never
// reacts.
struct Clicker {
    uint8_t button;
    int pushed = 0;
};
Uint32 push_click(Uint32 interval, void* param) {
    Clicker* c = static_cast<Clicker*>(param);
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN) > 0) return interval;
    SDL_Event e = c->pushed++ < 40 ? left_click() : of_type(SDL_QUIT);
    e.button.button = c->button;
    SDL_PushEvent(&e);
    return interval;
}

TEST_F(LauncherWindow, ClickActsOnTheButtonUnderThePointer) {
    std::snprintf(cfg.game_dir, sizeof cfg.game_dir, "ready");
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_TIMER)) << SDL_GetError();
    struct Case {
        uint8_t button;
        int result;
    };
    // The timer thread may still hold a clicker just after its removal.
    static Clicker clicker;
    for (Case c : {Case{SDL_BUTTON_LEFT, 1}, Case{SDL_BUTTON_RIGHT, 0}}) {
        std::filesystem::remove("vaktolbrin.ini");
        clicker = Clicker{c.button};
        SDL_TimerID timer = SDL_AddTimer(10, push_click, &clicker);
        // The pointer rests on START from the first pass on.
        EXPECT_EQ(c.result, run({motion(395, 426)})) << int(c.button);
        SDL_RemoveTimer(timer);
        EXPECT_EQ(c.result == 1, std::filesystem::exists("vaktolbrin.ini")) << int(c.button);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
}

}  // namespace

namespace {

TEST(LauncherWindowSetup, NoVideoDriverGivesMinusOne) {
    InTempCwd cwd;
    Config cfg;
    config_defaults(&cfg);
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, launcher_run(&cfg));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0u, err.rfind("launcher: SDL_Init failed: ", 0)) << err;
    EXPECT_EQ('\n', err.back());
    EXPECT_FALSE(std::filesystem::exists("vaktolbrin.ini"));
    SDL_Quit();
}

}  // namespace
