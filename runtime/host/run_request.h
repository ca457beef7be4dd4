// What a run was asked to do, settled before the host starts it: the run
// options, the DOS program's folder, executable, name and command tail,
// the trace, the arranged music and the volumes.
#pragma once
#include "runtime/host/options.h"

struct RunRequest {
    HostOptions options;
    const char* game_dir = ".";        // the DOS program's current folder
    const char* exe_path = "";         // loaded when it is the program; else the built-in image runs
    const char* argv0 = "";            // the DOS program's argv[0]
    const char* tail = "";             // the DOS command tail
    const char* trace_path = nullptr;  // the far calls' trace, when asked for
    // The folders searched for arranged tracks, in order, and whether
    // tracks replace the songs.
    const char* const* music_folders = nullptr;
    int music_folder_count = 0;
    bool arranged_music = false;
    int volume_master = 100, volume_music = 100, volume_sfx = 100, volume_voice = 100;
};
