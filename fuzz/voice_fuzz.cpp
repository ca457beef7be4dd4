// "voice.dat" through the game's voice clips: clips 0 to 7 loaded and
// played one by one, then the effects block loaded and effects 8 to 17
// played, each through the CT-VOICE driver's output call.
#include "fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_write(fuzz_game_file("VOICE.DAT"), data, size);
    fuzz_machine_start(60);
    if (!fuzz_game_up(2)) return 0;
    for (uint16_t n = 0; n < 8; ++n) {
        if (!fuzz_call(0x113E, 0x0178, {n})) return 0;
        if (!fuzz_call(0x113E, 0x010D)) return 0;
    }
    if (!fuzz_call(0x113E, 0x0178, {8})) return 0;
    for (uint16_t n = 8; n < 18; ++n)
        if (!fuzz_call(0x113E, 0x007B, {n})) return 0;
    return 0;
}
