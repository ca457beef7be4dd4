// The host clock: microseconds since the clock's start. Headless runs use
// a virtual clock that only the host poll advances; windowed runs read a
// performance counter.
#pragma once
#include <cstdint>

extern uint64_t virtual_clock_us;

// Headless: virtual_clock_us. Windowed: the performance counter's ticks
// since clock_start, in microseconds (exact for any run length). Before
// clock_start the virtual clock is read.
uint64_t host_time_us();

// Takes the counter's frequency and current value as the clock's start.
void clock_start();
// Whether clock_start has run since the last reset.
bool clock_started();

// The counter and the sleep behind the windowed clock: SDL's performance
// counter and a sub-millisecond sleep unless replaced (tests drive a
// counter of their own).
extern uint64_t (*clock_counter)();
extern uint64_t (*clock_frequency)();
extern void (*clock_sleep_us)(uint32_t us);

// Microseconds in `ticks` counts of a counter running at `frequency` Hz,
// without overflow in the intermediate product.
uint64_t counter_ticks_to_us(uint64_t ticks, uint64_t frequency);

// Back to the start: virtual clock 0, counter sources SDL's, not started.
void clock_reset();
