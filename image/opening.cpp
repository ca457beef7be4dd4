// Data of the opening sequence: the far pointers to its thirteen story
// texts (the texts themselves are stand-ins, see standins.cpp).
#include "image/image_tables.h"

using namespace image;

namespace {
constexpr uint16_t DGROUP_SEG = 0x22DF;  // run-time DGROUP for load segment 0x0800
}

const std::vector<ImageDatum> image_table_opening = {
    words(DGROUP + 0x0B0A, "opening_texts",
          {0x1F1F,     DGROUP_SEG, 0x1952,     DGROUP_SEG, 0x1F29,     DGROUP_SEG, 0x1E1B,     DGROUP_SEG, 0x1B5F,
           DGROUP_SEG, 0x1D5F,     DGROUP_SEG, 0x1E63,     DGROUP_SEG, 0x1AB4,     DGROUP_SEG, 0x1E9F,     DGROUP_SEG,
           0x1ECC,     DGROUP_SEG, 0x1DC0,     DGROUP_SEG, 0x1CEB,     DGROUP_SEG, 0x1C74,     DGROUP_SEG}),
};
