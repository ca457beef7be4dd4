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
    const std::string lock_path = folder + ".lock";
    const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) {
        ADD_FAILURE() << "cannot open " << lock_path << ": " << std::strerror(errno);
        return folder;
    }
    while (flock(lock, LOCK_EX) != 0)
        if (errno != EINTR) {
            ADD_FAILURE() << "cannot lock " << lock_path << ": " << std::strerror(errno);
            close(lock);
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
