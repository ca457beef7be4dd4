// The scripted recording of the launcher: a drawn cursor glides between
// keyframes and presses buttons; every frame goes to a PPM file.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher.h"
#include "launcher/screen.h"
#include "runtime/host/capture.h"

namespace {

// One stop of the scripted cursor: the frame at which it arrives, where it is then, and the button
// it presses on arrival (BTN_NONE for a plain move or a rest).
struct RecordKeyframe {
    int32_t frame, x, y, button;
};

constexpr int RECORD_FRAMES = 360;
constexpr int RECORD_KEYFRAMES = 17;
// Frames must ascend, since each neighbouring pair is one glide. The last entry lies at frame 360,
// one past the last recorded frame (359): it only gives the final glide an end, and a button there
// would never be applied.
constexpr RecordKeyframe keyframes[RECORD_KEYFRAMES] = {
    {0, 320, 260, BTN_NONE},
    {36, 410, 144, BTN_BROWSE},
    {68, 410, 144, BTN_NONE},
    {92, 165, 196, BTN_MUSIC_OPL3},
    {112, 215, 220, BTN_SFX_HYBRID},
    {132, 162, 243, BTN_MASTER_UP},
    {152, 442, 243, BTN_MUSIC_UP},
    {164, 442, 243, BTN_MUSIC_UP},
    {182, 162, 267, BTN_SFX_UP},
    {200, 442, 267, BTN_VOICE_UP},
    {222, 275, 324, BTN_SCALE_4},
    {242, 485, 324, BTN_ASPECT_4_3},
    {262, 230, 350, BTN_AUTOFIRE},
    {282, 380, 376, BTN_INFINITE_SHIELDS},
    {305, 190, 376, BTN_NORMAL_SHIELDS},
    {335, 395, 426, BTN_START},
    {360, 395, 426, BTN_NONE},
};

// The recording's "+": ten more while the volume is at most 90.
void volume_step(int32_t* v) {
    // 80 becomes 90 and 90 becomes 100, while 91 to 99 stay as they are; launcher_volume_up would
    // take those to 100.
    if (*v <= 90) *v += 10;
}

// What the button of a keyframe does in the recording; most only show the
// press.
void apply(int32_t button, Config* cfg, AssetStatus* st, const char* game_dir) {
    // The music, effects, aspect and autofire buttons of the script need no case, because
    // launcher_record starts with those settings already chosen. START falls to the default too,
    // so pressing it does not end the recording.
    switch (button) {
    case BTN_BROWSE:
        std::snprintf(cfg->game_dir, sizeof cfg->game_dir, "%s", game_dir ? game_dir : config_default_game_dir());
        assets_check(cfg->game_dir, st);
        break;
    case BTN_MASTER_UP: volume_step(&cfg->volume_master); break;
    case BTN_MUSIC_UP: volume_step(&cfg->volume_music); break;
    case BTN_SFX_UP: volume_step(&cfg->volume_sfx); break;
    case BTN_VOICE_UP: volume_step(&cfg->volume_voice); break;
    case BTN_SCALE_4: cfg->scale = 4; break;
    case BTN_INFINITE_SHIELDS: cfg->infinite_shields = 1; break;
    case BTN_NORMAL_SHIELDS: cfg->infinite_shields = 0; break;
    default: break;
    }
}

}  // namespace

int launcher_record(const char* out_dir, const char* game_dir) {
    uint32_t* pic = static_cast<uint32_t*>(std::calloc(size_t(LAUNCHER_W) * LAUNCHER_H, sizeof(uint32_t)));
    if (!pic) return -1;

    LauncherStar stars[LAUNCHER_STARS];
    // The fixed seed comes before the stars are set up, so that any rand() used there gives the
    // same sequence on each run.
    std::srand(1992);
    launcher_init_stars(stars);

    Config cfg;
    config_defaults(&cfg);
    cfg.game_dir[0] = '\0';
    cfg.exe_path[0] = '\0';
    cfg.scale = 3;
    cfg.aspect_4_3 = 1;
    cfg.autofire = 1;
    cfg.infinite_shields = 0;
    cfg.music_type = 0;
    cfg.sfx_mode = 0;
    // Chosen to suit the script: one press takes master, effects and voice from 90 to 100, and two
    // presses take music from 80 to 100.
    cfg.volume_master = 90;
    cfg.volume_music = 80;
    cfg.volume_sfx = 90;
    cfg.volume_voice = 90;
    AssetStatus st;
    // With all flags zero, the panel shows each file as missing until the BROWSE keyframe at frame
    // 36 runs the real check.
    std::memset(&st, 0, sizeof st);
    std::snprintf(st.status, sizeof st.status, "ACTION REQUIRED: Select 1992 Vak Tolbrin DOS Folder");
    int blink = 0;
    bool failed = false;

    LauncherButton buttons[LAUNCHER_BUTTONS];
    for (int j = 0; j < RECORD_FRAMES; ++j) {
        // Finds the first glide that holds frame j. A frame shared by two glides goes to the
        // earlier one: frame 36 ends glide 0 and frame 37 is in glide 1. Hence j equals b.frame
        // once per keyframe, and its button is applied once.
        int k = 0;
        while (k < RECORD_KEYFRAMES - 2 && !(keyframes[k].frame <= j && j <= keyframes[k + 1].frame)) ++k;
        const RecordKeyframe& a = keyframes[k];
        const RecordKeyframe& b = keyframes[k + 1];
        double span = b.frame - a.frame;
        double t = span < 1 ? 1.0 : (j - a.frame) / span;
        // Eases in and out: at frame 9 of the first glide t is 0.25 and e is 0.15625, which puts
        // the cursor at x 334, y 241 instead of a quarter of the way.
        double e = (3 - 2 * t) * t * t;
        int x = int((b.x - a.x) * e + a.x);
        int y = int((b.y - a.y) * e + a.y);

        // Applied before the buttons are built and the screen is drawn, so the frame of the press
        // already shows its effect.
        if (j == b.frame && b.button != BTN_NONE) apply(b.button, &cfg, &st, game_dir);
        bool pressed = false;
        // A press shows for six frames, 36 to 41 for BROWSE. All keyframes are searched because
        // the cursor is on the next glide by then.
        for (const RecordKeyframe& kf : keyframes)
            if (kf.button != BTN_NONE && j >= kf.frame && j <= kf.frame + 5) pressed = true;

        launcher_build_buttons(st, buttons);
        LauncherView view{&cfg, &st, buttons, launcher_hit(buttons, x, y), &blink, 30, stars};
        launcher_draw_screen(pic, view);
        launcher_draw_cursor(pic, x, y, pressed);
        // A recording that failed writes no more frames.
        if (!capture_frame(out_dir, unsigned(j), pic, LAUNCHER_W, LAUNCHER_H)) {
            failed = true;
            break;
        }
    }
    std::free(pic);
    return failed ? CAPTURE_FAILED_STATUS : 0;
}
