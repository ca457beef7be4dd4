// A song file through the song loader and 500 music ticks on one
// back-end: the first byte picks the device (speaker, AdLib, or the MIDI
// back-end through the MPU-401 with the MT-32 or the SC-55 file: device
// 1 + b % 4) and the song ((b >> 2) % 20), the rest is the file. The timer
// divisor must stay within what songs can ask for.
//
// Every MIDI byte costs up to 256 status reads of the MPU-401 that the
// host does not emulate, about 92 microseconds of the headless clock: the
// run ends at 5 s of that clock (the seeds need less than 0.4 s), so a
// looping song of long system-exclusive events cannot keep one input busy
// for minutes.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_machine.h"
#include "game/sound/song_files.h"
#include "image/game_data.h"
#include "runtime/calls/calls.h"
#include "runtime/memory/memory.h"

namespace {
const char* const FILES[4] = {"INTERNAL.DAT", "ADLIB.DAT", "MT32.DAT", "SC55.DAT"};
constexpr int TICKS = 500;
constexpr double SECONDS = 5;

void check_rate() {
    const uint16_t rate = mem_read16(uint16_t(load_segment + gd::SCHED_REL), gd::sched::rate);
    if (rate != 0 && (rate < song_files::TIMER_DIVISOR_MIN || rate > song_files::TIMER_DIVISOR_MAX)) {
        std::fprintf(stderr, "timer divisor %u outside the songs' range\n", rate);
        std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t device = uint8_t(1 + data[0] % 4);
    const uint8_t song = uint8_t((data[0] >> 2) % 20);
    // Only the file that the previous input replaced is put back.
    static int replaced = -1;
    if (replaced >= 0 && replaced + 1 != device) fuzz_restore(FILES[replaced]);
    replaced = device - 1;
    fuzz_write(fuzz_game_file(FILES[replaced]), data + 1, size - 1);
    fuzz_machine_start(SECONDS);
    if (!fuzz_game_up(device)) return 0;
    const uint16_t fs = fuzz_far_seg();
    for (int n = 0; n < 20; ++n) mem_write8(fs, uint16_t(gd::fd::song_needed + n), 1);
    if (!fuzz_call(0x030C, 0x16AA)) return 0;
    mem_write8(fuzz_dgroup(), gd::dg::song_number, song);
    if (!fuzz_call(0x030C, 0x002C)) return 0;
    check_rate();
    for (int tick = 0; tick < TICKS; ++tick) {
        if (!fuzz_call(0x030C, 0x0F95)) return 0;
        check_rate();
    }
    fuzz_call(0x030C, 0x0475);
    return 0;
}
