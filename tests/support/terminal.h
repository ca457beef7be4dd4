// A terminal for a test to type into: a new pty, whose one end the test
// holds and whose other end a child takes as its controlling terminal,
// leading a session of its own with that terminal in the foreground. The
// terminal's line discipline then signals the child as a player's terminal
// signals the program (Ctrl+C typed: SIGINT from the kernel, a signal
// that names no sender).
#pragma once
#include <string>

struct Terminal {
    int typed = -1;    // what is written here is typed at the terminal; -1: none made
    std::string path;  // the end that the child takes
};
// A new pty (no controlling terminal of the caller's changes).
Terminal new_terminal();
// In a child: the session it leads (a new one, unless it leads one
// already) given the terminal at `path` as its controlling terminal, with
// this process's group in the foreground. The descriptor of
// the terminal, or -1 when it could not be taken.
int take_terminal(const std::string& path);
// Ctrl+C typed at the terminal; false when it could not be written.
bool type_ctrl_c(const Terminal& terminal);
