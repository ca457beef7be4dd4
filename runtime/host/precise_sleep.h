// A sleep finer than a millisecond, for the windowed idle wait: the
// system's millisecond sleep would either wake too late for a timer
// interrupt or leave the host spinning for most of every frame.
#pragma once
#include <cstdint>

// Sleeps about `us` microseconds (at least that long, give or take the
// scheduler's wake-up latency).
void precise_sleep_us(uint32_t us);
