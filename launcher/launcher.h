// The launcher window and its scripted recording.
#pragma once
#include "launcher/settings.h"

// 1 when the user starts the game, 0 when they quit (also by SIGINT,
// SIGTERM or SIGHUP, once the program's signal handlers are in:
// quit_requested), -1 when the window cannot be shown (the window system
// does not start, there is no display, the window cannot be made), after
// a line on stderr.
int launcher_run(Config* cfg);
// Records the launcher's scripted frames into out_dir; 0 when done, -1 when
// the frame buffer cannot be allocated, CAPTURE_FAILED_STATUS when frames
// could not be written (reported once on stderr).
int launcher_record(const char* out_dir, const char* game_dir);
