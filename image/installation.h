// The DOS program as a player installs and starts it: the game folder and
// executable taken when none is named, the names the executable goes by,
// the folders that hold arranged tracks, and the name and command tails
// the program is started with.
#pragma once

// The game folder and the executable when neither the command line nor the
// settings name one (the executable is the work copy of the first name
// below).
inline constexpr const char* DEFAULT_GAME_DIR = "vak-tolbrin";
inline constexpr const char* DEFAULT_EXE_PATH = "work/VAK_EN_FINAL.EXE";

// Where working copies of the executable are kept, below the folder the
// program is started from.
inline constexpr const char* WORK_FOLDER = "work";

// The names of the DOS program's executable, the most wanted first. Each
// is looked for in the game folder and, where `work_copy` says so, as
// WORK_FOLDER/NAME. The start-up takes only the `start_up` names and tries
// all of them in the game folder before any work copy; the launcher's
// check knows every name and tries a name's work copy right after it.
struct ExecutableName {
    const char* name;
    bool work_copy;
    bool start_up;
};
inline constexpr ExecutableName EXECUTABLE_NAMES[] = {
    {"VAK_EN_FINAL.EXE", true, true},
    {"VAK_EN.EXE", false, true},
    {"VAK_UNP2.EXE", true, false},
    {"VAK.EXE", false, false},
};

// The folders that hold arranged tracks, searched in this order: the one
// inside the game folder, then folders below the one the program is
// started from. The player searches those marked `played`; the launcher's
// check also looks where a macOS application bundle keeps them.
struct MusicFolder {
    const char* path;
    bool in_game_folder;
    bool played;
};
inline constexpr MusicFolder MUSIC_FOLDERS[] = {
    {"enhanced_music", true, true},
    {"enhanced_music", false, true},
    {"vak-tolbrin/enhanced_music", false, true},
    {"VakTolbrin.app/Contents/Resources/enhanced_music", false, false},
    {"../Resources/enhanced_music", false, false},
};

// The DOS program's argv[0]: the place it was installed on the PC.
inline constexpr const char* DOS_ARGV0 = "C:\\VAK\\VAK.EXE";

// Command tails: the music device's letter (a the AdLib, i the PC speaker,
// m the MT-32, s the SC-55), then v, which switches the voice clips on.
inline constexpr const char* TAIL_ADLIB = " a v";
inline constexpr const char* TAIL_SPEAKER = " i v";
inline constexpr const char* TAIL_MT32 = " m v";
inline constexpr const char* TAIL_SC55 = " s v";
