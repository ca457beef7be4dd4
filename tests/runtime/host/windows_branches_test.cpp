// The host's Windows branches (the sub-millisecond sleep, the console's
// close and Ctrl+C events, the session's end, the host files' Windows half, the game folder's
// hold, the captures' writes) are compiled and linked for Windows with the
// cross compiler, so that they cannot go stale unseen on a Linux build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/machine.h"
#include "support/processes.h"

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(WindowsBranches, BuildWithTheCrossCompiler) {
    if (command_status("command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "x86_64-w64-mingw32-g++ is not installed (Debian package mingw-w64)";
    const struct {
        const char* what;
        std::vector<const char*> sources;
        const char* use;
        std::vector<const char*> imports;
    } cases[] = {
        {"sleep",
         {"runtime/host/precise_sleep.cpp"},
         "#include \"runtime/host/precise_sleep.h\"\n"
         "int main() { precise_sleep_us(1500); return 0; }\n",
         {"CreateWaitableTimerExW", "SetWaitableTimer"}},
        // The console's events, and the session's end through a hidden
        // window on a thread of its own.
        {"quit",
         {"runtime/host/quit.cpp", "runtime/host/exit.cpp", "runtime/host/host_file.cpp",
          "runtime/host/host_file_windows.cpp", "runtime/host/session_end.cpp"},
         "#include \"runtime/host/quit.h\"\n"
         "int main() { quit_signals_install(); quit_request(); return quit_requested() ? 0 : 1; }\n",
         {"SetConsoleCtrlHandler", "CreateThread", "RegisterClassA", "CreateWindowExA", "GetMessageA"}},
        // Both halves, as CMake lists them: the POSIX one compiles to
        // nothing here.
        {"host file",
         {"runtime/host/host_file.cpp", "runtime/host/host_file_windows.cpp", "runtime/host/host_file_posix.cpp"},
         "#include \"runtime/host/host_file.h\"\n"
         "int main() { HostFile f; return host_file_open(&f, \"x.dat\", \"wb\") ? host_file_close(&f) : 1; }\n",
         {"_stat64", "_commit", "MoveFileExA"}},
        // The game folder held for the run, its files found and opened
        // through the hold.
        {"game folder",
         {"runtime/host/host_file.cpp", "runtime/host/host_file_windows.cpp", "runtime/host/host_file_posix.cpp",
          "runtime/host/find_path.cpp"},
         "#include \"runtime/host/find_path.h\"\n"
         "#include \"runtime/host/host_file.h\"\n"
         "int main() {\n"
         "    HostFolder folder;\n"
         "    host_folder_hold(&folder, \"game\");\n"
         "    char found[64];\n"
         "    host_find_path(folder, \"score.dat\", found, sizeof found);\n"
         "    HostFile f;\n"
         "    const int status = host_file_open_in(&f, &folder, found, \"wb\") ? host_file_close(&f) : 1;\n"
         "    host_folder_release(&folder);\n"
         "    return status;\n"
         "}\n",
         {"CreateFileA", "GetFinalPathNameByHandleA", "CloseHandle"}},
        // The captures' own writes and the WAV's seek back to its header.
        {"captures",
         {"runtime/host/capture.cpp", "runtime/host/host_file.cpp", "runtime/host/host_file_windows.cpp",
          "runtime/host/host_file_posix.cpp"},
         "#include \"runtime/host/capture.h\"\n"
         "int main() { wav_open(\"x.wav\", 44100); wav_close(0, 44100); return capture_any_failed(); }\n",
         {"_write", "_lseeki64", "GetFileType"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        {
            std::ofstream use(dir.file("use.cpp"));
            use << c.use;
        }
        std::string cmd = "x86_64-w64-mingw32-g++ -std=c++20 -Wall -Wextra -Werror -I'" VAK_SOURCE_DIR "'";
        for (const char* src : c.sources) cmd += std::string(" '") + VAK_SOURCE_DIR + "/" + src + "'";
        cmd += " '" + dir.file("use.cpp") + "' -o '" + dir.file("use.exe") + "' 2>'" + dir.file("errors.txt") + "'";
        EXPECT_EQ(command_status(cmd), 0) << read_text(dir.file("errors.txt"));
        const std::string exe = read_text(dir.file("use.exe"));
        EXPECT_EQ(exe.substr(0, 2), "MZ");
        for (const char* import : c.imports) EXPECT_NE(exe.find(import), std::string::npos) << import;
    }
}

}  // namespace
