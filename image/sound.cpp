// Initial data of the sound modules: the sound-cue tables of the music
// module, and the clip sizes and file name of the voice module.
#include "image/image_tables.h"
#include "image/voice_files.h"

namespace {

using namespace image;

// voice_sizes holds the sizes that the clip file is made of.
ImageDatum clip_sizes(uint32_t offset) {
    ImageDatum d{offset, "voice_sizes", {}};
    for (uint16_t w : voice_files::CLIP_SIZES) {
        d.bytes.push_back(uint8_t(w));
        d.bytes.push_back(uint8_t(w >> 8));
    }
    return d;
}

}  // namespace

const std::vector<ImageDatum> image_table_sound = {
    // music module: cue 0 and 1 on the drum channel, cues 1 and 2 on channel 9
    bytes(DGROUP + 0x00CC, "cue_drum_notes", {98, 99}),
    bytes(DGROUP + 0x00D0, "cue_programs", {127, 10}),
    bytes(DGROUP + 0x00D2, "cue_notes", {36, 72}),
    bytes(DGROUP + 0x00D4, "cue_velocities", {120, 80}),

    // voice module; its two texts lie between its segment words
    clip_sizes(DGROUP + 0x0B3E),
    text(DGROUP + 0x1F92, "str_voice_dat", "voice.dat"),
    text(DGROUP + 0x1F9C, "str_voice_rb", "rb"),
};
