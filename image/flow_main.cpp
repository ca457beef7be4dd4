// Initial data of the program's main and its logo screen: the lower-case
// marks of the C library's character-class table (which main's command
// tail letters are upper-cased by) and the logo screen's quit prompt.
#include "image/image_tables.h"

using namespace image;

namespace {
// Class bytes of 'a'..'z': 0x02, the lower-case mark.
std::vector<uint8_t> lower_case_marks() { return std::vector<uint8_t>(26, 0x02); }
}  // namespace

const std::vector<ImageDatum> image_table_flow_main = {
    {DGROUP + 0x1417 + 'a', "ctype_table ('a'-'z')", lower_case_marks()},
    text(DGROUP + 0x1300, "str_quit_prompt", "Quit (Y/N)"),
};
