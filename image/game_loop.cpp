// Initial data of the game loop: the texts of the play states.
#include "image/image_tables.h"

using namespace image;

const std::vector<ImageDatum> image_table_game_loop = {
    text(DGROUP + 0x2120, "str_pause", "Pause"),
    text(DGROUP + 0x2126, "str_stage_clear", "STAGE CLEAR"),
    text(DGROUP + 0x2132, "str_continue", "Continue? (Y/N)"),
    text(DGROUP + 0x2142, "str_warning", "Warning !!!"),
};
