// Initial data of the game flow module: the stage file's name and mode,
// and the texts and tables of the head-up display.
#include "image/image_tables.h"

using namespace image;

namespace {
// Strings in fixed-size slots, each padded with zero bytes.
ImageDatum slots(uint32_t offset, const char* name, size_t slot, std::initializer_list<const char*> texts) {
    ImageDatum d{offset, name, {}};
    for (const char* t : texts) {
        std::string_view v(t);
        d.bytes.insert(d.bytes.end(), v.begin(), v.end());
        d.bytes.resize(d.bytes.size() + slot - v.size(), 0);
    }
    return d;
}
}  // namespace

const std::vector<ImageDatum> image_table_game_flow = {
    text(DGROUP + 0x2100, "str_stage_dat", "stage.dat"),
    text(DGROUP + 0x210A, "str_stage_dat_mode", "rb"),
    // Head-up display.
    bytes(DGROUP + 0x004A, "weapon_name_x", {103, 119, 123, 99, 131}),
    slots(DGROUP + 0x0050, "weapon_names", 18,
          {"SHADOW MISSILE", "FIRE COBRA", "FIRE BALL", "SEARCHING MISSILE", "SWEEPER"}),
    text(DGROUP + 0x210D, "str_score_format", "%lu0"),
    text(DGROUP + 0x2112, "str_stage_format", "STAGE %d"),
    text(DGROUP + 0x211B, "str_shield_pip", "~"),
    text(DGROUP + 0x211D, "str_lives_format", "%d"),
};
