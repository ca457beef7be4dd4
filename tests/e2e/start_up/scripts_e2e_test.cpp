// The game executable with scripted input: each script item that cannot be
// played is reported exactly once, however the start-up reaches the script.
#include <gtest/gtest.h>

#include <string>

#include "support/machine.h"
#include "support/processes.h"
#include "support/waits.h"

namespace {

TEST(ScriptedRun, BadItemsAreReportedOnce) {
    TempDir dir;
    // The run's own folder and home: nothing is written outside them, and
    // no core file is left behind whatever becomes of the run.
    const std::string cmd = "cd '" + dir.path() + "' && ulimit -c 0 && HOME='" + dir.path() +
                            "' '" VAK_BUILD_DIR "/vaktolbrin' --headless --no-launcher --game '" + dir.path() +
                            "' --seconds 0.05 --keys '0.01:a,x:B,0.02:ENTER' --shots 'later:s.ppm' 2>&1 >/dev/null";
    const std::string err = run_command(cmd, HANG_S);
    EXPECT_EQ(count_of(err, "unknown key 'a'\n"), 1u) << err;
    EXPECT_EQ(count_of(err, "bad script time 'x': expected seconds from 0 to 1000000000\n"), 1u) << err;
    EXPECT_EQ(count_of(err, "bad script time 'later': expected seconds from 0 to 1000000000\n"), 1u) << err;
}

}  // namespace
