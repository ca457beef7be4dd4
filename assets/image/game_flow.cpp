// Initial data of the game flow module: the stage file's name and mode.
#include "assets/image/image_tables.h"

using namespace image;

const std::vector<ImageDatum> image_table_game_flow = {
    text(DGROUP + 0x2100, "str_stage_dat", "stage.dat"),
    text(DGROUP + 0x210A, "str_stage_dat_mode", "rb"),
};
