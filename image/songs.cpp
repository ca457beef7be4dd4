// Initial data of the song loader: which songs play again when they end,
// and the names of the four song files with their open mode.
#include "image/image_tables.h"

namespace {
using namespace image;
}  // namespace

const std::vector<ImageDatum> image_table_songs = {
    // Songs 1 (boss), 5..10 (stages) and 11 (high scores) loop.
    bytes(DGROUP + 0x00B8, "song_loop_flags", {0, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}),
    // The file names by music device 1..4, back to back, then the mode.
    text(DGROUP + 0x1764, "song file name 1", "internal.dat"),
    text(DGROUP + 0x1771, "song file name 2", "adlib.dat"),
    text(DGROUP + 0x177B, "song file name 3", "mt32.dat"),
    text(DGROUP + 0x1784, "song file name 4", "sc55.dat"),
    text(DGROUP + 0x178D, "str_song_mode", "rb"),
};
