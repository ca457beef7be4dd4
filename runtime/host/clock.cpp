#include "runtime/host/clock.h"

uint64_t virtual_clock_us = 0;

uint64_t host_time_us() { return virtual_clock_us; }
