// The program's command line: the host's run options and the choices of
// the game folder, the executable, the command tail and the launcher.
#pragma once
#include "runtime/host/options.h"

struct CommandLine {
    HostOptions options;
    const char* game = nullptr;
    const char* exe = nullptr;
    const char* args = nullptr;
    const char* record_launcher = nullptr;
    const char* trace = nullptr;
    int scale = 0;
    bool no_launcher = false;
};

// Fills line; false for an unrecognised argument, which is named on
// stderr. An option without its value, or with a number out of its range,
// ends the process with status 2.
bool parse_command_line(int argc, char** argv, CommandLine& line);
// The usage text on stderr, with the program's name.
void print_usage(const char* program);
