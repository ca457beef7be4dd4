// The host's start-up: the command line, the settings and the launcher, the
// DOS image, the devices, the DOS program's argument block and stack, the
// call of its main, and the shutdown.
#pragma once
#include <cstdint>

#include "launcher/settings.h"
#include "runtime/audio/audio.h"
#include "runtime/host/options.h"
#include "runtime/host/poll.h"

// The devices, the launcher and the sound settings as the start-up reaches
// them. A null entry is a piece that is not connected: it is skipped (a
// missing launcher lets the run go on as with "--no-launcher").
struct HostServices {
    int (*launcher_run)(Config* cfg);
    int (*launcher_record)(const char* out_dir, const char* game_dir);
    void (*set_infinite_shields)(int on);
    void (*arranged_set_dir)(const char* dir);
    void (*arranged_enable)(int on);
    void (*set_master_volume)(int v);
    void (*set_music_volume)(int v);
    void (*set_sfx_volume)(int v);
    void (*set_voice_volume)(int v);
    int (*video_init)(const HostOptions& options);
    int (*audio_init)(int rate, bool open_device);
    void (*bios_setup)();
    void (*quit_signals_install)();  // first of all: signals end the run through the quit machinery
    HostStats (*host_stats)();
    AudioStats (*audio_stats)();
    void (*video_shutdown)();
    void (*audio_close)();
    void (*arranged_shutdown)();
};

// Runs the whole program on the machine that machine_start has just made
// (with the program's routines and hooks registered); gives the process
// status.
int host_main(int argc, char** argv, const HostServices& services);

// The DOS program's argument block: argv and envp as far pointers into a
// 512-byte block from the DOS arena.
struct ArgBlock {
    int argc;
    uint16_t argv_seg, argv_off;
    uint16_t envp_seg, envp_off;
};
constexpr int ARGV_MAX_TOKENS = 13;
constexpr const char* DOS_ARGV0 = "C:\\VAK\\VAK.EXE";
ArgBlock build_argv(const char* tail);
