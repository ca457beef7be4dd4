// What the host's file opens do with something other than a regular file
// at the path: the game's files and the settings file (host_file_open,
// host_file_read) refuse it at once and never replace it; a capture
// (host_file_write) takes any file that opens at once, and a FIFO without a
// reader is not waited for.
#include "runtime/host/host_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

#include "support/machine.h"

namespace {

enum Opener { OPEN_READ, OPEN_UPDATE, OPEN_REPLACE, READ_STREAM, WRITE_CAPTURE };

// True when the opener opened the path (and it was closed again).
bool opens(Opener how, const std::string& path) {
    if (how == READ_STREAM || how == WRITE_CAPTURE) {
        FILE* f = how == READ_STREAM ? host_file_read(path.c_str()) : host_file_write(path.c_str(), "wb");
        if (f) std::fclose(f);
        return f != nullptr;
    }
    HostFile file;
    const char* mode = how == OPEN_READ ? "rb" : how == OPEN_UPDATE ? "r+b" : "wb";
    if (!host_file_open(&file, path.c_str(), mode)) return false;
    host_file_close(&file);
    return true;
}

TEST(HostFile, OnlyRegularFilesOpenAndNothingWaits) {
    TempDir dir;
    const std::string fifo = dir.file("fifo"), folder = dir.file("folder"), plain = dir.file("plain");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    FILE* f = std::fopen(plain.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fclose(f);
    const struct {
        const char* what;
        std::string path;
        bool opened[5];  // by OPEN_READ, OPEN_UPDATE, OPEN_REPLACE, READ_STREAM, WRITE_CAPTURE
    } cases[] = {
        {"a regular file", plain, {true, true, true, true, true}},
        {"a FIFO without a reader", fifo, {false, false, false, false, false}},
        {"a folder", folder, {false, false, false, false, false}},
        {"a device", "/dev/null", {false, false, false, false, true}},
    };
    for (const auto& c : cases) {
        for (Opener how : {OPEN_READ, OPEN_UPDATE, OPEN_REPLACE, READ_STREAM, WRITE_CAPTURE}) {
            if (how == OPEN_REPLACE && c.path == "/dev/null") continue;  // not ours to replace
            SCOPED_TRACE(std::string(c.what) + ", opener " + std::to_string(how));
            EXPECT_EQ(opens(how, c.path), c.opened[how]);
        }
        struct stat st;
        ASSERT_EQ(stat(c.path.c_str(), &st), 0);
        if (c.path == fifo) {
            EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was not replaced";
        }
        if (c.path == folder) {
            EXPECT_TRUE(S_ISDIR(st.st_mode));
        }
    }
    // Nothing was left beside them either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator{}), 3);
}

}  // namespace
