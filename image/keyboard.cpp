// Initial data of the keyboard module: the debug chord's held-key flag,
// the scan-code-to-ASCII rows and the text entry's cursor and blank.
#include "image/image_tables.h"

using namespace image;

namespace {
// A row of characters without a terminating NUL.
ImageDatum chars(uint32_t offset, const char* name, std::string_view s) {
    return {offset, name, std::vector<uint8_t>(s.begin(), s.end())};
}
}  // namespace

const std::vector<ImageDatum> image_table_keyboard = {
    u8(DGROUP + 0x024B, "chord_key_held", 0),
    chars(DGROUP + 0x024C, "scan_ascii_rows (10h-19h)", "qwertyuiop"),
    chars(DGROUP + 0x0256, "scan_ascii_rows (1Eh-26h)", "asdfghjkl"),
    chars(DGROUP + 0x0260, "scan_ascii_rows (2Ch-34h)", "zxcvbnm,."),
    chars(DGROUP + 0x026A, "scan_ascii_rows (02h-0Dh)", "1234567890-="),
    text(DGROUP + 0x18E0, "str_cursor", "*"),
    text(DGROUP + 0x18E2, "str_blank", " "),
};
