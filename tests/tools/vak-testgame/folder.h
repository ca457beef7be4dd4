// Shared by the tests of the generated game folder: runs build/vak-testgame
// into a temporary folder and reads the files back.
#pragma once
#include <fstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/machine.h"
#include "support/processes.h"
#include "tools/vak-testgame/testgame.h"

using FileBytes = std::vector<uint8_t>;

inline std::string testgame_binary() { return std::string(VAK_BUILD_DIR) + "/vak-testgame"; }

// Runs the generator with the given arguments; returns its exit status.
inline int run_testgame(const std::string& args) {
    return command_status(testgame_binary() + " " + args + " >/dev/null 2>&1");
}

inline void write_file(const std::string& path, const uint8_t* data, size_t n) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(n));
}

// One folder for the whole test program, generated with the default seed.
class GeneratedFolder {
public:
    static const GeneratedFolder& get() {
        static GeneratedFolder folder;
        return folder;
    }
    const std::string& path() const { return dir.path(); }
    std::string file(const std::string& name) const { return dir.file(name); }
    FileBytes bytes(const std::string& name) const { return read_bytes(dir.file(name)); }
    int status;

private:
    GeneratedFolder() { status = run_testgame(dir.path()); }
    TempDir dir;
};

inline uint16_t le16(const FileBytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// The pictures the generator draws for the default seed.
inline const std::vector<testgame::Picture>& drawn_sprites() {
    static std::vector<testgame::Picture> sprites = [] {
        testgame::Fonts fonts;
        std::string error;
        EXPECT_TRUE(testgame::load_fonts(fonts, error)) << error;
        return testgame::make_sprites(fonts, 1);
    }();
    return sprites;
}
