/*
 * Turns ticks from a replaceable counter into microseconds since clock_start, falling back to
 * virtual_clock_us when headless or not started. Replacement sources must be in place before
 * clock_start, which reads base and frequency through them.
 */
#include "runtime/host/clock.h"

#include <SDL.h>

#include "runtime/host/options.h"
#include "runtime/host/precise_sleep.h"

uint64_t virtual_clock_us = 0;

namespace {

uint64_t sdl_counter() { return SDL_GetPerformanceCounter(); }
uint64_t sdl_frequency() { return SDL_GetPerformanceFrequency(); }

uint64_t counter_base = 0;
uint64_t counter_frequency = 0;  // 0 until the clock is started

}  // namespace

uint64_t (*clock_counter)() = sdl_counter;
uint64_t (*clock_frequency)() = sdl_frequency;
void (*clock_sleep_us)(uint32_t) = precise_sleep_us;

uint64_t counter_ticks_to_us(uint64_t ticks, uint64_t frequency) {
    // Whole seconds and the remainder apart: ticks * 1e6 alone overflows
    // after about five hours of a 1 GHz counter.
    uint64_t seconds = ticks / frequency;
    uint64_t rest = ticks % frequency;
    // The second term stays below 1000000 since rest < frequency: 2500 ticks at 1000 Hz give
    // 2000000 + 500000.
    return seconds * 1000000u + uint64_t((unsigned __int128)rest * 1000000u / frequency);
}

void clock_start() {
    counter_frequency = clock_frequency();
    counter_base = clock_counter();
}

bool clock_started() { return counter_frequency != 0; }

uint64_t host_time_us() {
    // The zero test also keeps the conversion below from dividing by zero.
    if (host_options.headless || counter_frequency == 0) return virtual_clock_us;
    return counter_ticks_to_us(clock_counter() - counter_base, counter_frequency);
}

void clock_reset() {
    virtual_clock_us = 0;
    counter_base = 0;
    counter_frequency = 0;
    // Replaced sources are dropped here, so install them again after a reset.
    clock_counter = sdl_counter;
    clock_frequency = sdl_frequency;
    clock_sleep_us = precise_sleep_us;
}
