// The pickers' portable branch with stand-in dialog programs (no dialog is
// ever opened), and the Windows branch built with the cross compiler.
#include "launcher/pickers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "launcher_fixture.h"

namespace {

// Puts a folder of stand-in programs first and alone on PATH for the test.
class FakePath {
public:
    FakePath() {
        const char* old = std::getenv("PATH");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("PATH", dir_.path().c_str(), 1);
    }
    ~FakePath() {
        if (had_)
            setenv("PATH", old_.c_str(), 1);
        else
            unsetenv("PATH");
    }
    // A program that writes its arguments, one a line, to args.txt beside
    // it, prints answer and exits with status.
    void program(const std::string& name, const std::string& answer, int status) const {
        std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + dir_.file("args.txt") +
                             "'\nprintf '%s' '" + answer + "'\nexit " + std::to_string(status) + "\n";
        touch(dir_.file(name), script);
        chmod(dir_.file(name).c_str(), 0755);
    }
    std::vector<std::string> args() const { return read_lines(dir_.file("args.txt")); }
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    bool had_ = false;
    std::string old_;
};

// Without a dialog program each picker says so in one line, every time it
// is asked, and reports "cancelled".
TEST(Pickers, NoDialogProgramIsReportedAndMeansCancelled) {
    FakePath path;
    char buf[512] = "unchanged";
    const struct {
        int (*picker)(const char*, char*, size_t);
        const char* title;
        const char* line;
    } cases[] = {
        {pick_folder, nullptr, "launcher: no folder picker (install zenity or kdialog)\n"},
        {pick_exe_file, "t", "launcher: no file picker (install zenity or kdialog)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        testing::internal::CaptureStderr();
        EXPECT_EQ(-1, c.picker(c.title, buf, sizeof buf));
        EXPECT_EQ(-1, c.picker(c.title, buf, sizeof buf));
        EXPECT_EQ(std::string(c.line) + c.line, testing::internal::GetCapturedStderr());
    }
    EXPECT_STREQ("unchanged", buf);
    // A file of that name that cannot run does not count.
    touch(path.dir().file("zenity"), "not a program");
    chmod(path.dir().file("zenity").c_str(), 0644);
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, pick_folder(nullptr, buf, sizeof buf));
    EXPECT_EQ(cases[0].line, testing::internal::GetCapturedStderr());
}

TEST(Pickers, ZenityAnswerIsTakenAsData) {
    FakePath path;
    InTempCwd cwd;
    const std::string chosen = "/games/a b/$(touch pwned)/`touch pwned2`;touch pwned3\"";
    path.program("zenity", chosen + "\n", 0);
    path.program("kdialog", "/never", 0);  // zenity comes first
    char buf[512];
    const char* title = "it's $(touch pwned4) \"quoted\"";
    ASSERT_EQ(0, pick_folder(title, buf, sizeof buf));
    EXPECT_EQ(chosen, buf);
    std::vector<std::string> want = {"--file-selection", std::string("--title=") + title, "--directory"};
    EXPECT_EQ(want, path.args());
    for (const char* f : {"pwned", "pwned2", "pwned3", "pwned4"}) EXPECT_FALSE(std::filesystem::exists(f)) << f;

    ASSERT_EQ(0, pick_exe_file(nullptr, buf, sizeof buf));
    std::vector<std::string> args = path.args();
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ("--title=Select VAK.EXE", args[1]);
    EXPECT_EQ(args.end(), std::find(args.begin(), args.end(), "--directory"));

    // The default folder title.
    ASSERT_EQ(0, pick_folder(nullptr, buf, sizeof buf));
    EXPECT_EQ("--title=Select Vak Tolbrin DOS Game Folder", path.args()[1]);
}

TEST(Pickers, FailuresAndKdialog) {
    struct Case {
        const char* program;
        std::string answer;
        int status;
        size_t size;
        int want;
        const char* path;
    };
    const Case cases[] = {
        {"zenity", "/x/y\n", 1, 512, -1, ""},     // cancelled
        {"zenity", "", 0, 512, -1, ""},           // nothing chosen
        {"zenity", "/a\n/b\n", 0, 512, -1, ""},   // not one path
        {"zenity", "/abcdefgh\n", 0, 9, -1, ""},  // does not fit
        {"zenity", "/abcdefgh\n", 0, 10, 0, "/abcdefgh"},
        {"zenity", "/dos\r\n", 0, 512, 0, "/dos"},
        {"kdialog", "/kde/game\n", 0, 512, 0, "/kde/game"},
        {"kdialog", "/kde/game\n", 1, 512, -1, ""},
    };
    for (const Case& c : cases) {
        FakePath path;
        path.program(c.program, c.answer, c.status);
        char buf[512] = "";
        EXPECT_EQ(c.want, pick_folder("T", buf, c.size)) << c.program << " " << c.answer;
        if (c.want == 0) {
            EXPECT_STREQ(c.path, buf);
        }
    }
    FakePath path;
    path.program("kdialog", "/k/VAK.EXE\n", 0);
    char buf[512];
    ASSERT_EQ(0, pick_exe_file("Pick", buf, sizeof buf));
    EXPECT_STREQ("/k/VAK.EXE", buf);
    std::vector<std::string> want = {"--title", "Pick", "--getopenfilename", ".", "*.exe *.EXE|DOS Executable (*.exe)"};
    EXPECT_EQ(want, path.args());
}

// The Windows dialogs are compiled and linked for Windows, so that this
// branch cannot go stale unseen on a Linux build.
TEST(Pickers, WindowsBranchBuildsWithTheCrossCompiler) {
    TempDir dir;
    touch(dir.file("use.cpp"),
          "#include \"launcher/pickers.h\"\n"
          "int main() { char b[512] = \"\"; return pick_folder(nullptr, b, sizeof b) + pick_exe_file(\"t\", b, sizeof "
          "b); }\n");
    std::string cmd = "x86_64-w64-mingw32-g++ -std=c++20 -Wall -Wextra -Werror -I'" VAK_SOURCE_DIR "' '" VAK_SOURCE_DIR
                      "/launcher/pickers_windows.cpp' '" VAK_SOURCE_DIR "/launcher/pickers_posix.cpp' '" +
                      dir.file("use.cpp") + "' -o '" + dir.file("use.exe") + "' -lcomdlg32 -lshell32 -lole32 2>'" +
                      dir.file("errors.txt") + "'";
    int status = std::system(cmd.c_str());
    EXPECT_EQ(0, status) << read_file(dir.file("errors.txt"));
    std::string exe = read_file(dir.file("use.exe"));
    EXPECT_EQ("MZ", exe.substr(0, 2));
    for (const char* import : {"SHBrowseForFolderA", "SHGetPathFromIDListA", "CoTaskMemFree", "GetOpenFileNameA"})
        EXPECT_NE(std::string::npos, exe.find(import)) << import;
}

}  // namespace
