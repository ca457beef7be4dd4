// Stand-ins for values that the program's own data would hold and that we
// do not know: each keeps the length and position of the original.
#include "assets/image/image_tables.h"

using namespace image;

// The order here is not address order, as each entry is placed by its own offset from DGROUP:
// opening_text_0, 9 bytes at 0x1F1F, is followed in memory by opening_text_2 at 0x1F29. Many
// strings sit this close, with one byte left for the ending zero. "ACE" takes 3 bytes at 0x1FF0
// and the next name starts at 0x1FF4; the 11 letters at 0x1FFC end just before the zero at 0x2007,
// and the fifth name starts at 0x2008. A longer text would run into its neighbour, and whichever
// entry builtin_image copies later would overwrite the shared bytes.
const std::vector<ImageDatum> image_table_standins = {
    // Default high-score names: three letters, the fourth entry eleven.
    text(DGROUP + 0x1FF0, "hiscore_default_name_1", "ACE"),
    text(DGROUP + 0x1FF4, "hiscore_default_name_2", "BOB"),
    text(DGROUP + 0x1FF8, "hiscore_default_name_3", "CAT"),
    text(DGROUP + 0x1FFC, "hiscore_default_name_4", "DAWNPATROLS"),
    text(DGROUP + 0x2008, "hiscore_default_name_5", "EVE"),
    // The opening's story texts: neutral words of the original lengths.
    text(DGROUP + 0x1F1F, "opening_text_0",
         "STORY 00."),
    text(DGROUP + 0x1952, "opening_text_1",
         "STORY 01 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK BROWN FOX JUMPS OVER THE"),
    text(DGROUP + 0x1F29, "opening_text_2",
         "STORY 02."),
    text(DGROUP + 0x1E1B, "opening_text_3",
         "STORY 03 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK BROWN F"),
    text(DGROUP + 0x1B5F, "opening_text_4",
         "STORY 04 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK B"),
    text(DGROUP + 0x1D5F, "opening_text_5",
         "STORY 05 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK BROWN FOX JUMPS OVER THE LAZY DO"),
    text(DGROUP + 0x1E63, "opening_text_6",
         "STORY 06 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE Q"),
    text(DGROUP + 0x1AB4, "opening_text_7",
         "STORY 07 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK BROWN FOX JUMPS "),
    text(DGROUP + 0x1E9F, "opening_text_8",
         "STORY 08 THE QUICK BROWN FOX JUMPS OVER THE "),
    text(DGROUP + 0x1ECC, "opening_text_9",
         "STORY 09 THE QUICK BROWN FOX JUMPS OVER THE"),
    text(DGROUP + 0x1DC0, "opening_text_10",
         "STORY 10 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK BROWN FOX JUMPS OVER THE L"),
    text(DGROUP + 0x1CEB, "opening_text_11",
         "STORY 11 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK BROWN "),
    text(DGROUP + 0x1C74, "opening_text_12",
         "STORY 12 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK BROWN FOX"),
};
