// tools/skipped.sh, which ./test.sh runs after each ctest stage to list the
// tests that skipped and why, read on the log of a real ctest run of this
// build's tests: a change of CTest's or GoogleTest's wording then fails
// here instead of leaving the list empty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/files.h"
#include "support/machine.h"
#include "support/processes.h"
#include "support/users.h"

namespace {

// ctest in folder `dir`, on the tests of test_runtime_host (as this build
// made them) whose name is `test`, run as a_player(): a test that needs root
// skips there with its reason. GoogleTest's own report of the run goes to
// `report` (XML). ctest's status.
int ctest_as_a_player(const std::string& dir, const std::string& test, const std::string& report) {
    std::ofstream(dir + "/CTestTestfile.cmake")
        << "include(\"" VAK_BUILD_DIR "/tests/test_runtime_host[1]_include.cmake\")\n";
    if (chown(dir.c_str(), a_player().uid, a_player().gid) != 0) return -1;
    std::string regex = "^";
    for (char c : test) regex += std::string(c == '.' ? "\\" : "") + c;
    regex += "$";
    return run_as(a_player(), [&] {
        const int null = open("/dev/null", O_WRONLY);
        if (chdir(dir.c_str()) != 0 || null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) return 126;
        setenv("GTEST_OUTPUT", ("xml:" + report).c_str(), 1);
        execlp("ctest", "ctest", "-R", regex.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
}

// The reason of a skipped test as GoogleTest's XML report gives it: the
// lines after the first ("FILE:LINE") of its <skipped> element, joined by
// blanks; "" when the report holds no skip.
std::string reason_in(const std::string& report) {
    const std::string xml = read_file(report);
    const size_t at = xml.find("<skipped "), open = xml.find("<![CDATA[", at), end = xml.find("]]>", open);
    if (at == std::string::npos || open == std::string::npos || end == std::string::npos) return "";
    std::string text = xml.substr(open + 9, end - open - 9);
    text.erase(0, text.find('\n') + 1);
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

TEST(SkippedList, NamesEachTestThatSkippedWithItsReasonAndNoOther) {
    const struct {
        const char* test;
        bool skips;  // for a player who is not root
    } cases[] = {
        {"HostFileLinks.EachLinkOfAChainCounts", true},
        {"Clock.HeadlessReadsTheVirtualClock", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.test);
        TempDir dir;
        const std::string report = dir.file("report.xml");
        EXPECT_EQ(ctest_as_a_player(dir.path(), c.test, report), 0);
        const std::string reason = reason_in(report);
        if (c.skips)
            EXPECT_EQ(reason.rfind("needs root: ", 0), 0u) << read_file(report);
        else
            EXPECT_EQ(reason, "") << read_file(report);
        const std::string listed = run_command(VAK_SOURCE_DIR "/tools/skipped.sh unit " + dir.path());
        EXPECT_EQ(listed, c.skips ? "skipped (unit): " + std::string(c.test) + ": " + reason + "\n" : "");
    }
}

}  // namespace
