#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "support/processes.h"

namespace {

// What Xvfb printed, from the start of its log file.
std::string read_log(int fd) {
    std::string text;
    char buf[512];
    ssize_t n = 0;
    for (off_t at = 0; (n = pread(fd, buf, sizeof buf, at)) > 0; at += n) text.append(buf, size_t(n));
    return text;
}

}  // namespace

Xvfb::Xvfb(const char* screen) { start(screen); }

void Xvfb::start(const char* screen) {
    // Xvfb's messages go to a file of its own (unlinked at once), read back
    // only when it does not start: a server that tries display numbers
    // already taken prints a line for each, which is no failure.
    char log_name[] = "/tmp/vak-xvfb-XXXXXX";
    const int log = mkostemp(log_name, O_CLOEXEC);
    if (log < 0) {
        failure_ = "no log file for Xvfb";
        return;
    }
    unlink(log_name);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        close(log);
        failure_ = "no pipe for Xvfb";
        return;
    }
    pid_ = start_child([&] {
        // The write end is the only descriptor Xvfb keeps besides 0 to 2.
        const int write_end = dup(fds[1]);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, 1);
        dup2(log, 2);
        std::string fd = std::to_string(write_end);
        // -nolisten unix: the abstract socket only (clients try it first),
        // nothing under /tmp/.X11-unix for a stopping server to unlink
        // after another one has taken the same number.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-nolisten",
               "unix", "-noreset", static_cast<char*>(nullptr));
        return 127;
    });
    if (pid_ < 0) {
        failure_ = "fork failed: " + std::string(std::strerror(errno));
        close(fds[0]);
        close(fds[1]);
        close(log);
        return;
    }
    close(fds[1]);
    // Xvfb writes the number and then a newline, in two writes, once it
    // accepts connections; the pipe stays open until both are read, or a
    // server would die writing its newline into a closed pipe (and leave its
    // number to the next server that starts). A server that fails closes
    // the pipe without a number.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(HANG_S);
    bool late = false;
    while (line.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&p, 1, int(left.count())) : 0;
        late = ready == 0;
        if (ready <= 0) break;
        char buf[16];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, size_t(n));
    }
    close(fds[0]);
    if (line.find('\n') != std::string::npos && waitpid(pid_, nullptr, WNOHANG) == 0) {
        display_ = std::string(":").append(std::to_string(std::atoi(line.c_str())));
    } else {
        stop();
        failure_ = late ? "waited " + std::to_string(int(HANG_S)) + " s for Xvfb to take a display number: "
                        : "Xvfb did not start: ";
        failure_ += read_log(log);
    }
    close(log);
}

Xvfb::~Xvfb() { stop(); }

void Xvfb::stop() {
    // Only a server of ours that has not been waited for yet is signalled:
    // its process id cannot belong to anything else. SIGTERM first, not the
    // group's SIGKILL of processes.h: a server ended so removes its lock file
    // and its socket in /tmp, which SIGKILL would leave behind.
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
        kill(pid_, SIGTERM);
        end_of(pid_, HANG_S, display_.empty() ? "Xvfb" : "Xvfb on " + display_);
    }
    pid_ = -1;
}
