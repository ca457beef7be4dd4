// Costly runs that several tests read, made once and shared. CTest runs
// every test in a process of its own, so a suite's SetUpTestSuite would
// make its runs again for each test. Instead the first test that needs a
// run makes it, in the folder that VAK_SHARED_RUNS names (CTest's fixture
// "shared_runs" empties that folder before the tests and removes it after
// them), and the other tests that need it wait for it and read it.
#pragma once
#include <functional>
#include <string>

// The folder that holds the run called `name` (a file name). The first
// test that asks makes it: `make` fills the folder, which exists and is
// empty, and says whether the run worked; a run that did not work is not
// shared, and the next test that needs it makes it anew. A test that asks
// while another makes it waits until that making ends, which the maker's
// own time limit bounds. Outside CTest (no VAK_SHARED_RUNS) the runs go
// into `own`, a folder that the caller keeps while it reads them.
std::string shared_run(const std::string& name, const std::string& own,
                       const std::function<bool(const std::string& folder)>& make);
