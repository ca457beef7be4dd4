// The program's start: the command line, the settings file and the
// launcher settle what the run is to do, which the host then runs.
#pragma once
#include "launcher/settings.h"
#include "runtime/host/startup.h"

// The pieces the start reaches besides the host's. A null entry is a piece
// that is not connected: it is skipped (a missing launcher lets the run go
// on as with "--no-launcher", a missing recorder gives -1).
struct StartServices {
    void (*quit_signals_install)();  // first of all: signals end the run through the quit machinery
    int (*launcher_run)(Config* cfg);
    int (*launcher_record)(const char* out_dir, const char* game_dir);
    HostServices host;
};

// Runs the whole program; gives the process status.
int start_program(int argc, char** argv, const StartServices& services);
