// The settings of the ini file "vaktolbrin.ini".
#pragma once
#include <cstddef>
#include <cstdint>

struct Config {
    char game_dir[512];
    char exe_path[512];
    int32_t scale;
    int32_t aspect_4_3;
    int32_t fullscreen;
    int32_t sfx_mode;
    int32_t autofire;
    int32_t infinite_shields;
    int32_t language;
    int32_t music_type;
    int32_t volume_master;
    int32_t volume_music;
    int32_t volume_sfx;
    int32_t volume_voice;
};

void config_defaults(Config* cfg);
// Defaults, then the key = value lines of the settings file; 0, or -1 when
// no settings file could be opened.
int config_load(Config* cfg);
// Writes the whole file anew (through a temporary file renamed over the
// old one); 0, or -1 when it cannot be written.
int config_save(const Config* cfg);
// Where the settings file lives: "vaktolbrin.ini" in the current folder
// when it can be read or created there, else in the VakTolbrin folder of
// APPDATA when that is set.
void config_path(char* out, size_t size);
