// The host clock: microseconds since the clock's start. Headless runs use
// a virtual clock that only the host poll advances.
#pragma once
#include <cstdint>

extern uint64_t virtual_clock_us;

uint64_t host_time_us();
