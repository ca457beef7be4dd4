// Initial data of the enemy module: the rows of the turning movement
// patterns (start, velocities, turn trigger or turn ages).
#include "image/image_tables.h"

namespace {

using namespace image;

ImageDatum words(uint32_t offset, const char* name, std::initializer_list<int16_t> values) {
    ImageDatum d{offset, name, {}};
    for (int16_t v : values) {
        d.bytes.push_back(uint8_t(v));
        d.bytes.push_back(uint8_t(uint16_t(v) >> 8));
    }
    return d;
}

// {start, dx0, dy0, trigger, dx1, dy1}, patterns 3..5.
ImageDatum turn_row(int row, std::initializer_list<int16_t> values) {
    return words(DGROUP + 0x01F0 + 12u * row, "turn_patterns", values);
}
// {start, dx0, dy0, turn_age, dx1, dy1, turn_gap, dx2, dy2}, patterns 6..8.
ImageDatum two_turn_row(int row, std::initializer_list<int16_t> values) {
    return words(DGROUP + 0x0214 + 18u * row, "two_turn_patterns", values);
}

}  // namespace

const std::vector<ImageDatum> image_table_enemy_patterns = {
    turn_row(0, {222, -4, 0, 40, -4, -3}),
    turn_row(1, {222, -3, 0, 224, 0, 3}),
    turn_row(2, {223, 0, 2, 225, 3, 0}),
    two_turn_row(0, {222, -4, 0, 40, 3, 3, 16, -5, 0}),
    two_turn_row(1, {222, -3, 2, 32, 0, -2, 20, 3, 3}),
    two_turn_row(2, {222, -3, 0, 40, 0, 0, 48, 3, 0}),
};
