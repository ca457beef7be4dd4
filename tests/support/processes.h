// How a test starts a child process and ends it at its deadline. Every
// child that a test or its support starts comes from start_child: the child
// leads a session and a process group of its own, and a child still running at its
// deadline is ended with that whole group (SIGKILL), so that nothing it
// started (a shell's commands, a dialog of the launcher's, a tool's
// helpers) outlives the test. The waits on its end are those of waits.h.
//
// What tests call builds on it: spawn_process, run_process, run_command
// and command_status here, run_game, run_shell, exec_game and
// wait_for_game (e2e.h), run_scenario (scenario.h), run_as (users.h) and
// the X server of xvfb.h. A test whose child needs something of its own (a
// pipe to read, a limit, a user, a terminal) sets it up in the body that
// start_child runs in the child, and runs a program there with
// exec_program.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/waits.h"

// Variables of a process's environment; an empty value removes one.
using Variables = std::vector<std::pair<std::string, std::string>>;
// Sets the variables of `env` in this process, in order.
void set_variables(const Variables& env);

// A forked child, the leader of a session and a process group of its own,
// that runs `body` and exits (_exit) with what it returns, 0 to 255,
// unless body execs or exits itself; -1 when the fork failed. Only the
// calling thread goes into the child: in a process that has others, body
// makes system calls and execs. Being its session's leader, the child may
// take a terminal of its own (take_terminal, terminal.h).
pid_t start_child(const std::function<int()>& body);

// How a child process ended, as a shell tells it: its exit status, or 128
// plus the signal that ended it; -1 while it still runs after `seconds`
// (it is left running).
int status_within(pid_t pid, double seconds);

// Whether a child process has ended. It is not reaped: until it is, its
// number (and its process group's) cannot be given to another process.
bool has_ended(pid_t pid);

// Waits for a child process to end, its status as waitpid gives it into
// `status`; one that still runs after `seconds` is ended with its process
// group (end_now), with a failure "waited S s for WHAT to end; killed it",
// and false is returned.
bool reaped(pid_t pid, double seconds, const std::string& what, int* status);
// As reaped, and what the child's process group still holds once the
// child has ended (what a shell ended by its time limit had started) is
// ended too: for a child of start_child's, whose group is its own.
bool reaped_with_group(pid_t pid, double seconds, const std::string& what, int* status);

// How a child process ended (as status_within tells it); one that still
// runs after `seconds` is ended as `reaped` ends it, and -1 is returned.
int end_of(pid_t pid, double seconds, const std::string& what);

// Ends a child process and its process group at once (SIGKILL) and reaps
// it: the end of a child that a test is done with (a holder of a mount).
void end_now(pid_t pid);

// Sends `sig` to process `pid` from a process of its own, which has ended
// when this returns: the signal's information names that process as its
// sender, as it names another program that signals the one under test.
void signal_from_another_process(pid_t pid, int sig);

// In a child of start_child's: runs `argv` (found on PATH) in folder `cwd`,
// with the variables of `env` set, once `streams` has put the child's
// standard descriptors in place (false: it could not). Returns only what
// the child then exits with: 126 when the folder or the descriptors could
// not be set, 127 when the program could not be run.
int exec_program(const std::vector<std::string>& argv, const std::string& cwd, const Variables& env,
                 const std::function<bool()>& streams);

// A child process that runs `argv` as exec_program does, its stdout and
// stderr into the files `out` and `err`.
pid_t spawn_process(const std::vector<std::string>& argv, const std::string& cwd, const Variables& env = {},
                    const std::string& out = "/dev/null", const std::string& err = "/dev/null");

// `argv` run as spawn_process runs it, to its end: its status as end_of tells it
// (the deadline `seconds`, the failure naming the command).
int run_process(const std::vector<std::string>& argv, const std::string& cwd, const Variables& env = {},
                const std::string& out = "/dev/null", double seconds = HANG_S);

// Runs a shell command (sh -c, a child of start_child's) and returns what
// it printed on stdout. A command that still runs after `seconds` is
// killed with all it started, after a failure that names it.
std::string run_command(const std::string& command, double seconds = 300);
// Runs a shell command as run_command does, its stdout left as it is; its
// exit status (0 when it worked; 128 plus a signal that ended it; -1 when
// it could not run or still ran after `seconds`).
int command_status(const std::string& command, double seconds = 300);
