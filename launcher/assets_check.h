// The check of a game folder: which of the DOS game's files it holds, which
// executable to load, and a status line for the launcher.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/settings.h"

// A path the check holds: any the settings hold, with a file name joined.
constexpr size_t ASSET_PATH_CHARS = CONFIG_PATH_MAX + 64;

struct AssetStatus {
    char folder[ASSET_PATH_CHARS];    // the game folder the check settled on
    char exe_path[ASSET_PATH_CHARS];  // the DOS executable chosen; empty when none was found
    int32_t vak_dat;
    int32_t adlib_dat;
    int32_t voice_dat;
    int32_t stage_dat;
    int32_t vsprite_pat;
    int32_t exe;  // 1 once the executable search has run
    int32_t mt32_dat;
    int32_t sc55_dat;
    int32_t music_dir;  // an arranged-music folder holds a probe track
    int32_t all_required;
    char status[ASSET_PATH_CHARS + 32];
};

// 1 when something exists at the path and it is not a folder.
int file_exists(const char* path);
// Looks name up in folder in any case, as the game opens its files; on
// success writes the matching path into out (when given, cut to out_size)
// and returns 1.
int asset_find(const char* folder, const char* name, char* out, size_t out_size);
// path: a folder, or any file inside it. 0 when everything required is there,
// 1 when a required data file is missing, -1 when there is no record, the
// path is empty, longer than the program holds or nothing exists at it,
// ASSETS_REFUSED when the game would not open that folder: the way to it
// holds a symbolic link that another user may have put there, or it cannot
// be opened at all (every file is marked missing, and the status says why:
// "Cannot open folder: File name too long"). Only looks;
// changes nothing on disk.
constexpr int ASSETS_REFUSED = -2;
int assets_check(const char* path, AssetStatus* st);
