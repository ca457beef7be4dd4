// An arranged track, .ogg or .wav (the first byte chooses), opened as the
// song-start hook does and mixed for a while, looping. The Ogg probe runs
// in one kept child process (not a fork of the fuzzer for every input).
#include "fuzz/fuzz_machine.h"
#include "runtime/audio/arranged.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const std::string ogg = fuzz_game_file("track.ogg"), wav = fuzz_game_file("track.wav");
    const std::string& path = data[0] & 1 ? wav : ogg;
    fuzz_write(path, data + 1, size - 1);
    arranged_probe_child_kept(true);
    arranged_reset();
    arranged_enable(1);
    if (arranged_open(path.c_str())) {
        static int16_t out[2 * 512];
        for (int chunk = 0; chunk < 40; ++chunk) arranged_mix(out, 512, 44100);
    }
    arranged_stop();
    return 0;
}
