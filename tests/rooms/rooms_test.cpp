// The rooms of the program depend on each other one way: app/ composes the
// program from the game, the launcher and the runtime; game/ stands on
// runtime/; runtime/ is the PC and knows no game; image/ is data about the
// DOS program (its memory map, built-in image and installation), which the
// others read and which reads nothing. A room's includes of the project's own headers show it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Room {
    const char* name;
    std::set<std::string> may_include;  // rooms, or single headers
};

const Room ROOMS[] = {
    {"image", {"image"}},
    {"runtime", {"runtime", "image"}},
    {"game", {"game", "runtime", "image"}},
    // The launcher's folder check knows the executable's names and the
    // track folders from the image's installation table.
    {"launcher", {"launcher", "runtime", "assets", "image"}},
    {"assets", {"assets"}},
    {"app", {"app", "game", "runtime", "image", "launcher", "assets"}},
};

// The project's headers that a file includes, as "room/path" with their
// line numbers.
std::vector<std::pair<int, std::string>> project_includes(const fs::path& file) {
    static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::pair<int, std::string>> found;
    std::ifstream in(file);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        std::smatch m;
        if (std::regex_search(line, m, include_line)) found.emplace_back(n, m[1].str());
    }
    return found;
}

bool allowed(const Room& room, const std::string& header) {
    const std::string target_room = header.substr(0, header.find('/'));
    const bool is_project_header = header.find('/') != std::string::npos;
    return !is_project_header || room.may_include.count(target_room) || room.may_include.count(header);
}

}  // namespace

TEST(Rooms, IncludesFlowFromTheAppThroughTheGameAndRuntimeToTheImage) {
    const fs::path source = VAK_SOURCE_DIR;
    for (const Room& room : ROOMS) {
        SCOPED_TRACE(room.name);
        ASSERT_TRUE(fs::is_directory(source / room.name));
        int files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(source / room.name)) {
            const fs::path& p = entry.path();
            if (p.extension() != ".cpp" && p.extension() != ".h") continue;
            ++files;
            for (const auto& [line, header] : project_includes(p))
                EXPECT_TRUE(allowed(room, header))
                    << fs::relative(p, source).string() << ":" << line << " includes \"" << header << "\"";
        }
        EXPECT_GT(files, 0);
    }
}
