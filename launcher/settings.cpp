#include "launcher/settings.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/host/host_file.h"

#ifdef _WIN32
#include <direct.h>
#endif

namespace {

constexpr const char* FILE_NAME = "vaktolbrin.ini";

void make_folder(const char* path) {
#ifdef _WIN32
    _mkdir(path);
#else
    mkdir(path, 0755);
#endif
}

bool opens(const char* path, const char* mode) {
    FILE* f = std::fopen(path, mode);
    if (f) std::fclose(f);
    return f != nullptr;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_trailing(char c) { return is_blank(c) || c == '\r' || c == '\n'; }

// The field of each number key.
struct NumberKey {
    const char* key;
    int32_t Config::*field;
};
constexpr NumberKey number_keys[] = {
    {"scale", &Config::scale},
    {"aspect_4_3", &Config::aspect_4_3},
    {"fullscreen", &Config::fullscreen},
    {"sfx_mode", &Config::sfx_mode},
    {"autofire", &Config::autofire},
    {"infinite_shields", &Config::infinite_shields},
    {"language", &Config::language},
    {"music_type", &Config::music_type},
    {"volume_master", &Config::volume_master},
    {"volume_music", &Config::volume_music},
    {"volume_sfx", &Config::volume_sfx},
    {"volume_voice", &Config::volume_voice},
};

void apply_line(Config* cfg, char* line) {
    char* eq = std::strchr(line, '=');
    if (!eq) return;
    *eq = 0;
    char* key = line;
    while (is_blank(*key)) ++key;
    for (size_t n = std::strlen(key); n > 1 && is_trailing(key[n - 1]);) key[--n] = 0;
    char* value = eq + 1;
    while (is_blank(*value)) ++value;
    for (size_t n = std::strlen(value); n > 0 && is_trailing(value[n - 1]);) value[--n] = 0;

    if (std::strcmp(key, "game_dir") == 0) {
        std::snprintf(cfg->game_dir, sizeof cfg->game_dir, "%s", value);
    } else if (std::strcmp(key, "exe_path") == 0) {
        std::snprintf(cfg->exe_path, sizeof cfg->exe_path, "%s", value);
    } else {
        for (const NumberKey& k : number_keys)
            if (std::strcmp(key, k.key) == 0) cfg->*k.field = std::atoi(value);
    }
}

}  // namespace

void config_defaults(Config* cfg) {
    std::memset(cfg, 0, sizeof *cfg);
    std::snprintf(cfg->game_dir, sizeof cfg->game_dir, "%s", "vak-tolbrin");
    std::snprintf(cfg->exe_path, sizeof cfg->exe_path, "%s", "work/VAK_EN_FINAL.EXE");
    cfg->scale = 3;
    cfg->aspect_4_3 = 1;
    cfg->autofire = 1;
    cfg->volume_master = cfg->volume_music = cfg->volume_sfx = cfg->volume_voice = 100;
}

void config_path(char* out, size_t size) {
    if (size == 0) return;
    const char* appdata = std::getenv("APPDATA");
    if (opens(FILE_NAME, "r") || opens(FILE_NAME, "a") || !appdata) {
        std::snprintf(out, size, "%s", FILE_NAME);
        return;
    }
    char folder[512];
    std::snprintf(folder, sizeof folder, "%s/VakTolbrin", appdata);
    make_folder(folder);
    std::snprintf(out, size, "%s/%s", folder, FILE_NAME);
}

int config_load(Config* cfg) {
    config_defaults(cfg);
    char path[512];
    config_path(path, sizeof path);
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    char line[512];
    while (std::fgets(line, sizeof line, f)) apply_line(cfg, line);
    std::fclose(f);
    return 0;
}

int config_save(const Config* cfg) {
    char path[512];
    config_path(path, sizeof path);
    HostFile file;
    if (!host_file_open(&file, path, "w")) return -1;
    std::fprintf(file.fp,
                 "# Vak Tolbrin Recomp Configuration\n\n"
                 "[game]\ngame_dir = %s\nexe_path = %s\nlanguage = %d\n\n"
                 "[video]\nscale = %d\naspect_4_3 = %d\nfullscreen = %d\n\n"
                 "[audio]\nsfx_mode = %d\nmusic_type = %d\nvolume_master = %d\nvolume_music = %d\n"
                 "volume_sfx = %d\nvolume_voice = %d\n\n"
                 "[input]\nautofire = %d\n\n"
                 "[cheats]\ninfinite_shields = %d\n",
                 cfg->game_dir, cfg->exe_path, cfg->language, cfg->scale, cfg->aspect_4_3, cfg->fullscreen,
                 cfg->sfx_mode, cfg->music_type, cfg->volume_master, cfg->volume_music, cfg->volume_sfx,
                 cfg->volume_voice, cfg->autofire, cfg->infinite_shields);
    return host_file_close(&file);
}
