// The windowed clock reads a performance counter; its conversion to
// microseconds must stay exact however long the run. The idle wait sleeps
// below a millisecond.
#include "runtime/host/clock.h"

#include <gtest/gtest.h>

#include <chrono>

#include "runtime/host/options.h"
#include "runtime/host/precise_sleep.h"
#include "support/machine.h"

namespace {

uint64_t fake_ticks = 0;
uint64_t fake_hz = 0;
uint64_t fake_counter() { return fake_ticks; }
uint64_t fake_frequency() { return fake_hz; }

class Clock : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        host_options = HostOptions{};
        clock_counter = fake_counter;
        clock_frequency = fake_frequency;
    }
};

TEST_F(Clock, CounterTicksConvertExactlyForLongRuns) {
    constexpr uint64_t DAY_US = 86400ull * 1000000;
    struct Case {
        uint64_t base, hz, elapsed_ticks, us;
    };
    const Case cases[] = {
        {0, 1000000000, 1999, 1},                                // truncated, not rounded
        {0, 1000000000, 3 * 86400ull * 1000000000, 3 * DAY_US},  // 1 GHz for three days
        {0, 1000000000, 40ull * 86400 * 1000000000 + 123456789, 40 * DAY_US + 123456},
        {0, 10000000, 30ull * 86400 * 10000000 + 7, 30 * DAY_US},  // Windows' 10 MHz counter
        {0, 3579545, 3579545ull * 7200, 7200ull * 1000000},        // ACPI timer, two hours
        {~0ull - 500, 1000000000, 2000000000, 2000000},            // the counter wraps
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.elapsed_ticks);
        fake_ticks = c.base;
        fake_hz = c.hz;
        clock_start();
        fake_ticks = c.base + c.elapsed_ticks;
        EXPECT_EQ(host_time_us(), c.us);
        // Against long double arithmetic, which holds these products exactly enough.
        long double ref = (long double)c.elapsed_ticks * 1e6L / (long double)c.hz;
        EXPECT_EQ(counter_ticks_to_us(c.elapsed_ticks, c.hz), uint64_t(ref));
    }
}

TEST_F(Clock, HeadlessReadsTheVirtualClock) {
    fake_hz = 1000;
    fake_ticks = 0;
    clock_start();
    fake_ticks = 5000;
    virtual_clock_us = 42;
    EXPECT_EQ(host_time_us(), 5000000u);
    host_options.headless = 1;
    EXPECT_EQ(host_time_us(), 42u);
}

}  // namespace

// The idle wait's sleep: never shorter than asked (a wait that woke early
// would spin), in microseconds below a millisecond too.
TEST(PreciseSleep, SleepsAtLeastTheTimeAsked) {
    for (uint32_t us : {0u, 150u, 900u, 2500u}) {
        const auto t0 = std::chrono::steady_clock::now();
        precise_sleep_us(us);
        const auto slept = std::chrono::steady_clock::now() - t0;
        EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(slept).count(), us) << us;
    }
}
