// "stage.dat" through the stage start of one stage (the input's size picks
// it), then every cell of that stage's timeline spawned lane by lane as
// the game loop does, the enemies moving one frame per timeline step.
#include "fuzz/fuzz_machine.h"
#include "image/game_data.h"
#include "runtime/memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_write(fuzz_game_file("STAGE.DAT"), data, size);
    fuzz_machine_start(120);
    if (!fuzz_game_up(2)) return 0;
    const uint16_t fs = fuzz_far_seg();
    mem_write8(fs, gd::fd::stage_index, uint8_t(size % 6));
    if (!fuzz_call(0x0000, 0x27FF)) return 0;
    for (uint16_t step = 0; step < 256; ++step) {
        for (uint16_t lane = 0; lane < 8; ++lane) {
            const uint16_t cell = uint16_t(gd::fd::stage_spawns + lane * 512 + step * 2);
            if (!fuzz_call(0x0A90, 0x11DC, {mem_read8(fs, cell), lane, mem_read8(fs, uint16_t(cell + 1))})) return 0;
        }
        if (!fuzz_call(0x0A90, 0x003C)) return 0;
    }
    return 0;
}
