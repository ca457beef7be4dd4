// Helpers of the launcher tests: a temporary current folder and small files.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "assets/launcher/launcher_font.h"
#include "support/files.h"
#include "support/machine.h"

// Makes a fresh temporary folder the current one for the test's lifetime
// (the settings file and the "work/" candidates are relative to it).
class InTempCwd {
public:
    InTempCwd() : old_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
    ~InTempCwd() { std::filesystem::current_path(old_); }
    const TempDir& dir() const { return dir_; }

private:
    std::filesystem::path old_;
    TempDir dir_;
};

inline void touch(const std::string& path, const std::string& content = "x") {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The five files that make a folder ready.
inline const std::vector<std::string> required_files = {"VAK.DAT", "ADLIB.DAT", "VOICE.DAT", "STAGE.DAT",
                                                        "VSPRITE.PAT"};

inline void make_game_folder(const std::string& dir, const std::vector<std::string>& names = required_files) {
    std::filesystem::create_directories(dir);
    for (const std::string& n : names) touch(dir + "/" + n);
}

// Where a text that draw_text drew at (x, y) of the launcher's screen
// does not show in `colour`, each set bit of its glyphs read through `at`
// (0xAARRGGBB at a pixel of the screen): "" when it shows whole, else the
// first character and row that differ.
inline std::string text_differs(const std::function<uint32_t(int, int)>& at, int x, int y, const std::string& text,
                                uint32_t colour) {
    for (size_t i = 0; i < text.size(); ++i)
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 8; ++c)
                if (launcher_glyph(uint8_t(text[i]))[r] & (0x80 >> c) && at(x + 8 * int(i) + c, y + r) != colour) {
                    char where[64];
                    std::snprintf(where, sizeof where, "'%c' (character %zu) row %d", text[i], i, r);
                    return where;
                }
    return "";
}
