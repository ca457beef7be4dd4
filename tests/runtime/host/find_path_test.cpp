// Paths looked up whatever the case of their names, on a folder whose
// names differ in case from the ones asked for.
#include "runtime/host/find_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/machine.h"

namespace {

namespace fs = std::filesystem;

TEST(FindPath, EachComponentInAnyCase) {
    TempDir dir;
    const std::string r = dir.path();
    for (const char* f : {"Game/Vak.Dat", "Game/Sub/Stage.dat", "Game/both.dat", "Game/BOTH.DAT", "Game/Both.dat"}) {
        fs::create_directories(fs::path(dir.file(f)).parent_path());
        std::ofstream(dir.file(f)) << "x";
    }
    fs::create_directories(dir.file("Game/Music.Dir"));
    const fs::path old_cwd = fs::current_path();
    fs::current_path(r);
    const struct {
        std::string folder, name, want;
        bool exists;
    } cases[] = {
        {r, "Game/Vak.Dat", r + "/Game/Vak.Dat", true},
        {r, "game/VAK.DAT", r + "/Game/Vak.Dat", true},
        {r, "GAME//sub/stage.DAT", r + "/Game/Sub/Stage.dat", true},
        {r + "/", "/game/vak.dat", r + "/Game/Vak.Dat", true},
        {r, "game/music.dir", r + "/Game/Music.Dir", true},
        // The exact name first; of several others, the lowest in byte order.
        {r, "game/both.dat", r + "/Game/both.dat", true},
        {r, "game/bOTH.dat", r + "/Game/BOTH.DAT", true},
        // What does not exist keeps the case it was given, below too.
        {r, "game/New.Dat", r + "/Game/New.Dat", false},
        {r, "game/NoDir/vak.dat", r + "/Game/NoDir/vak.dat", false},
        // The folder is taken as written.
        {r + "/GAME", "vak.dat", r + "/GAME/vak.dat", false},
        // No folder: from the current one, or from the root.
        {"", "game/vak.dat", "Game/Vak.Dat", true},
        {"", "vak.dat", "vak.dat", false},
        {"", r + "/GAME/SUB/stage.dat", r + "/Game/Sub/Stage.dat", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + " + " + c.name);
        char out[1024] = "?";
        EXPECT_EQ(host_find_path(c.folder.c_str(), c.name.c_str(), out, sizeof out), c.exists);
        EXPECT_EQ(std::string(out), c.want);
    }
    // A path that does not fit leaves nothing, wherever it overflows.
    const std::string want = r + "/Game/Sub/Stage.dat";
    for (size_t size : {size_t(1), r.size(), r.size() + 3, want.size()}) {
        char out[1024] = "?";
        EXPECT_FALSE(host_find_path(r.c_str(), "game/sub/stage.dat", out, size)) << size;
        EXPECT_STREQ(out, "") << size;
    }
    char out[1024];
    EXPECT_TRUE(host_find_path(r.c_str(), "game/sub/stage.dat", out, want.size() + 1));
    EXPECT_EQ(std::string(out), want);
    fs::current_path(old_cwd);
}

}  // namespace
