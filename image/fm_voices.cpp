// Initial data of the FM driver's voice layer: which register offsets the
// 18 operator slots use, which voice each slot plays in the two modes, the
// slot pairs of each voice, the drum key bits and the default instruments.
#include "image/image_tables.h"

namespace {
using namespace image;
constexpr uint8_t NONE = 0xFF;
}  // namespace

const std::vector<ImageDatum> image_table_fm_voices = {
    // register BD bit of voices 6..10: bass drum, snare, tom-tom, cymbal, hi-hat
    bytes(DGROUP + 0x0E04, "drum_bit", {0x10, 0x08, 0x04, 0x02, 0x01}),
    // KSL MULTI FB AR SL EG DR RR TL AM VIB KSR CON, then an unused byte
    bytes(DGROUP + 0x0E0A, "slot_defaults",
          {
              1, 1,  3, 15, 5,  0, 1, 3,  15, 0, 0, 0, 1, 0,  // modulator slots
              0, 1,  1, 15, 7,  0, 2, 4,  0,  0, 0, 1, 0, 0,  // carrier slots
              0, 0,  0, 10, 4,  0, 8, 12, 11, 0, 0, 0, 1, 0,  // bass drum, slot 12
              0, 0,  0, 13, 4,  0, 6, 15, 0,  0, 0, 0, 1, 0,  // bass drum, slot 15
              0, 12, 0, 15, 11, 0, 8, 5,  0,  0, 0, 0, 0, 0,  // snare drum, slot 16
              0, 4,  0, 15, 11, 0, 7, 5,  0,  0, 0, 0, 0, 0,  // tom-tom, slot 14
              0, 1,  0, 15, 11, 0, 5, 5,  0,  0, 0, 0, 0, 0,  // top cymbal, slot 17
              0, 1,  0, 15, 11, 0, 7, 5,  0,  0, 0, 0, 0, 0,  // hi-hat, slot 13
          }),
    bytes(DGROUP + 0x0E7A, "voice_slots_melodic", {0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11, 12, 15, 13, 16, 14, 17}),
    bytes(DGROUP + 0x0E8C, "voice_slots_percussive",
          {0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11, 12, 15, 16, NONE, 14, NONE, 17, NONE, 13, NONE}),
    bytes(DGROUP + 0x0EA2, "slot_offset",
          {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15}),
    bytes(DGROUP + 0x0EB4, "slot_is_carrier", {0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1}),
    bytes(DGROUP + 0x0EC6, "slot_voice_melodic", {0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 6, 7, 8}),
    bytes(DGROUP + 0x0ED8, "slot_voice_percussive", {0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 10, 8, 6, 7, 9}),
};
