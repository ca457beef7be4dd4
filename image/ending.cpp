// Initial data of the ending: the far pointers to its four texts and the
// staff roll with each row's colour. The rows whose words are ours to
// know are here; the others are in the stand-in table.
#include "image/ending_rows.h"
#include "image/image_tables.h"

namespace {
using namespace image;
constexpr uint16_t DGROUP_SEG = 0x22DF;

constexpr uint8_t TITLE = 0x4F, HEADING = 0x03, NAME = 0x1F, CREDIT = 0x8F, BLANK = 0x00;
// Colour of every row, top to bottom.
constexpr uint8_t ROW_COLOURS[51] = {
    TITLE,   BLANK, HEADING, CREDIT, HEADING, NAME,  HEADING, NAME, HEADING, NAME,  HEADING, NAME,    NAME,
    HEADING, NAME,  HEADING, NAME,   HEADING, NAME,  HEADING, NAME, HEADING, NAME,  NAME,    HEADING, NAME,
    HEADING, NAME,  NAME,    NAME,   HEADING, NAME,  HEADING, NAME, NAME,    NAME,  BLANK,   HEADING, NAME,
    NAME,    NAME,  BLANK,   CREDIT, CREDIT,  BLANK, NAME,    NAME, NAME,    BLANK, BLANK,   HEADING,
};

std::vector<ImageDatum> ending_data() {
    std::vector<ImageDatum> d = {
        words(DGROUP + 0x029C, "ending_texts",
              {0x1EF8, DGROUP_SEG, 0x1BFB, DGROUP_SEG, 0x1A05, DGROUP_SEG, 0x1F33, DGROUP_SEG}),
    };
    const struct {
        int row;
        const char* text;
    } known[] = {
        {0, "STAFF"},
        {1, " "},
        {2, "DIRECTOR"},
        {3, "KESTOVA"},
        {4, "SUB DIRECTOR"},
        {6, "PROGRAMMER"},
        {8, "GRAPHIC DESIGNER"},
        {10, "MUSIC COMPOSER"},
        {15, "STORY"},
        {17, "DEMO STORY"},
        {19, "TECHNICAL SUPPORT"},
        {21, "STAGE EDIT"},
        {24, "INSTALL PROGRAM"},
        {26, "TEST PLAYER"},
        {30, "COOK"},
        {32, "USER SUPPORT"},
        {36, " "},
        {37, "SPECIAL THANKS"},
        {41, " "},
        {43, "PRESENT"},
        {44, " "},
        {48, " "},
        {49, " "},
        {50, "THE  END"},
    };
    for (const auto& k : known) d.push_back(staff_row_text(k.row, "staff_roll text", k.text));
    for (int row = 0; row < 51; ++row)
        d.push_back(u8(DGROUP + 0x02AC + 42 * row + 41, "staff_roll colour", ROW_COLOURS[row]));
    return d;
}
}  // namespace

const std::vector<ImageDatum> image_table_ending = ending_data();
