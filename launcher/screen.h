// The launcher's screen: its thirty buttons, what a click on each does, and
// the drawing pass that the window and the recorder share.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/assets_check.h"
#include "launcher/draw.h"
#include "launcher/settings.h"

constexpr int LAUNCHER_BUTTONS = 30;

enum LauncherButtonId : int32_t {
    BTN_NONE = 0,
    BTN_BROWSE = 1,
    BTN_SELECT_FILE = 2,
    BTN_MUSIC_OPL3 = 3,
    BTN_MUSIC_ARRANGED = 4,
    BTN_MUSIC_MT32 = 5,
    BTN_MUSIC_SC55 = 6,
    BTN_MASTER_DOWN = 7,
    BTN_MASTER_UP = 8,
    BTN_MUSIC_DOWN = 9,
    BTN_MUSIC_UP = 10,
    BTN_SFX_DOWN = 11,
    BTN_SFX_UP = 12,
    BTN_VOICE_DOWN = 13,
    BTN_VOICE_UP = 14,
    BTN_SFX_HYBRID = 15,
    BTN_SFX_SPEAKER = 16,
    BTN_SFX_ADLIB = 17,
    BTN_SCALE_1 = 18,
    BTN_SCALE_2 = 19,
    BTN_SCALE_3 = 20,
    BTN_SCALE_4 = 21,
    BTN_FULLSCREEN = 22,
    BTN_ASPECT_4_3 = 23,
    BTN_ASPECT_16_10 = 24,
    BTN_AUTOFIRE = 25,
    BTN_ORIGINAL_FIRE = 26,
    BTN_NORMAL_SHIELDS = 27,
    BTN_INFINITE_SHIELDS = 28,
    BTN_START = 29,
    BTN_QUIT = 30,
};

struct LauncherButton {
    int32_t x, y, w, h;
    const char* label;
    int32_t id;
};

// The buttons in hit-test and drawing order, labels following the check.
void launcher_build_buttons(const AssetStatus& st, LauncherButton out[LAUNCHER_BUTTONS]);
// The id of the first button containing (px, py), or 0.
int32_t launcher_hit(const LauncherButton buttons[LAUNCHER_BUTTONS], int px, int py);

// What the drawing pass shows. The blink counter of START moves only while
// the check says ready; START is lit while the counter is below half the
// period.
struct LauncherView {
    const Config* cfg;
    const AssetStatus* st;
    const LauncherButton* buttons;
    int32_t hovered;
    int* blink;
    int blink_period;
    LauncherStar* stars;
};
// Whether a button shows selected; START moves the blink counter.
bool launcher_button_selected(const LauncherView& v, int32_t id);
// Redraws the whole 640 x 480 picture (and moves the stars by one step).
void launcher_draw_screen(uint32_t* pic, const LauncherView& v);

// The file and folder pickers: 0 with a full path in the buffer, or -1 when
// cancelled or failed.
using LauncherPicker = int (*)(const char* title, char* buf, size_t size);

// The launcher's state between passes, and what clicks and keys do to it.
struct LauncherSession {
    Config* cfg;
    AssetStatus st;
    bool running = true;
    int result = 0;
    LauncherPicker pick_folder;
    LauncherPicker pick_exe;
};
// The check made before the first pass: game_dir, then exe_path when
// game_dir is not ready and something exists at exe_path.
void launcher_initial_check(LauncherSession* s);
// A left click on the button with this id (0: beside every button).
void launcher_press(LauncherSession* s, int32_t id);
// The folder picker; with_exe also takes the executable the check found.
void launcher_browse_folder(LauncherSession* s, bool with_exe);
// One volume step, as the "-" and "+" buttons make it.
int32_t launcher_volume_down(int32_t v);
int32_t launcher_volume_up(int32_t v);
