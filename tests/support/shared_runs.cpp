#include "support/shared_runs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

std::string shared_run(const std::string& name, const std::string& own,
                       const std::function<bool(const std::string& folder)>& make) {
    const char* named = std::getenv("VAK_SHARED_RUNS");
    const std::string root = named && *named ? named : own;
    std::filesystem::create_directories(root);
    const std::string folder = root + "/" + name;
    // One test at a time looks for the mark of a finished run and, when
    // there is none, makes the run and marks it; the lock goes with the
    // process, so a maker that dies leaves the run to the next test.
    const int lock = open((folder + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    int locked = -1;
    while (lock >= 0 && (locked = flock(lock, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        ADD_FAILURE() << "cannot lock " << folder << ".lock: " << std::strerror(errno);
        if (lock >= 0) close(lock);
        return folder;
    }
    const std::string made = folder + ".made";
    if (!std::filesystem::exists(made)) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        if (make(folder)) std::ofstream(made) << name << '\n';
    }
    close(lock);
    return folder;
}
