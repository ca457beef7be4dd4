// Stand-ins for values that the program's own data would hold and that we
// do not know: each keeps the length and position of the original.
#include "image/ending_rows.h"
#include "image/image_tables.h"

using namespace image;

// Builds one list of text records, each tying a literal to a name and to a place, given either as
// an offset from DGROUP or as a staff-roll row number. The offsets leave little slack, so a
// changed text has to keep its exact length: the three-letter names sit 4 bytes apart, and the
// eleven-letter one at 0x1FFC has 12 bytes before the next at 0x2008. Spaces inside the ending
// texts count too, since they pad a line to 40 characters, as the two after "HOME." do. The list
// is filled during static initialisation, so initialisers in other source files must not rely on
// it.
const std::vector<ImageDatum> image_table_standins = {
    // Default high-score names: three letters, the fourth entry eleven.
    text(DGROUP + 0x1FF0, "hiscore_default_name_1", "ACE"),
    text(DGROUP + 0x1FF4, "hiscore_default_name_2", "BOB"),
    text(DGROUP + 0x1FF8, "hiscore_default_name_3", "CAT"),
    text(DGROUP + 0x1FFC, "hiscore_default_name_4", "DAWNPATROLS"),
    text(DGROUP + 0x2008, "hiscore_default_name_5", "EVE"),
    // The opening's story texts: neutral words of the original lengths.
    text(DGROUP + 0x1F1F, "opening_text_0", "STORY 00."),
    text(DGROUP + 0x1952, "opening_text_1",
         "STORY 01 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK "
         "BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK BROWN FOX JUMPS OVER THE"),
    text(DGROUP + 0x1F29, "opening_text_2", "STORY 02."),
    text(DGROUP + 0x1E1B, "opening_text_3", "STORY 03 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK BROWN F"),
    text(DGROUP + 0x1B5F, "opening_text_4",
         "STORY 04 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK "
         "BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK B"),
    text(DGROUP + 0x1D5F, "opening_text_5",
         "STORY 05 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK BROWN FOX JUMPS OVER THE LAZY DO"),
    text(DGROUP + 0x1E63, "opening_text_6", "STORY 06 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE Q"),
    text(DGROUP + 0x1AB4, "opening_text_7",
         "STORY 07 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK "
         "BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK BROWN FOX JUMPS "),
    text(DGROUP + 0x1E9F, "opening_text_8", "STORY 08 THE QUICK BROWN FOX JUMPS OVER THE "),
    text(DGROUP + 0x1ECC, "opening_text_9", "STORY 09 THE QUICK BROWN FOX JUMPS OVER THE"),
    text(DGROUP + 0x1DC0, "opening_text_10",
         "STORY 10 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK BROWN FOX JUMPS OVER THE L"),
    text(DGROUP + 0x1CEB, "opening_text_11",
         "STORY 11 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK "
         "BROWN "),
    text(DGROUP + 0x1C74, "opening_text_12",
         "STORY 12 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. THE QUICK "
         "BROWN FOX"),
    // The ending's texts, typed 40 characters a line.
    text(DGROUP + 0x1EF8, "ending_text_0", "THE LAST FORTRESS HAS FALLEN AT LAST. "),
    text(DGROUP + 0x1BFB, "ending_text_1",
         "THE PILOT TURNS THE SHIP TOWARDS HOME.  BEHIND HER THE SKY GROWS QUIET AGAIN,   AND THE STARS COME BACK ONE "
         "BY ONE.     "),
    text(DGROUP + 0x1A05, "ending_text_2",
         "ALL ALONG THE COAST THE PEOPLE WAIT,    WATCHING THE CLOUDS FOR A SMALL LIGHT.  WHEN IT COMES THEY CHEER AND "
         "WAVE, AND  THE WAR IS OVER"),
    text(DGROUP + 0x1F33, "ending_text_3", "PEACE"),
    // Staff-roll rows with names and credits.
    staff_row_text(5, "staff_roll_row_5", "PERSON A"),
    staff_row_text(7, "staff_roll_row_7", "PERSON B"),
    staff_row_text(9, "staff_roll_row_9", "PERSON C"),
    staff_row_text(11, "staff_roll_row_11", "PERSON D"),
    staff_row_text(12, "staff_roll_row_12", "PERSON E"),
    staff_row_text(13, "staff_roll_row_13", "ARRANGEMENT BY"),
    staff_row_text(14, "staff_roll_row_14", "PERSON F"),
    staff_row_text(16, "staff_roll_row_16", "PERSON G"),
    staff_row_text(18, "staff_roll_row_18", "PERSON H"),
    staff_row_text(20, "staff_roll_row_20", "PERSON I"),
    staff_row_text(22, "staff_roll_row_22", "PERSON J"),
    staff_row_text(23, "staff_roll_row_23", "PERSON K"),
    staff_row_text(25, "staff_roll_row_25", "PERSON L"),
    staff_row_text(27, "staff_roll_row_27", "PERSON M"),
    staff_row_text(28, "staff_roll_row_28", "PERSON N"),
    staff_row_text(29, "staff_roll_row_29", "PERSON O"),
    staff_row_text(31, "staff_roll_row_31", "PERSON P"),
    staff_row_text(33, "staff_roll_row_33", "PERSON Q"),
    staff_row_text(34, "staff_roll_row_34", "PERSON R"),
    staff_row_text(35, "staff_roll_row_35", "PERSON S"),
    staff_row_text(38, "staff_roll_row_38", "PERSON T"),
    staff_row_text(39, "staff_roll_row_39", "PERSON U"),
    staff_row_text(40, "staff_roll_row_40", "THANKS TO THE WHOLE TEST CLUB"),
    staff_row_text(42, "staff_roll_row_42", "KESTOVA GAMES 1992"),
    staff_row_text(45, "staff_roll_row_45", "THANK YOU FOR PLAYING TO THE VERY END"),
    staff_row_text(46, "staff_roll_row_46", "WE HOPE THAT YOU HAD A GOOD TIME AND"),
    staff_row_text(47, "staff_roll_row_47", "THAT WE WILL MEET AGAIN IN A NEW GAME"),
};
