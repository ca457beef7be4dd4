// Tests that need root, or a second user beside the one that runs them.
//
// The suite passes for a user who is not root. A test that needs root (to
// make a file or link of another user with chown or lchown, or to run a
// second user) says so first thing, and is skipped with its reason for
// any other user; ./test.sh lists every skipped test with that reason at
// its end, and the README's Tests section names the tests that need root:
//
//     TEST(HostFileLinks, EachLinkOfAChainCounts) {
//         SKIP_UNLESS_ROOT("links owned by other users are made with lchown");
//
// The second user is OTHER_USER (nobody, in group nogroup). Root bypasses
// the permission bits, so what the permissions decide runs as a_player():
// OTHER_USER when the tests run as root, else the tests' own user.
//
//     // The other user plants a link: 0 when it did.
//     EXPECT_EQ(run_as(OTHER_USER, [&] { return symlink(to, at) == 0 ? 0 : 1; }), 0);
//     // A save where a player may not write: what the child returned.
//     EXPECT_EQ(run_as(a_player(), [&] { return try_the_save(); }), EACCES);
//
// A child of run_as has only the calling thread: in a test whose process
// has others (a scenario's game), the function makes system calls only.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <string>

// A user and the group a process runs in (no other groups).
struct User {
    uid_t uid;
    gid_t gid;
};

constexpr User OTHER_USER{65534, 65534};

// Ends the test as skipped, with "needs root: " and `why`, unless it runs
// as root.
#define SKIP_UNLESS_ROOT(why)                                        \
    do {                                                             \
        if (geteuid() != 0) GTEST_SKIP() << "needs root: " << (why); \
    } while (0)

// The user that runs the tests.
User test_user();
// OTHER_USER when the tests run as root, else test_user().
User a_player();

// In a child process: becomes `who` with no other groups (nothing to do
// when it is the process's own user); false when that failed.
bool become(User who);

// Runs `act` in a child of start_child's (processes.h) that has become
// `who`, and waits for it: what act returned (0 to 255), or -1 when the
// child could not become `who` or did not exit (one still running after
// HANG_S is killed with its group, after a failure that says so).
int run_as(User who, const std::function<int()>& act);

// `who` puts a symbolic link to `to` at `at`, in place of what is there
// (as run_as runs it); true when it did.
bool link_as(User who, const std::string& to, const std::string& at);
