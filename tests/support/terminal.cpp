/*
 * Makes a pty pair and lets a child adopt one end as its controlling terminal.
 */
#include "support/terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

Terminal new_terminal() {
    Terminal t;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return t;
    if (grantpt(master) != 0 || unlockpt(master) != 0 || !ptsname(master)) {
        close(master);
        return t;
    }
    t.path = ptsname(master);
    t.typed = master;
    return t;
}

int take_terminal(const std::string& path) {
    // Only a session leader can acquire a controlling terminal, and setsid fails for a process
    // group leader, so a process already leading its session skips it.
    if (getsid(0) != getpid() && setsid() < 0) return -1;
    const int own = open(path.c_str(), O_RDWR);
    if (own >= 0 && ioctl(own, TIOCSCTTY, 0) != 0) {
        close(own);
        return -1;
    }
    return own;
}

bool type_ctrl_c(const Terminal& terminal) { return write(terminal.typed, "\x03", 1) == 1; }
