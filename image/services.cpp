// Initial data of the game-service modules: the file names and messages of
// the video and loader modules, and the Johab index tables of the Hangul
// text.
#include "image/image_tables.h"

namespace {

using namespace image;

constexpr uint8_t NO = 0xFF;

// A 32-entry index table: codes first..last give glyphs from start upward;
// every other code has no glyph.
ImageDatum johab_index(uint32_t offset, const char* name, std::initializer_list<std::pair<int, int>> runs) {
    ImageDatum d{offset, name, std::vector<uint8_t>(32, NO)};
    int glyph = 0;
    for (auto [first, last] : runs)
        for (int code = first; code <= last; ++code) d.bytes[code] = uint8_t(glyph++);
    return d;
}

}  // namespace

const std::vector<ImageDatum> image_table_services = {
    johab_index(DGROUP + 0x0B64, "hangul_initial_index", {{2, 20}}),
    johab_index(DGROUP + 0x0B84, "hangul_medial_index", {{3, 7}, {10, 15}, {18, 23}, {26, 29}}),
    johab_index(DGROUP + 0x0BA4, "hangul_final_index", {{2, 17}, {19, 29}}),

    // video module
    text(DGROUP + 0x17D6, "str_wb", "wb"),
    text(DGROUP + 0x17D9, "str_score_dat", "score.dat"),

    // loader module
    text(DGROUP + 0x1FA6, "str_vsprite_pat", "vsprite.pat"),
    text(DGROUP + 0x1FB4, "str_vak_missing", "vak.dat file not found !!\n"),
    text(DGROUP + 0x1FD8, "str_alloc_error", "MEMORY ALLOCATION ERROR"),
    text(DGROUP + 0x200C, "str_vak_dat", "vak.dat"),
    text(DGROUP + 0x2014, "str_rb", "rb"),
    text(DGROUP + 0x201C, "str_vsprite_missing", "vsprite.pat file not found !!\n"),
    text(DGROUP + 0x203B, "str_loader_score_dat", "score.dat"),
    text(DGROUP + 0x2060, "str_sprite_alloc_error", "MEMORY ALLOCATION ERROR-Dest"),
};
