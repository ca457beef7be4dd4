// The run options: the program's start fills them from the command line
// and, after the launcher, from the settings, as part of the run request.
#pragma once
#include <cstdint>

struct HostOptions {
    int32_t headless = 0;
    double seconds = 0;
    const char* wav_path = nullptr;
    const char* shots_spec = nullptr;
    const char* record_frames_dir = nullptr;
    double record_fps = 0;
    const char* keys_spec = nullptr;
    int32_t scale = 3;
    int32_t fullscreen = 0;
    int32_t aspect_4_3 = 1;
    int32_t autofire = 0;
    int32_t verbose = 0;
};

// The options of this run (host_main takes them from the run request
// before anything starts).
extern HostOptions host_options;
