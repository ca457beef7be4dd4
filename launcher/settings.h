// The settings of the ini file "vaktolbrin.ini".
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/dos/dos.h"

// The longest game folder or executable path the program can use.
constexpr size_t CONFIG_PATH_MAX = DOS_GAME_DIR_MAX;

struct Config {
    // A name from the file that is longer than CONFIG_PATH_MAX cannot be
    // held whole: the record keeps its first CONFIG_PATH_MAX + 1
    // characters, one more than any usable name, and that marks it as too
    // long (config_name_too_long). The start-up refuses such a name with a
    // line, and a save writes nothing rather than a cut name, so the file
    // keeps it whole until a usable one replaces it.
    char game_dir[CONFIG_PATH_MAX + 2];
    char exe_path[CONFIG_PATH_MAX + 2];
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

// The twelve number keys with their fields, in the file's order, grouped
// by the section that holds them (the first, "game", also holds the two
// names, which come before its number). A load reads each with atoi; a
// save writes each with %d, after a blank line and the section's line at
// the first key of each later section.
struct ConfigNumberKey {
    const char* key;
    const char* section;
    int32_t Config::*field;
};
inline constexpr ConfigNumberKey CONFIG_NUMBER_KEYS[] = {
    {"language", "game", &Config::language},
    {"scale", "video", &Config::scale},
    {"aspect_4_3", "video", &Config::aspect_4_3},
    {"fullscreen", "video", &Config::fullscreen},
    {"sfx_mode", "audio", &Config::sfx_mode},
    {"music_type", "audio", &Config::music_type},
    {"volume_master", "audio", &Config::volume_master},
    {"volume_music", "audio", &Config::volume_music},
    {"volume_sfx", "audio", &Config::volume_sfx},
    {"volume_voice", "audio", &Config::volume_voice},
    {"autofire", "input", &Config::autofire},
    {"infinite_shields", "cheats", &Config::infinite_shields},
};

// The game folder that the program falls back to, where neither --game
// nor the settings file names one: the folder that the environment
// variable VAK_DEFAULT_GAME names when it is set and not empty (as
// ./play.sh sets it to its demo folder), else DEFAULT_GAME_DIR. The name
// is taken as it is, whatever its length; the start refuses one longer
// than the program holds.
const char* config_default_game_dir();
// The defaults, the game folder from config_default_game_dir.
void config_defaults(Config* cfg);
// Defaults, then the key = value lines of the settings file, each read
// whole whatever its length; a value between double quotes is the text
// between them. 0, or -1 when no settings file could be opened (something
// that is not a regular file in its place counts as none, and is never
// waited on). A symbolic link in its place that another user may have put
// there is not followed (see HostLinks): it is told in one line on stderr,
// and neither this load nor the saves after it go through it.
int config_load(Config* cfg);
// Writes the whole file anew (through a temporary file renamed over the
// old one), a name that begins or ends with a blank or a double quote
// between double quotes, so that the next load reads back what was saved;
// 0, or -1 when it cannot be written. Nothing is written while a name is
// too long to be written whole or holds a line break, nor over something
// that is not a regular file (a FIFO, a device). Why a save wrote nothing
// is told in one line on stderr, each reason once after a load.
int config_save(const Config* cfg);
// Where the settings file lives: "vaktolbrin.ini" in the current folder
// when it can be read or created there, or when something that is not a
// regular file, or a link that is not followed, is in its place; else in
// the VakTolbrin folder of APPDATA when that is set.
void config_path(char* out, size_t size);
// Whether a game_dir or exe_path of the record is longer than the program
// can use.
bool config_name_too_long(const char* name);
