/*
 * Starts weston in its constructor and holds the caller there until the socket exists, the process
 * has ended or the deadline has passed. The destructor ends and reaps what still runs; without a
 * process pid_ stays -1 and it does nothing.
 */
#include "support/weston.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "support/files.h"
#include "support/processes.h"
#include "support/waits.h"

Weston::Weston(const std::string& x_display, const std::string& runtime_dir) : runtime_dir_(runtime_dir) {
    // Wayland wants its runtime folder the user's alone.
    if (mkdir(runtime_dir_.c_str(), 0700) != 0) {
        failure_ = "cannot make " + runtime_dir_;
        return;
    }
    const std::string log = runtime_dir_ + "/weston.log";
    pid_ = spawn_process({"weston", "--no-config", "--backend=x11-backend.so", "--shell=kiosk-shell.so",
                          std::string("--socket=") + SOCKET, "--idle-time=0"},
                         runtime_dir_,
                         {{"DISPLAY", x_display}, {"XDG_RUNTIME_DIR", runtime_dir_}, {"WAYLAND_DISPLAY", ""}},
                         "/dev/null", log);
    const std::string socket = runtime_dir_ + "/" + SOCKET;
    struct stat st {};
    const bool listening = wait_until("weston to listen on " + socket, HANG_S, [&] {
        // Reaping a weston that ended early stops the wait at once; the second stat below tells
        // that case from success, and the destructor then finds no child to signal.
        return stat(socket.c_str(), &st) == 0 || waitpid(pid_, nullptr, WNOHANG) == pid_;
    });
    if (!listening || stat(socket.c_str(), &st) != 0) failure_ = "weston did not start: " + read_file(log);
}

Weston::~Weston() {
    // Only a compositor of ours not yet waited for is signalled.
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
        kill(pid_, SIGTERM);
        end_of(pid_, HANG_S, "weston");
    }
}
