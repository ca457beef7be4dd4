// The game executable's start-up of the picture side in a headless run:
// the scripts are read once, so each of their problems is reported once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/machine.h"
#include "support/processes.h"

namespace {

const std::string GAME = VAK_BUILD_DIR "/vaktolbrin";

TEST(HeadlessRun, ScriptProblemsAreReportedOnce) {
    ASSERT_TRUE(std::filesystem::exists(GAME));
    TempDir dir;
    const std::string err = run_command("cd " + dir.path() + " && " + GAME + " --game " + dir.path() +
                                        " --headless --seconds 0.2 --keys 0.1:nokey,bogus:A 2>&1 >/dev/null");
    EXPECT_EQ(count_of(err, "unknown key 'nokey'\n"), 1u) << err;
    EXPECT_EQ(count_of(err, "bad script time 'bogus'"), 1u) << err;
}

}  // namespace
