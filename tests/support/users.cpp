/*
 * Runs a function under another user's identity in a forked child, so the test process keeps its
 * own, and hands the result back as the exit status.
 */
#include "support/users.h"

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "support/processes.h"

User test_user() { return {geteuid(), getegid()}; }

User a_player() { return geteuid() == 0 ? OTHER_USER : test_user(); }

bool become(User who) {
    if (geteuid() == who.uid && getegid() == who.gid) return true;
    // Groups go first, while the process still has the privilege to change them; after setuid to
    // an ordinary user, setgid would fail.
    return setgroups(0, nullptr) == 0 && setgid(who.gid) == 0 && setuid(who.uid) == 0 && geteuid() == who.uid &&
           getegid() == who.gid;
}

int run_as(User who, const std::function<int()>& act) {
    const pid_t pid = start_child([&] {
        // Death by a signal cannot be mistaken for a value that act returned.
        if (!become(who)) raise(SIGKILL);
        return act();
    });
    int status = 0;
    if (!reaped(pid, HANG_S, "a child run as user " + std::to_string(who.uid), &status)) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool link_as(User who, const std::string& to, const std::string& at) {
    const char *target = to.c_str(), *name = at.c_str();
    return run_as(who, [target, name] {
               unlink(name);
               return symlink(target, name) == 0 ? 0 : 1;
           }) == 0;
}
