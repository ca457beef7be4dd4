// Stand-ins for values that the program's own data would hold and that we
// do not know: each keeps the length and position of the original.
#include "assets/image/image_tables.h"

using namespace image;

const std::vector<ImageDatum> image_table_standins = {
    // Default high-score names: three letters, the fourth entry eleven.
    text(DGROUP + 0x1FF0, "hiscore_default_name_1", "ACE"),
    text(DGROUP + 0x1FF4, "hiscore_default_name_2", "BOB"),
    text(DGROUP + 0x1FF8, "hiscore_default_name_3", "CAT"),
    text(DGROUP + 0x1FFC, "hiscore_default_name_4", "DAWNPATROLS"),
    text(DGROUP + 0x2008, "hiscore_default_name_5", "EVE"),
};
