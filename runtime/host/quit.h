// An orderly end asked for from outside the game: the window closed, or on
// Linux SIGINT, SIGTERM and SIGHUP (a closed terminal), on Windows the
// console's Ctrl+C, Ctrl+Break and close events. The request is taken at
// the next host poll, on the main thread, where the game is ended through
// its own quit routine as if the player had answered the quit prompt with
// Y: the PC state is restored and the high-score table the player sees is
// written. On Linux one stop is one request, however it is signalled: a
// quit signal sent by the same process as the first (the sender that the
// signal's information names, as kill and sigqueue give it: systemd's
// SIGTERM and then SIGHUP, GNU timeout's signal to the program and then to
// its own process group, a shell's two kills) is that same request,
// whatever its number and whenever it comes, and so is any quit signal
// that comes within a quarter of a second of the first request (the
// window closed too; the terminal's own signals name no sender: when a
// terminal closes, its shell and then the kernel each send SIGHUP, a few
// milliseconds apart). A later signal from another sender (a second
// Ctrl+C, a kill from another process), or on Windows a second console
// event, is a second request and ends the process at once; a file being
// replaced at that moment is left whole, old until its rename and new
// after it (on Windows, where the second event cannot interrupt the save,
// the save is finished first), with no temporary file beside it. Before
// the game starts, the launcher window takes the request at its next pass
// and ends as its QUIT does.
#pragma once
#include <cstdint>

#include "runtime/cpu/cpu.h"

// Any quit signal that comes within this many milliseconds of the first
// request is that same request, whoever sent it. A closed terminal's two
// SIGHUPs come a few milliseconds apart (at most 12 ms in 130 closes on a
// machine loaded to five times its cores and more); a person's second
// Ctrl+C comes later than this.
constexpr int QUIT_SIGNAL_GRACE_MS = 250;

// Asks for the orderly end (safe from a signal handler).
void quit_request();
// Whether an end has been asked for and not yet taken.
bool quit_requested();

// Catches the signals or console events above for the rest of the run,
// unblocking the signals when the process was started with them blocked,
// ignores the signals of failed writes (ignore_write_signals) and puts
// SIGCHLD at its default action (take_child_signal_default). A
// signal that the process was started with ignored (SIGHUP under nohup,
// SIGINT in a script's background job) is left ignored. The
// handler resumes the system calls it interrupts (SA_RESTART; what that
// does for the captures: write_whole in capture.cpp). The
// start-up calls it first of all; SDL, started later, installs no
// handlers of its own over these (it only takes signals left at their
// default action).
void quit_signals_install();
// Ignores SIGPIPE and SIGXFSZ, which quit_signals_install does: a write to
// a pipe whose reader went away fails with EPIPE, and one past the
// file-size limit (RLIMIT_FSIZE) with EFBIG, each on its writer's own
// failure path, instead of ending the process. An ignored signal stays
// ignored across exec: a program this one starts must be given the
// default action back.
void ignore_write_signals();
// Puts SIGCHLD at its default action, which quit_signals_install does. The
// program waits for its own children (a picker's dialog, the Ogg probe of
// arranged music) and takes their status; a process started with SIGCHLD
// ignored (the disposition is inherited across exec, and some supervisors
// leave it so) would have them reaped by the kernel as they end, their
// status lost. A SIGCHLD blocked in the inherited mask changes nothing for
// those waits, and stays blocked.
void take_child_signal_default();

// Called by the host poll: ends the run when an end was asked for. Before
// the game's start-up has loaded its high-score table (there is nothing to
// save yet) the host simply stops with status 0; afterwards `game_quit`
// runs the game's quit routine, which does not return.
void quit_take(CpuState* cpu);
extern void (*game_quit)(CpuState* cpu);  // null: a plain stop
extern bool (*game_quit_ready)();         // null: never ready

// Back to the start of a run: nothing asked for.
void quit_reset();
