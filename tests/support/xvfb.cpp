#include "support/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

Xvfb::Xvfb(const char* screen) {
    // On a busy machine a server now and then fails to come up (servers
    // starting side by side race for display numbers): try again.
    for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) {
        if (attempt > 0) stop();
        start(screen);
    }
}

void Xvfb::start(const char* screen) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // Xvfb writes the display number once it accepts connections; a server
    // that fails closes the pipe without a number.
    char buf[16] = {};
    ssize_t n = pid_ > 0 ? read(fds[0], buf, sizeof buf - 1) : -1;
    close(fds[0]);
    if (n <= 0) return;
    std::string display = ":";
    display += std::to_string(std::atoi(buf));
    // A server that has only just gone away on the same display number can
    // still answer on its old socket for a moment; wait until a client
    // really gets through to this one.
    const std::string probe = "timeout 5 xdpyinfo -display " + display + " >/dev/null 2>&1";
    for (int i = 0; i < 100; ++i) {
        if (std::system(probe.c_str()) == 0) {
            display_ = display;
            return;
        }
        usleep(50000);
    }
}

Xvfb::~Xvfb() { stop(); }

void Xvfb::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}
