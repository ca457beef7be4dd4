/*
 * Lays out, draws and operates the launcher's screen. An asset check fills an AssetStatus, from
 * which the button table gets its labels; the same table then serves both drawing and hit testing,
 * so it must be rebuilt when the status changes. A press goes through launcher_press, which
 * changes the settings, may run a picker and a new check, and saves. Drawing is not read-only:
 * each picture moves the stars and, once the required files are there, advances the START button's
 * blink counter, so one call stands for one step of animation.
 */
#include "launcher/screen.h"

#include <cstdio>
#include <cstring>

#include "runtime/host/quit.h"

namespace {

constexpr int W = LAUNCHER_W;
constexpr int H = LAUNCHER_H;

// src into dst, cut to fit (every path here has been found to fit).
void copy_text(char* dst, size_t size, const char* src) {
    // size must be at least 1, as size - 1 would wrap at 0. A longer text loses its end, but dst
    // is terminated either way.
    const size_t n = strnlen(src, size - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Saves the settings, unless an end has been asked for (SIGINT, SIGTERM,
// SIGHUP): the launcher then ends as its QUIT does, saving nothing, even
// when the signal came while a picker or a click was being handled.
void save(const Config* cfg) {
    if (!quit_requested()) config_save(cfg);
}

// The characters of the folder line after "Folder: " that fit on the
// panel. A status line runs on under the buttons beside it, which hide
// it; one that would come out past them is cut to end before them.
constexpr size_t FOLDER_CHARS = 64, STATUS_CHARS_UNDER_BUTTONS = 72, STATUS_CHARS = 38;

// text cut to at most `max` characters (below 80) by "..." in its middle,
// where a long path has the least to tell.
void shorten(const char* text, size_t max, char out[80]) {
    // Lengths are counted in bytes, not in displayed characters.
    const size_t n = std::strlen(text);
    if (n <= max) {
        std::snprintf(out, 80, "%s", text);
        return;
    }
    // The start gets about twice the room of the end: for max 64, 41 characters, the dots and the
    // last 20; for max 38, 24 and 11. max must be at least 3, or the unsigned subtraction wraps.
    const size_t tail = (max - 3) / 3, head = max - 3 - tail;
    std::snprintf(out, 80, "%.*s...%s", int(head), text, text + n - tail);
}

// One of the three framed sections with its title.
void draw_section(uint32_t* pic, int top, int height, const char* title) {
    draw_panel(pic, W, H, 20, top, 600, height, 0xFF0077AA, 0xEE081428);
    draw_text(pic, W, H, 30, top + 4, title, 0xFF00FFFF, 0);
}

// A fixed caption and its position, for the caption tables in launcher_draw_screen.
struct Label {
    const char* text;
    int x, y;
};

void draw_state(uint32_t* pic, int x, int y, int32_t ok) {
    draw_text(pic, W, H, x, y, ok ? "[OK]" : "[--]", ok ? 0xFF00FF66 : 0xFFFF4444, 0);
}

// Takes its text from the caller because the music folder is worded differently from the ROM
// files. A missing optional file is greyed, not given the colour draw_state uses for a missing
// game file.
void draw_optional(uint32_t* pic, int x, int y, const char* text, int32_t found) {
    draw_text(pic, W, H, x, y, text, found ? 0xFF00FF66 : 0xFF667788, 0);
}

void draw_volume_bar(uint32_t* pic, int x, int y, int32_t v) {
    draw_panel(pic, W, H, x, y, 85, 10, 0xFF006699, 0xFF051020);
    // The 85 pixel frame leaves 81 inside its 2 pixel margins: 100 fills all 81, 90 fills 72, and
    // 1 rounds down to 0 and draws nothing.
    int width = v * 81 / 100;
    if (width > 0) fill_rect(pic, W, H, x + 2, y + 2, width, 6, 0xFF00FFCC);
}

}  // namespace

// Positions are fixed; only the labels of the three optional music buttons and of START depend on
// st. A button whose files are missing stays in the table and can still be hit: launcher_press
// decides what it does.
void launcher_build_buttons(const AssetStatus& st, LauncherButton out[LAUNCHER_BUTTONS]) {
    // Rectangles are x, y, width, height and do not overlap, so the order does not affect hit
    // testing. An entry left out would compile as a zeroed button.
    const LauncherButton table[LAUNCHER_BUTTONS] = {
        {345, 134, 130, 20, "BROWSE FOLDER", BTN_BROWSE},
        {485, 134, 125, 20, "SELECT FILE...", BTN_SELECT_FILE},
        {120, 186, 95, 20, "NUKED-OPL3", BTN_MUSIC_OPL3},
        {220, 186, 125, 20, st.music_dir ? "ARRANGED BGM" : "ARRANGED [--]", BTN_MUSIC_ARRANGED},
        {350, 186, 115, 20, st.mt32_dat ? "ROLAND MT-32" : "MT-32 [--]", BTN_MUSIC_MT32},
        {470, 186, 115, 20, st.sc55_dat ? "ROLAND SC-55" : "SC-55 [--]", BTN_MUSIC_SC55},
        {120, 210, 190, 20, "HYBRID (OPL3 + SPK)", BTN_SFX_HYBRID},
        {318, 210, 120, 20, "PC-SPEAKER", BTN_SFX_SPEAKER},
        {445, 210, 100, 20, "ADLIB FM", BTN_SFX_ADLIB},
        {90, 234, 24, 18, "-", BTN_MASTER_DOWN},
        {150, 234, 24, 18, "+", BTN_MASTER_UP},
        {370, 234, 24, 18, "-", BTN_MUSIC_DOWN},
        {430, 234, 24, 18, "+", BTN_MUSIC_UP},
        {90, 258, 24, 18, "-", BTN_SFX_DOWN},
        {150, 258, 24, 18, "+", BTN_SFX_UP},
        {370, 258, 24, 18, "-", BTN_VOICE_DOWN},
        {430, 258, 24, 18, "+", BTN_VOICE_UP},
        {120, 314, 40, 20, "1x", BTN_SCALE_1},
        {165, 314, 40, 20, "2x", BTN_SCALE_2},
        {210, 314, 40, 20, "3x", BTN_SCALE_3},
        {255, 314, 40, 20, "4x", BTN_SCALE_4},
        {300, 314, 65, 20, "FULL", BTN_FULLSCREEN},
        {440, 314, 90, 20, "4:3 CRT", BTN_ASPECT_4_3},
        {535, 314, 75, 20, "16:10", BTN_ASPECT_16_10},
        {120, 340, 225, 20, "RAPID AUTOFIRE (HOLD D/CTRL)", BTN_AUTOFIRE},
        {355, 340, 130, 20, "ORIGINAL FIRE", BTN_ORIGINAL_FIRE},
        {120, 366, 145, 20, "NORMAL SHIELDS", BTN_NORMAL_SHIELDS},
        {275, 366, 215, 20, "INFINITE SHIELDS (CHEAT)", BTN_INFINITE_SHIELDS},
        {20, 408, 140, 36, "QUIT (ESC)", BTN_QUIT},
        {175, 408, 445, 36, st.all_required ? ">>> START MISSION (ENTER) <<<" : "[ DOS ASSETS REQUIRED ]", BTN_START},
    };
    // The size is taken from table because out, as a parameter, is only a pointer.
    std::memcpy(out, table, sizeof table);
}

int32_t launcher_hit(const LauncherButton buttons[LAUNCHER_BUTTONS], int px, int py) {
    for (int i = 0; i < LAUNCHER_BUTTONS; ++i) {
        const LauncherButton& b = buttons[i];
        // The right and bottom edges are outside: the 1x button, at x 120 and 40 wide, takes 120
        // to 159, and the gap from 160 to 164 hits nothing.
        if (px >= b.x && px < b.x + b.w && py >= b.y && py < b.y + b.h) return b.id;
    }
    return BTN_NONE;
}

// Tells whether a button is drawn as the current choice. For START it also advances the blink
// counter, so an extra call per picture would speed up the blinking.
bool launcher_button_selected(const LauncherView& v, int32_t id) {
    const Config& c = *v.cfg;
    switch (id) {
    case BTN_MUSIC_OPL3:
    case BTN_MUSIC_ARRANGED:
    case BTN_MUSIC_MT32:
    // launcher_press stores this same difference, so the music ids must stay consecutive and in
    // the order of the music_type values. The effects and scale ids follow the same rule.
    case BTN_MUSIC_SC55: return c.music_type == id - BTN_MUSIC_OPL3;
    case BTN_SFX_HYBRID:
    case BTN_SFX_SPEAKER:
    case BTN_SFX_ADLIB: return c.sfx_mode == id - BTN_SFX_HYBRID;
    case BTN_SCALE_1:
    case BTN_SCALE_2:
    case BTN_SCALE_3:
    // Scale starts at 1, hence the + 1. In full screen no scale button is lit, though the scale is
    // kept.
    case BTN_SCALE_4: return c.fullscreen == 0 && c.scale == id - BTN_SCALE_1 + 1;
    case BTN_FULLSCREEN: return c.fullscreen != 0;
    case BTN_ASPECT_4_3: return c.aspect_4_3 != 0;
    case BTN_ASPECT_16_10: return c.aspect_4_3 == 0;
    case BTN_AUTOFIRE: return c.autofire != 0;
    case BTN_ORIGINAL_FIRE: return c.autofire == 0;
    case BTN_NORMAL_SHIELDS: return c.infinite_shields == 0;
    case BTN_INFINITE_SHIELDS: return c.infinite_shields != 0;
    case BTN_START:
        // START blinks only when the game can be started. The counter runs from 0 to blink_period
        // - 1 and the button is lit in the first half: with a period of 30, for 15 pictures out of
        // 30. The period must not be 0, as it is a divisor.
        if (v.st->all_required != 1) return false;
        *v.blink = (*v.blink + 1) % v.blink_period;
        return *v.blink < v.blink_period / 2;
    default: return false;
    }
}

// Paints from back to front: background, stars, frame, sections with their texts, then the
// buttons. pic must hold LAUNCHER_W by LAUNCHER_H pixels.
void launcher_draw_screen(uint32_t* pic, const LauncherView& v) {
    const Config& c = *v.cfg;
    const AssetStatus& st = *v.st;

    // Covers the whole picture, as the same buffer is drawn again for each frame.
    fill_rect(pic, W, H, 0, 0, W, H, 0xFF060B18);
    launcher_move_stars(v.stars);
    launcher_draw_stars(pic, v.stars);
    draw_panel(pic, W, H, 8, 6, 624, 468, 0xFF0088CC, 0x00000000);
    draw_text_large(pic, W, H, 40, 12, "VAK TOLBRIN : MISSION CONTROL", 0xFFFFCC00, 0xFF332200);

    draw_section(pic, 62, 98, "1992 DOS GAME ASSETS CONFIGURATION");
    // The 8 is the length of "Folder: "; the terminator is already counted in shown.
    char shown[80], line[8 + sizeof shown];
    shorten(c.game_dir[0] ? c.game_dir : "[ NOT CONFIGURED - ACTION REQUIRED ]", FOLDER_CHARS, shown);
    std::snprintf(line, sizeof line, "Folder: %s", shown);
    draw_text(pic, W, H, 30, 82, line, c.game_dir[0] ? 0xFFFFFFFF : 0xFFFFAA33, 0);

    struct FileState {
        const char* label;
        int label_x, state_x;
        int32_t ok;
    };
    const FileState files[] = {
        {"VAK.DAT:", 30, 95, st.vak_dat},   {"ADLIB:", 135, 185, st.adlib_dat},    {"VOICE:", 225, 275, st.voice_dat},
        {"STAGE:", 315, 365, st.stage_dat}, {"SPRITE:", 405, 465, st.vsprite_pat}, {"EXE:", 505, 545, st.exe},
    };
    for (const FileState& f : files) {
        draw_text(pic, W, H, f.label_x, 98, f.label, 0xFF88AACC, 0);
        draw_state(pic, f.state_x, 98, f.ok);
    }
    const Label optional_labels[] = {{"MT-32:", 30, 116}, {"SC-55:", 135, 116}, {"ARRANGED CD TRACKS:", 240, 116}};
    for (const Label& l : optional_labels) draw_text(pic, W, H, l.x, l.y, l.text, 0xFF88AACC, 0);
    draw_optional(pic, 80, 116, st.mt32_dat ? "[OK]" : "[--]", st.mt32_dat);
    draw_optional(pic, 185, 116, st.sc55_dat ? "[OK]" : "[--]", st.sc55_dat);
    draw_optional(pic, 405, 116, st.music_dir ? "[AVAILABLE]" : "[NO FILES]", st.music_dir);
    // A status of up to 72 characters is drawn whole, its end hidden by the buttons. A longer one
    // is cut to 38, so the cut text stops before them.
    shorten(st.status, std::strlen(st.status) > STATUS_CHARS_UNDER_BUTTONS ? STATUS_CHARS : STATUS_CHARS_UNDER_BUTTONS,
            shown);
    draw_text(pic, W, H, 30, 136, shown, st.all_required ? 0xFF55FF55 : 0xFFFFCC00, 0);

    draw_section(pic, 166, 122, "AUDIO SYNTHESIS & SOUNDTRACK MIXER");
    const Label audio_labels[] = {{"Music Synth:", 30, 188}, {"SFX Engine:", 30, 212}, {"Master:", 30, 236},
                                  {"Music:", 310, 236},      {"SFX:", 30, 260},        {"Voice:", 310, 260}};
    for (const Label& l : audio_labels) draw_text(pic, W, H, l.x, l.y, l.text, 0xFFCCCCCC, 0);
    struct Volume {
        int32_t value;
        int text_x, text_y, bar_x, bar_y;
    };
    const Volume volumes[] = {{c.volume_master, 116, 235, 180, 238},
                              {c.volume_music, 396, 235, 460, 238},
                              {c.volume_sfx, 116, 259, 180, 262},
                              {c.volume_voice, 396, 259, 460, 262}};
    for (const Volume& vol : volumes) {
        char text[16];
        // Padded to three digits so that the percent sign stays in place between 5, 50 and 100.
        std::snprintf(text, sizeof text, "%3d%%", int(vol.value));
        draw_text(pic, W, H, vol.text_x, vol.text_y, text, 0xFFFFFFFF, 0);
    }
    for (const Volume& vol : volumes) draw_volume_bar(pic, vol.bar_x, vol.bar_y, vol.value);

    draw_section(pic, 294, 102, "MISSION & SYSTEM PARAMETERS");
    const Label system_labels[] = {
        {"Scale:", 30, 316}, {"Aspect:", 380, 316}, {"Weapon:", 30, 342}, {"Shields:", 30, 368}};
    for (const Label& l : system_labels) draw_text(pic, W, H, l.x, l.y, l.text, 0xFFCCCCCC, 0);

    // Drawn after the texts so that the buttons cover the end of a long status line. This loop
    // asks for each button's state once, which gives START one blink step per picture.
    for (int i = 0; i < LAUNCHER_BUTTONS; ++i) {
        const LauncherButton& b = v.buttons[i];
        draw_button(pic, W, H, b.x, b.y, b.w, b.h, b.label, b.id == v.hovered, launcher_button_selected(v, b.id));
    }
    draw_text(pic, W, H, 110, 456, "Use Mouse or Enter/Space to select * B: Browse * Esc: Quit", 0xFF6688AA, 0);
}

// Both steps stop at the ends of the range: 7 goes down to 0 and 93 goes up to 100.
int32_t launcher_volume_down(int32_t v) { return v < 10 ? 0 : v - 10; }
int32_t launcher_volume_up(int32_t v) { return v > 90 ? 100 : v + 10; }

// Fills the session's status for the first picture, from the game folder and, failing that, from
// the remembered executable. Settings are neither changed nor saved here.
void launcher_initial_check(LauncherSession* s) {
    const int game = assets_check(s->cfg->game_dir, &s->st);
    if (s->st.all_required || !s->cfg->exe_path[0] || game == ASSETS_REFUSED) return;
    // The executable's folder, when there is something at that path;
    // otherwise the panel goes on showing what the game folder lacks (a
    // game folder refused stays marked: START would play that folder).
    AssetStatus exe_check;
    // Checked into a separate status, so that a result of -1 leaves the game folder's findings in
    // s->st.
    if (assets_check(s->cfg->exe_path, &exe_check) != -1) s->st = exe_check;
}

// Asks for the game folder, checks it and saves it, even when files are missing there; the status
// then shows which. A cancelled picker changes nothing. with_exe also takes over the executable
// found in the folder: BROWSE wants that, START does not.
void launcher_browse_folder(LauncherSession* s, bool with_exe) {
    char buf[CONFIG_PATH_MAX + 1] = "";  // the longest path the program can use
    if (s->pick_folder("Select Vak Tolbrin DOS Game Folder", buf, sizeof buf) != 0) return;
    copy_text(s->cfg->game_dir, sizeof s->cfg->game_dir, buf);
    // Must come after the copy and before exe_path is read, which is only meaningful for the
    // folder just checked. When no executable was found, the earlier exe_path is kept.
    assets_check(s->cfg->game_dir, &s->st);
    if (with_exe && s->st.exe == 1 && s->st.exe_path[0])
        copy_text(s->cfg->exe_path, sizeof s->cfg->exe_path, s->st.exe_path);
    save(s->cfg);
}

namespace {

// The reverse of launcher_browse_folder: the user picks the executable and the game folder follows
// from it. If the check yields no folder, the earlier game_dir stays.
void browse_exe(LauncherSession* s) {
    char buf[CONFIG_PATH_MAX + 1] = "";
    if (s->pick_exe("Select VAK.EXE or Game Executable", buf, sizeof buf) != 0) return;
    copy_text(s->cfg->exe_path, sizeof s->cfg->exe_path, buf);
    assets_check(s->cfg->exe_path, &s->st);
    if (s->st.folder[0]) copy_text(s->cfg->game_dir, sizeof s->cfg->game_dir, s->st.folder);
    save(s->cfg);
}

}  // namespace

// Carries out one press. Cases that break have changed a setting and share the save at the end;
// cases that return have saved for themselves or have nothing to save. Clearing running ends the
// session, with result 1 for start and 0 for quit.
void launcher_press(LauncherSession* s, int32_t id) {
    Config& c = *s->cfg;
    switch (id) {
    case BTN_BROWSE: launcher_browse_folder(s, true); return;
    case BTN_SELECT_FILE: browse_exe(s); return;
    case BTN_QUIT:
        s->result = 0;
        s->running = false;
        return;
    case BTN_START:
        // A folder longer than the program holds is not for the picker to
        // mend: the start names it as too long and fails.
        if (s->st.all_required == 1 || config_name_too_long(c.game_dir)) {
            save(&c);
            s->result = 1;
            s->running = false;
        } else {
            // With files missing, START opens the folder picker instead. The session goes on even
            // if the chosen folder is complete, so START has to be pressed again.
            launcher_browse_folder(s, false);
        }
        return;
    case BTN_MUSIC_ARRANGED:
    case BTN_MUSIC_MT32:
    case BTN_MUSIC_SC55: {
        // These three need files of their own; a press without them is ignored, leaving the
        // present music choice and saving nothing. NUKED-OPL3 has no such condition.
        int32_t available = id == BTN_MUSIC_ARRANGED ? s->st.music_dir
                            : id == BTN_MUSIC_MT32   ? s->st.mt32_dat
                                                     : s->st.sc55_dat;
        if (available != 1) return;
        c.music_type = id - BTN_MUSIC_OPL3;
        break;
    }
    case BTN_MUSIC_OPL3: c.music_type = 0; break;
    case BTN_SFX_HYBRID:
    case BTN_SFX_SPEAKER:
    case BTN_SFX_ADLIB: c.sfx_mode = id - BTN_SFX_HYBRID; break;
    case BTN_MASTER_DOWN: c.volume_master = launcher_volume_down(c.volume_master); break;
    case BTN_MASTER_UP: c.volume_master = launcher_volume_up(c.volume_master); break;
    case BTN_MUSIC_DOWN: c.volume_music = launcher_volume_down(c.volume_music); break;
    case BTN_MUSIC_UP: c.volume_music = launcher_volume_up(c.volume_music); break;
    case BTN_SFX_DOWN: c.volume_sfx = launcher_volume_down(c.volume_sfx); break;
    case BTN_SFX_UP: c.volume_sfx = launcher_volume_up(c.volume_sfx); break;
    case BTN_VOICE_DOWN: c.volume_voice = launcher_volume_down(c.volume_voice); break;
    case BTN_VOICE_UP: c.volume_voice = launcher_volume_up(c.volume_voice); break;
    case BTN_SCALE_1:
    case BTN_SCALE_2:
    case BTN_SCALE_3:
    case BTN_SCALE_4:
        c.scale = id - BTN_SCALE_1 + 1;
        // Choosing a scale also leaves full screen, while FULL keeps the scale untouched, so that
        // a later return to a window still has one.
        c.fullscreen = 0;
        break;
    case BTN_FULLSCREEN: c.fullscreen = 1; break;
    case BTN_ASPECT_4_3: c.aspect_4_3 = 1; break;
    case BTN_ASPECT_16_10: c.aspect_4_3 = 0; break;
    case BTN_AUTOFIRE: c.autofire = 1; break;
    case BTN_ORIGINAL_FIRE: c.autofire = 0; break;
    case BTN_NORMAL_SHIELDS: c.infinite_shields = 0; break;
    case BTN_INFINITE_SHIELDS: c.infinite_shields = 1; break;
    // Returns rather than breaks, so a click on empty space does not write the settings.
    default: return;  // beside every button
    }
    // Saved at each press, even one that chose the value already set, so the settings are kept if
    // the user then quits, which saves nothing itself.
    save(&c);
}
