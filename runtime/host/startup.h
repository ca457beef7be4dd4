// The host's part of a run: the DOS program booted (runtime/host/boot.h),
// the devices, the call of its main, and the shutdown with its report and
// status.
#pragma once
#include <cstdint>

#include "runtime/audio/audio.h"
#include "runtime/host/options.h"
#include "runtime/host/poll.h"
#include "runtime/host/run_request.h"

// The devices and the sound settings as the host reaches them. A null
// entry is a piece that is not connected: it is skipped.
struct HostServices {
    void (*arranged_set_folders)(const char* const* folders, int count);
    void (*arranged_enable)(int on);
    void (*set_master_volume)(int v);
    void (*set_music_volume)(int v);
    void (*set_sfx_volume)(int v);
    void (*set_voice_volume)(int v);
    int (*video_init)(const HostOptions& options);
    int (*audio_init)(int rate, bool open_device);
    void (*bios_setup)();
    HostStats (*host_stats)();
    AudioStats (*audio_stats)();
    void (*video_shutdown)();
    void (*audio_close)();
    void (*arranged_shutdown)();
};

// Starts the devices of the booted program as host_options ask, in this
// order: the call trace when a path is given, the picture (which also
// starts the clock, reads the scripts and the poll's log switches, and
// opens a headless run's WAV), the sound and the BIOS. A trace or WAV that
// does not open is a failed capture; a sound device that does not open is
// reported in a windowed run, which goes on silently. 0, or -1 when the
// picture cannot start (its line is on stderr). The program's start, the
// fuzz machine and the poll benchmark start their devices here.
int devices_start(const char* trace_path, const HostServices& services);

// Runs the DOS program as asked, on the machine that machine_start has
// made (with the program's routines and hooks registered); gives the
// process status. An end asked for (a signal) while the devices start is a
// plain stop: the DOS program does not run.
int host_main(const RunRequest& request, const HostServices& services);
