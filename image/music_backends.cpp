// Initial data of the music back-ends: the AdLib device's pressure switch
// and event lengths, the PC speaker's one-octave frequency table and its
// event lengths.
#include "image/image_tables.h"

namespace {
using namespace image;
}  // namespace

const std::vector<ImageDatum> image_table_music_backends = {
    u16(DGROUP + 0x00B4, "pressure_volume", 1),
    // MIDI notes 60..71, in Hz
    words(DGROUP + 0x00D6, "note_freq_hz", {262, 277, 294, 311, 330, 349, 370, 392, 415, 440, 466, 494}),
    // data bytes after the status: 8n, 9n, An, Bn, Cn, Dn, En
    words(DGROUP + 0x00EE, "adlib_data_length", {2, 2, 2, 2, 1, 1, 2}),
    words(DGROUP + 0x00FC, "speaker_data_length", {2, 2, 2, 2, 1, 1, 2}),
};
