// Initial data of the stage background renderer: the ripple phase and the
// star colours.
#include "image/image_tables.h"

namespace {
using namespace image;
}  // namespace

const std::vector<ImageDatum> image_table_background = {
    u8(DGROUP + 0x010A, "wave_phase", 0),
    // {centre, arms} by star kind
    bytes(DGROUP + 0x028E, "star_colours",
          {0xAE, 0xFD, 0xE9, 0xF8, 0x03, 0x22, 0x0E, 0xA0, 0x05, 0x03, 0x04, 0x33, 0x01, 0xE5}),
};
