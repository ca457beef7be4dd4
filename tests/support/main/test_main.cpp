// The main of every test program. A test that ends the process from the
// inside (a routine reaching exit() with no exit hook in place) would
// otherwise leave with the status the routine chose, often 0, and the
// runner would count the unfinished test program as passed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

pid_t test_process = 0;

void fail_an_exit_inside_a_test() {
    // Death tests and the children that end-to-end tests fork run in other
    // processes, where ending the process is their job.
    if (getpid() != test_process || !GTEST_FLAG_GET(internal_run_death_test).empty()) return;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (!test) return;
    std::fprintf(stderr, "%s.%s ended the test program with exit() before it finished\n", test->test_suite_name(),
                 test->name());
    std::fflush(stderr);
    _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    test_process = getpid();
    std::atexit(fail_an_exit_inside_a_test);
    return RUN_ALL_TESTS();
}
