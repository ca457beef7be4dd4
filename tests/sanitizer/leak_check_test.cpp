// Leak checking in the sanitizer build: fuzz/lsan.supp names only system
// libraries, every program carries that list, and a leak of our own code is
// still found (so the sanitizer pass fails on one).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
extern "C" const char* __lsan_default_suppressions();
#endif

namespace {

std::string suppression_file() {
    std::ifstream in(VAK_SOURCE_DIR "/fuzz/lsan.supp");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LeakCheck, SuppressionsNameOnlySystemLibraries) {
    std::istringstream lines(suppression_file());
    const std::regex library(R"(leak:(lib[A-Za-z0-9_+-]+|_dri)\.so)");
    int named = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        EXPECT_TRUE(std::regex_match(line, library)) << line;
        ++named;
    }
    EXPECT_GT(named, 0);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr uintptr_t SCRAMBLE = 0x5A5A5A5A5A5A5A5Au;

// A block that nothing points to: its address only scrambled, and the plain
// one left behind in a frame that is gone.
__attribute__((noinline)) uintptr_t hidden_block() { return reinterpret_cast<uintptr_t>(std::malloc(333)) ^ SCRAMBLE; }

TEST(LeakCheck, ProgramsCarryTheListAndOurLeaksAreFound) {
    EXPECT_EQ(std::string(__lsan_default_suppressions()), suppression_file());
    const volatile uintptr_t hidden = hidden_block();
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 1) << "leak detection is off, or the list hides our code";
    // Freed, so that the check at the end of the program finds nothing.
    std::free(reinterpret_cast<void*>(hidden ^ SCRAMBLE));
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
}
#endif

}  // namespace
