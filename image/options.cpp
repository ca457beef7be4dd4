// Texts of the front-end screens: the options screen's entry names, the
// names of the three difficulty values and the music test's song names,
// each run packed as NUL-terminated texts.
#include "image/image_tables.h"

namespace {

using namespace image;

ImageDatum packed(uint32_t offset, const char* name, std::initializer_list<std::string_view> texts) {
    ImageDatum d{offset, name, {}};
    for (std::string_view t : texts) {
        d.bytes.insert(d.bytes.end(), t.begin(), t.end());
        d.bytes.push_back(0);
    }
    return d;
}

}  // namespace

const std::vector<ImageDatum> image_table_options = {
    packed(DGROUP + 0x1544, "option entry names", {"Level", "Shield", "Music Test", "Exit OPTION"}),
    packed(DGROUP + 0x1568, "option value names", {"Hard", "Normal", "Easy"}),
    packed(DGROUP + 0x1579, "music test names",
           {"Warning", "Boss", "Warp", "Game Over", "Title", "Stage1", "Stage2", "Stage3", "Stage4", "Stage5", "Stage6",
            "Top Member", "Music Off"}),
    // The high-score table's level names and row formats.
    packed(DGROUP + 0x163A, "hiscore level names", {"HARD", "NORMAL", "EASY"}),
    text(DGROUP + 0x164B, "hiscore row format", "%d. %-10lu %-11s    %-6s"),
    text(DGROUP + 0x1668, "hiscore short row format", "%d. %-10lu %s"),
};
