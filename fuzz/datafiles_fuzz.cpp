// "vak.dat" or "score.dat" (the first byte chooses: even vak.dat, odd
// score.dat) through the start-up loading; then enemies walk the four
// enemy paths of "vak.dat" (movement patterns 11 to 14) for a while.
#include "fuzz/fuzz_machine.h"
#include "image/game_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool score = data[0] & 1;
    fuzz_write(fuzz_game_file(score ? "SCORE.DAT" : "VAK.DAT"), data + 1, size - 1);
    fuzz_restore(score ? "VAK.DAT" : "SCORE.DAT");
    fuzz_machine_start(60);
    if (!fuzz_call(0x116B, 0x0004)) return 0;
    for (uint16_t pattern = 11; pattern <= 14; ++pattern)
        if (!fuzz_call(0x0A90, 0x11DC, {0, uint16_t(pattern - 11), pattern})) return 0;
    for (int frame = 0; frame < 140; ++frame)
        if (!fuzz_call(0x0A90, 0x003C)) return 0;
    return 0;
}
